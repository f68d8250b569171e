#include "link/lines/SerialPortBackend.h"

#include "link/lines/SerialDevicePaths.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include "link/lines/SystemCalls.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {
constexpr int kWriteTimeoutMs = 20;
}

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
        const QString lock = SerialDevicePaths::LockFileFor(device);
        if (!lock.isEmpty() && QFile::exists(lock)) {
            a.step = OpenAttempt::Step::Lock;
            a.lockPath = lock;
            return a;
        }
    }
    // Otherwise the system's own answer to an open tells permission from busy.
    const QByteArray path = QFile::encodeName(device);
    const int fd = SystemCalls::Retry(
        [&] { return ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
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
    : device_(DeviceFor(portName)), system_(system), lock_(system) {
    port_.setPortName(device_);
}

SerialPortBackend::~SerialPortBackend() {
    Close();
}

QString SerialPortBackend::DeviceFor(const QString& portName) {
    return SerialDevicePaths::DeviceFor(portName);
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
    lock_.Release();
    return true;
}

bool SerialPortBackend::Open(int baud) {
    failure_ = {};
    if (port_.isOpen())
        return true;
    // The serial class judges a lock by its program's name and would take a live holder's for
    // stale: the lock is taken here first, the way the other line takes it. The class then
    // finds this process's own lock, replaces it with its own and removes that when it closes.
    OpenAttempt refused;
    refused.device = device_;
    if (QFileInfo::exists(device_) && !lock_.Take(device_, refused)) {
        failure_ = ClassifyOpenFailure(refused, system_);
        return false;
    }
    // By the node's own name, so that its lock is the one every name of the device meets.
    port_.setPortName(SerialDevicePaths::NodeFor(device_));
    if (!port_.open(QIODevice::ReadWrite)) {
        lock_.Release();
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
    lock_.Release();
    if (wait_)
        FinishWait();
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
    const bool hungUp = port_.isOpen() && SystemCalls::Poll(&pfd, 1, 0) > 0 &&
                        (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
    nodeGone = hungUp || !QFileInfo::exists(device_);
#endif
    if (failed || nodeGone) {
        failure_ = {
            PortFailure::Kind::Lost, device_, {}, failed ? port_.errorString() : QString(), {}};
        port_.close();
        lock_.Release();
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

// Waits on the port's own notifications: the bytes, an error (the device gone) or the
// time-out since the last byte, whichever comes first, ends the wait.
std::optional<QByteArray> SerialPortBackend::ReadAsync(int count, int byteTimeoutMs,
                                                       ReadDone done) {
    return StartWait(count, -1, byteTimeoutMs, std::move(done));
}

std::optional<QByteArray> SerialPortBackend::ReadUntilAsync(char terminator, int maxCount,
                                                            int byteTimeoutMs, ReadDone done) {
    return StartWait(maxCount, quint8(terminator), byteTimeoutMs, std::move(done));
}

// Up to what the wait still needs, stopping after its terminator.
QByteArray SerialPortBackend::TakeFor(const Wait& w) {
    if (w.terminator < 0)
        return port_.read(w.count - w.got.size());
    QByteArray got;
    char c = 0;
    while (w.got.size() + got.size() < w.count && port_.read(&c, 1) == 1) {
        got.append(c);
        if (quint8(c) == w.terminator)
            break;
    }
    return got;
}

bool SerialPortBackend::Complete(const Wait& w) {
    return w.got.size() >= w.count || (w.terminator >= 0 && w.got.endsWith(char(w.terminator)));
}

std::optional<QByteArray> SerialPortBackend::StartWait(int count, int terminator, int byteTimeoutMs,
                                                       ReadDone done) {
    if (!port_.isOpen() || wait_)
        return QByteArray();
    auto w = std::make_unique<Wait>(Wait{count, terminator, byteTimeoutMs, {}, std::move(done)});
    w->got = TakeFor(*w);
    if (Complete(*w))
        return w->got;
    wait_ = std::move(w);
    auto* timer = new QTimer(&waking_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &waking_, [this] {
        wait_->got += TakeFor(*wait_);
        if (!Complete(*wait_))
            CheckDeviceGone();
        if (wait_)
            FinishWait();
    });
    QObject::connect(&port_, &QSerialPort::readyRead, &waking_, [this, timer] {
        wait_->got += TakeFor(*wait_);
        if (Complete(*wait_))
            FinishWait();
        else
            timer->start(std::max(wait_->byteTimeoutMs, 0));
    });
    QObject::connect(&port_, &QSerialPort::errorOccurred, &waking_,
                     [this](QSerialPort::SerialPortError e) {
                         if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError)
                             return;
                         CheckDeviceGone();
                         if (wait_)
                             FinishWait();
                     });
    timer->start(std::max(byteTimeoutMs, 0));
    return std::nullopt;
}

void SerialPortBackend::FinishWait() {
    // The wait's timer and connections go; this may run inside one of the port's signals.
    QObject::disconnect(&port_, nullptr, &waking_, nullptr);
    for (QTimer* t : waking_.findChildren<QTimer*>()) {
        t->stop();
        t->deleteLater();
    }
    std::unique_ptr<Wait> w = std::move(wait_);
    if (w->done)
        w->done(w->got);
}

bool SerialPortBackend::SetBaudRate(int baud) {
    return port_.setBaudRate(baud);
}
