#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The connection's settings as one value: what the dialog shows and returns, what the link
// applies to its port and reads its interval from, and what is saved. Also the saved connection
// parameters: organisation "Kelvo", group "Connection Parameters".
// On Linux an INI file under the user's configuration directory; the value names and kinds
// are those a Windows build keeps in the registry.
struct ConnectionSettings {
    // "AdapterType": what is plugged in.
    enum AdapterType { kKLine = 0, kElm327 = 1 };
    static constexpr int kDefaultElmSpeed = 38400;

    // "Port": index in the port list, -1 for a device path; an index past the list still
    // names "COM" + (index + 1) when applied.
    int port = 0;
    QString portPath;                // "PortPath": the device path or line name when port is -1
    int dataSpeed = 0;               // "DataSpeed": index in the speed list
    double queryTimeOut = 220;       // "QueryTimeOut": 8 bytes, little-endian IEEE 754 double
    int adapterType = kKLine;        // "AdapterType"; missing in files saved before ELM327 support
    int elmSpeed = kDefaultElmSpeed; // "ElmSpeed": the ELM327's serial speed in baud

    // The port list's fixed entries; "Port" indexes them.
    static const QStringList kComPorts;
    // The speed list: its text picks the session start's speed byte; the line is always 10400.
    static const QStringList kSpeedTexts;
    static constexpr int kDefaultInterval = 220;
    static constexpr int kMinInterval = 100;
    static constexpr int kMaxInterval = 1000;
    // The ELM327 serial speeds offered: what "ElmSpeed" may hold.
    static const QList<int> kElmSpeeds;

    // What the port field shows: "COM3", a device path, or nothing when neither is chosen.
    QString PortText() const;
    // "COM1".."COM4" choose an entry; any other text is a path; blank text chooses nothing
    // (the port keeps its name when applied).
    void SetPortText(const QString& text);
    // The speed list's entry, empty when none is chosen.
    QString SpeedText() const;
    bool Elm327() const { return adapterType == kElm327; }
    // The pause between a request and its answer, within what the dialog's field can hold (a
    // saved value outside it would not fit; its fraction is dropped).
    int IntervalMs() const;

    friend bool operator==(const ConnectionSettings&, const ConnectionSettings&) = default;
};

class ConnectionSettingsStore {
public:
    static const char* const kGroup;

    // Writes the five values (and "PortPath", "AdapterType", "ElmSpeed") in their order.
    static void Save(const ConnectionSettings& s);
    // Nothing when nothing was ever saved. A value that is missing or of the wrong kind keeps
    // its default in the result and names the problem in *error; the adapter's values, which
    // older files lack, only when they are there and wrong. `elmSpeeds` are the speeds a saved
    // "ElmSpeed" may hold (any when empty).
    static std::optional<ConnectionSettings> Load(QString* error, const QList<int>& elmSpeeds = {});
};
