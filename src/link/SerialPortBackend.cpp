#include "link/SerialPortBackend.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <QRegularExpression>
#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

constexpr int kWriteTimeoutMs = 20;

#ifdef Q_OS_UNIX
// The lock file QSerialPort takes for a device: "LCK..<name>" in the first lock directory that
// holds one already or may be written.
QString QSerialPortLockPath(const QString& device) {
    QString name = device.startsWith(QStringLiteral("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList dirs = {QStringLiteral("/var/lock"),
                              QStringLiteral("/etc/locks"),
                              QStringLiteral("/var/spool/locks"),
                              QStringLiteral("/var/spool/uucp"),
                              QStringLiteral("/tmp"),
                              QStringLiteral("/var/tmp"),
                              QStringLiteral("/var/lock/lockdev"),
                              QStringLiteral("/run/lock"),
                              QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString& dir : dirs) {
        const QString path = dir + QStringLiteral("/LCK..") + name;
        const QFileInfo info(dir);
        if (info.isReadable() && (QFile::exists(path) || info.isWritable()))
            return path;
    }
    return {};
}
#endif

} // namespace

OpenAttempt SerialPortBackend::AttemptFor(const QString& device, QSerialPort::SerialPortError error,
                                          const QString& errorString) {
    OpenAttempt a;
    a.device = device;
    a.step = OpenAttempt::Step::Open;
    if (error == QSerialPort::DeviceNotFoundError) {
        a.error = ENOENT;
        return a;
    }
#ifdef Q_OS_UNIX
    if (!QFileInfo::exists(device)) {
        a.error = ENOENT;
        return a;
    }
    // The serial class reports a lock it could not take as a permission error. It takes the
    // lock before opening and lets it go when the open fails, so a lock file there now is the
    // one that stopped it.
    if (error == QSerialPort::PermissionError) {
        const QString lock = QSerialPortLockPath(device);
        if (!lock.isEmpty() && QFile::exists(lock)) {
            a.step = OpenAttempt::Step::Lock;
            a.lockPath = lock;
            return a;
        }
    }
    // Otherwise the system's own answer to an open tells permission from busy.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    a.error = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    if (a.error == 0)
        a.systemText = errorString;
#else
    if (error == QSerialPort::PermissionError)
        a.error = EBUSY; // Windows reports a port another program has open this way
    else
        a.systemText = errorString;
#endif
    return a;
}

SerialPortBackend::SerialPortBackend(const QString& portName, const SystemView& system)
    : device_(DeviceFor(portName)), system_(system) {
    port_.setPortName(device_);
}

SerialPortBackend::~SerialPortBackend() {
    Close();
}

QString SerialPortBackend::DeviceFor(const QString& portName) {
#ifdef Q_OS_WIN
    return portName;
#else
    static const QRegularExpression com(QStringLiteral("^\\\\\\\\\\.\\\\COM(\\d+)$"));
    const auto m = com.match(portName);
    if (m.hasMatch())
        return QStringLiteral("/dev/ttyS") + QString::number(m.captured(1).toInt() - 1);
    return portName;
#endif
}

bool SerialPortBackend::Refused(bool applied, const QString& setting) {
    if (applied)
        return false;
    OpenAttempt a;
    a.device = device_;
    a.step = OpenAttempt::Step::Setting;
    a.setting = setting;
    a.systemText = port_.errorString();
    failure_ = ClassifyOpenFailure(a, system_);
    port_.close();
    return true;
}

bool SerialPortBackend::Open(int baud) {
    failure_ = {};
    if (!port_.open(QIODevice::ReadWrite)) {
        failure_ =
            DiagnoseOpenFailure(AttemptFor(device_, port_.error(), port_.errorString()), system_);
        port_.clearError();
        return false;
    }
    // An open line at the wrong speed would fail every exchange; refuse it at once instead.
    if (Refused(port_.setBaudRate(baud),
                QStringLiteral("скорость ") + QString::number(baud) + QStringLiteral(" бод")) ||
        Refused(port_.setDataBits(QSerialPort::Data8), QStringLiteral("8 бит данных")) ||
        Refused(port_.setParity(QSerialPort::NoParity), QStringLiteral("без чётности")) ||
        Refused(port_.setStopBits(QSerialPort::OneStop), QStringLiteral("1 стоп-бит")) ||
        Refused(port_.setFlowControl(QSerialPort::NoFlowControl),
                QStringLiteral("без управления потоком")))
        return false;
    // Pseudo-terminals and some USB adapters refuse these ioctls; an adapter works without.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();
    return true;
}

void SerialPortBackend::Close() {
    if (port_.isOpen())
        port_.close();
}

bool SerialPortBackend::IsOpen() const {
    return port_.isOpen();
}

bool SerialPortBackend::Flush() {
    if (!port_.isOpen())
        return false;
    const bool ok = port_.clear(QSerialPort::AllDirections);
    port_.clearError();
    return ok;
}

// Some drivers report an unplugged device only as silence; its node is gone then.
void SerialPortBackend::CheckDeviceGone() {
    const auto err = port_.error();
    const bool failed = err == QSerialPort::ResourceError || err == QSerialPort::ReadError ||
                        err == QSerialPort::WriteError;
    bool nodeGone = false;
#ifdef Q_OS_UNIX
    // The device's side hung up (unplugged, or the other end of a pseudo-terminal closed). The
    // port's own error may have come and been cleared by a flush in between; the descriptor
    // still says so.
    pollfd pfd{int(port_.handle()), POLLIN, 0};
    const bool hungUp =
        port_.isOpen() && ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
    nodeGone = hungUp || !QFileInfo::exists(device_);
#endif
    if (failed || nodeGone) {
        failure_ = {
            PortFailure::Kind::Lost, device_, {}, failed ? port_.errorString() : QString(), {}};
        port_.close();
    }
    port_.clearError();
}

bool SerialPortBackend::WriteByte(quint8 b) {
    if (!port_.isOpen())
        return false;
    const char c = static_cast<char>(b);
    if (port_.write(&c, 1) != 1) {
        CheckDeviceGone();
        return false;
    }
    while (port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(kWriteTimeoutMs)) {
            CheckDeviceGone();
            return false;
        }
    }
    return true;
}

bool SerialPortBackend::ReadByte(quint8& b, int timeoutMs) {
    if (!port_.isOpen())
        return false;
    if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(timeoutMs)) {
        CheckDeviceGone();
        return false;
    }
    char c = 0;
    if (port_.read(&c, 1) != 1) {
        CheckDeviceGone();
        return false;
    }
    b = static_cast<quint8>(c);
    return true;
}

ByteRead SerialPortBackend::TakeBuffered() {
    char c = 0;
    if (port_.bytesAvailable() > 0 && port_.read(&c, 1) == 1)
        return {true, static_cast<quint8>(c)};
    return {};
}

// Waits on the port's own notifications: a byte, an error (the device gone) or the time-out,
// whichever comes first, ends the wait.
std::optional<ByteRead> SerialPortBackend::ReadByteAsync(int timeoutMs, ByteReadDone done) {
    if (!port_.isOpen())
        return ByteRead{};
    if (port_.bytesAvailable() > 0)
        return TakeBuffered();
    auto* wait = new QObject(&waits_);
    auto* timer = new QTimer(wait);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    auto finish = [this, wait, timer, done = std::move(done)](bool timedOut) {
        timer->stop();
        QObject::disconnect(&port_, nullptr, wait, nullptr);
        wait->deleteLater();
        ByteRead r = TakeBuffered();
        if (!r.ok && (timedOut || port_.error() != QSerialPort::NoError))
            CheckDeviceGone();
        done(r);
    };
    QObject::connect(timer, &QTimer::timeout, wait, [finish] { finish(true); });
    QObject::connect(&port_, &QSerialPort::readyRead, wait, [finish] { finish(false); });
    QObject::connect(&port_, &QSerialPort::errorOccurred, wait,
                     [finish](QSerialPort::SerialPortError e) {
                         if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError)
                             finish(false);
                     });
    timer->start(std::max(timeoutMs, 0));
    return std::nullopt;
}

bool SerialPortBackend::SetBaudRate(int baud) {
    return port_.setBaudRate(baud);
}
