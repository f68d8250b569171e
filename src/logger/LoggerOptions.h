#pragma once

#include "link/protocol/ConnectionSettings.h"

#include <QString>
#include <QStringList>
#include <optional>

// kelvo-logger's command line as a value: read and checked before anything runs, so a bad
// argument is refused at once with what was wrong.
struct LoggerOptions {
    // The exit statuses: done; the recording cannot be had; a bad command line.
    static constexpr int kExitOk = 0;
    static constexpr int kExitNoRecording = 1;
    static constexpr int kExitUsage = 2;

    QString port; // empty: the saved settings' port
    bool elm327 = false;
    int elmSpeed = 0;   // 0: the saved settings' speed
    int intervalMs = 0; // 0: the saved settings' interval
    bool adc = false;
    QString record; // as given: it may hold the start's date and time (RecordPath)
    bool help = false;

    // The arguments after the program's name. Nothing with *error set when one is wrong.
    static std::optional<LoggerOptions> Parse(const QStringList& arguments, QString* error);
    static QString Usage();

    // The saved settings with what the command line says put over them.
    ConnectionSettings Over(ConnectionSettings saved) const;

    friend bool operator==(const LoggerOptions&, const LoggerOptions&) = default;
};
