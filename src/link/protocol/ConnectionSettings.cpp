/*
 * Turns the settings value into the dialog's texts and the clamped interval, and saves and loads
 * it in one settings group. Whole numbers are saved as values and read back through their text;
 * the query time-out is saved as eight raw little-endian bytes of a double. Load gives nothing
 * when the group was never written; otherwise it reads every value, keeps a value's default when
 * it is missing or wrong, and names only the first problem in *error.
 */
#include "link/protocol/ConnectionSettings.h"

#include <QSettings>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

const char* const ConnectionSettingsStore::kGroup = "Connection Parameters";

const QStringList ConnectionSettings::kComPorts = {QStringLiteral("COM1"), QStringLiteral("COM2"),
                                                   QStringLiteral("COM3"), QStringLiteral("COM4")};
const QStringList ConnectionSettings::kSpeedTexts = {
    QStringLiteral("10400"), QStringLiteral("38400"), QStringLiteral("57600")};
const QList<int> ConnectionSettings::kElmSpeeds = {9600, 38400, 115200, 230400, 500000};

QString ConnectionSettings::PortText() const {
    // An index in the list gives its entry, -1 gives the path, and any other index (4, -2) gives
    // empty text.
    if (port >= 0 && port < kComPorts.size())
        return kComPorts.at(port);
    return port == -1 ? portPath : QString();
}

void ConnectionSettings::SetPortText(const QString& text) {
    const QString t = text.trimmed();
    // indexOf matches the whole text case-sensitively: "COM2" gives 1 and clears the path; "com2"
    // or "/dev/ttyUSB0" gives -1 with the text as path; blank gives -1 with an empty path.
    port = int(kComPorts.indexOf(t));
    portPath = port < 0 ? t : QString();
}

QString ConnectionSettings::SpeedText() const {
    return dataSpeed >= 0 && dataSpeed < kSpeedTexts.size() ? kSpeedTexts.at(dataSpeed) : QString();
}

int ConnectionSettings::IntervalMs() const {
    // The comparison is false for NaN, so NaN and anything below 100 give 100; above 1000 gives
    // 1000; 220.7 gives 220.
    if (!(queryTimeOut >= kMinInterval)) // NaN too
        return kMinInterval;
    return int(std::min(queryTimeOut, double(kMaxInterval)));
}

namespace {
QSettings Store() {
    return QSettings(QStringLiteral("Kelvo"), QStringLiteral("Kelvo"));
}

QByteArray DoubleBytes(double v) {
    quint64 bits = 0;
    // memcpy takes the double's bit pattern, and writing it little-endian gives the same eight
    // bytes on any host.
    std::memcpy(&bits, &v, sizeof bits);
    QByteArray out(8, '\0');
    qToLittleEndian(bits, out.data());
    return out;
}

double BytesDouble(const QByteArray& b) {
    // Reads eight bytes; Load checks the size before calling this.
    const quint64 bits = qFromLittleEndian<quint64>(b.constData());
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

QString BadValue(const char* name) {
    return QStringLiteral("Неверный тип данных параметра '%1'").arg(QLatin1String(name));
}

bool ReadInt(const QSettings& s, const char* name, int* out, QString* error) {
    const QVariant v = s.value(QLatin1String(name));
    bool ok = false;
    // Reading through the text accepts both a stored int and an INI file's "3"; a missing value or
    // "abc" fails, leaves *out untouched and reports only if no error was named before.
    const int n = v.isValid() ? v.toString().toInt(&ok) : 0;
    if (!ok) {
        if (error && error->isEmpty())
            *error = BadValue(name);
        return false;
    }
    *out = n;
    return true;
}
} // namespace

void ConnectionSettingsStore::Save(const ConnectionSettings& s) {
    QSettings st = Store();
    st.beginGroup(QLatin1String(kGroup));
    st.setValue(QStringLiteral("Port"), s.port);
    // RTS and DTR are written as empty strings.
    st.setValue(QStringLiteral("RTS"), QString());
    st.setValue(QStringLiteral("DTR"), QString());
    st.setValue(QStringLiteral("DataSpeed"), s.dataSpeed);
    st.setValue(QStringLiteral("QueryTimeOut"), DoubleBytes(s.queryTimeOut));
    // The path is written only for port -1, so choosing a list entry saves an empty path.
    st.setValue(QStringLiteral("PortPath"), s.port == -1 ? s.portPath : QString());
    st.setValue(QStringLiteral("AdapterType"), s.adapterType);
    st.setValue(QStringLiteral("ElmSpeed"), s.elmSpeed);
    st.endGroup();
    st.sync();
}

std::optional<ConnectionSettings> ConnectionSettingsStore::Load(QString* error,
                                                                const QList<int>& elmSpeeds) {
    QSettings st = Store();
    // No group means nothing was saved; *error is then left untouched.
    if (!st.childGroups().contains(QLatin1String(kGroup)))
        return std::nullopt;
    st.beginGroup(QLatin1String(kGroup));
    ConnectionSettings s;
    // A failed read leaves the default and the load goes on, so every value is tried.
    ReadInt(st, "Port", &s.port, error);
    ReadInt(st, "DataSpeed", &s.dataSpeed, error);
    const QVariant t = st.value(QStringLiteral("QueryTimeOut"));
    // Only an eight-byte array holding a finite double is taken; infinity or NaN keep 220 and are
    // reported.
    const bool eightBytes = t.typeId() == QMetaType::QByteArray && t.toByteArray().size() == 8;
    if (eightBytes && std::isfinite(BytesDouble(t.toByteArray())))
        s.queryTimeOut = BytesDouble(t.toByteArray());
    else if (error && error->isEmpty())
        *error = BadValue("QueryTimeOut");
    s.portPath = st.value(QStringLiteral("PortPath")).toString();
    // Files saved before the adapter could be chosen lack these: the plain adapter it was.
    int adapter = s.adapterType;
    // A missing key is no error; a present one that is unreadable or neither kKLine nor kElm327
    // (e.g. 2) keeps the default and is reported.
    if (st.contains(QStringLiteral("AdapterType")) && ReadInt(st, "AdapterType", &adapter, error)) {
        if (adapter == ConnectionSettings::kKLine || adapter == ConnectionSettings::kElm327)
            s.adapterType = adapter;
        else if (error && error->isEmpty())
            *error = BadValue("AdapterType");
    }
    int speed = s.elmSpeed;
    if (st.contains(QStringLiteral("ElmSpeed")) && ReadInt(st, "ElmSpeed", &speed, error)) {
        // With elmSpeeds {9600, 38400} a saved 115200 keeps 38400 and is reported; an empty list
        // accepts any positive speed.
        if (speed > 0 && (elmSpeeds.isEmpty() || elmSpeeds.contains(speed)))
            s.elmSpeed = speed;
        else if (error && error->isEmpty())
            *error = BadValue("ElmSpeed");
    }
    return s;
}
