#pragma once

#include <QList>
#include <QString>
#include <optional>

// The saved connection parameters: organisation "Kelvo", group "Connection Parameters".
// On Linux an INI file under the user's configuration directory; the value names and kinds
// are those a Windows build keeps in the registry.
struct ConnectionSettings {
    // "AdapterType": what is plugged in.
    enum AdapterType { kKLine = 0, kElm327 = 1 };
    static constexpr int kDefaultElmSpeed = 38400;

    int port = 0;                    // "Port": index in the port list, -1 for a device path
    QString portPath;                // "PortPath": the device path or line name when port is -1
    int dataSpeed = 0;               // "DataSpeed": index in the speed list
    double queryTimeOut = 220;       // "QueryTimeOut": 8 bytes, little-endian IEEE 754 double
    int adapterType = kKLine;        // "AdapterType"; missing in files saved before ELM327 support
    int elmSpeed = kDefaultElmSpeed; // "ElmSpeed": the ELM327's serial speed in baud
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
