#pragma once

#include <QString>

// Why a serial line could not be opened, or why it went away, in terms a user can act on.
struct PortFailure {
    enum class Kind {
        None,
        NotFound,   // no such device: unplugged, or a wrong name
        Permission, // the user may not open serial devices
        Busy,       // another program holds or has locked the device
        Setting,    // the line refused one of 10400 baud 8N1 without flow control
        Lost,       // the device went away or failed while open
        Other,
    };

    Kind kind = Kind::None;
    QString device;     // the path that was opened
    QString setting;    // Setting: which one, as the user would name it
    QString systemText; // the system's own wording, when it gave one
    QString holder;     // Busy: the program that holds the device, when the system shows it

    bool IsFailure() const { return kind != Kind::None; }
};

// One line of plain Russian for the error box and the session log.
QString PortFailureText(const PortFailure& failure);
