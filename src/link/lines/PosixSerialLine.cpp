#include "link/lines/PosixSerialLine.h"

#include "link/diagnosis/SerialPortDiagnosis.h"
#include "link/lines/SerialDevicePaths.h"
#include "link/lines/SerialLineSpeed.h"
#include "link/lines/SystemCalls.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kWriteTimeoutMs = 20;

OpenAttempt OpenRefused(int error) {
    OpenAttempt a;
    a.step = OpenAttempt::Step::Open;
    a.error = error;
    return a;
}

QString SystemText(int error) {
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

} // namespace

PosixSerialLine::PosixSerialLine(const QString& portName, const SystemView& system, QObject* parent)
    : QObject(parent), device_(SerialDevicePaths::DeviceFor(portName)), system_(system),
      lock_(system) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PosixSerialLine::OnTimer);
    clock_.start();
}

PosixSerialLine::~PosixSerialLine() {
    Close();
}

bool PosixSerialLine::Fail(const PortFailure& failure) {
    failure_ = failure;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    lock_.Release();
    return false;
}

// What the open was refused for, as far as a cheap look can tell; whoever reports it may
// look closer (who holds the device, which USB bridge has no device).
bool PosixSerialLine::FailToOpen(OpenAttempt attempt) {
    lock_.Release(); // our own lock must not be taken for another program's
    attempt.device = device_;
    return Fail(ClassifyOpenFailure(attempt, system_));
}

void PosixSerialLine::LookCloserAtFailure() {
    if (failure_.IsFailure() && failure_.kind != PortFailure::Kind::Lost && !failure_.looked)
        LookCloser(failure_, system_);
}

bool PosixSerialLine::FailSetting(const QString& setting, int error, int reportedBaud) {
    OpenAttempt a;
    a.step = OpenAttempt::Step::Setting;
    a.setting = setting;
    a.error = error;
    if (reportedBaud > 0) {
        a.askedBaud = baud_;
        a.reportedBaud = reportedBaud;
    }
    return FailToOpen(a);
}

bool PosixSerialLine::Open(int baud) {
    if (IsOpen())
        return true;
    failure_ = {};
    buffered_.clear();
    if (!QFileInfo::exists(device_))
        return FailToOpen(OpenRefused(ENOENT));

    // Nothing is opened, let alone written, while another program holds the device's lock.
    if (OpenAttempt refused; !lock_.Take(device_, refused))
        return FailToOpen(refused);

    const QByteArray path = QFile::encodeName(device_);
    fd_ = SystemCalls::Retry(
        [&] { return ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd_ < 0)
        return FailToOpen(OpenRefused(errno));
    // Nobody else may open it while it is ours (the system's administrator still can).
    SystemCalls::Retry([&] { return ::ioctl(fd_, TIOCEXCL); });

    termios tio{};
    if (SystemCalls::Retry([&] { return ::tcgetattr(fd_, &tio); }) != 0)
        return FailSetting(QStringLiteral("последовательный порт"), errno);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    // One byte makes a read worth waking for; with no byte a read says "try again" at once, so
    // a read of nothing tells the device hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const int setError =
        SystemCalls::Retry([&] { return ::tcsetattr(fd_, TCSANOW, &tio); }) == 0 ? 0 : errno;
    // A driver may take part of the settings and say nothing: what it holds now is the truth.
    termios now{};
    SystemCalls::Retry([&] { return ::tcgetattr(fd_, &now); });
    if ((now.c_cflag & CSIZE) != CS8)
        return FailSetting(QStringLiteral("8 бит данных"), setError);
    if (now.c_cflag & PARENB)
        return FailSetting(QStringLiteral("без чётности"), setError);
    if (now.c_cflag & CSTOPB)
        return FailSetting(QStringLiteral("1 стоп-бит"), setError);
    if ((now.c_cflag & CRTSCTS) || (now.c_iflag & (IXON | IXOFF)))
        return FailSetting(QStringLiteral("без управления потоком"), setError);
    if (!ApplySpeed(baud))
        return false;

    // Pseudo-terminals and some USB adapters refuse these; an adapter works without.
    int lines = TIOCM_DTR | TIOCM_RTS;
    SystemCalls::Retry([&] { return ::ioctl(fd_, TIOCMBIC, &lines); });
    SystemCalls::Retry([&] { return ::tcflush(fd_, TCIOFLUSH); });

    readable_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    readable_->setEnabled(false);
    connect(readable_, &QSocketNotifier::activated, this, &PosixSerialLine::OnReadable);
    return true;
}

bool PosixSerialLine::ApplySpeed(int baud) {
    baud_ = baud;
    const QString setting =
        QStringLiteral("скорость ") + QString::number(baud) + QStringLiteral(" бод");
    if (!SerialLineSpeed::Set(fd_, baud))
        return FailSetting(setting, errno);
    reportedBaud_ = SerialLineSpeed::Read(fd_);
    // A USB bridge may run at a speed it can make instead and report success: the adapter
    // would then echo at the wrong speed and the controller never answer.
    if (reportedBaud_ > 0 && !SpeedWithinTolerance(baud, reportedBaud_))
        return FailSetting(setting, 0, reportedBaud_);
    return true;
}

void PosixSerialLine::Close() {
    if (readable_) {
        // Closing may come from inside the notifier's own signal.
        readable_->setEnabled(false);
        readable_->deleteLater();
        readable_ = nullptr;
    }
    timer_.stop();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    lock_.Release();
    buffered_.clear();
    if (wait_)
        Finish();
}

bool PosixSerialLine::Flush() {
    if (fd_ < 0)
        return false;
    buffered_.clear();
    return SystemCalls::Retry([&] { return ::tcflush(fd_, TCIOFLUSH); }) == 0;
}

bool PosixSerialLine::WriteByte(quint8 b) {
    if (fd_ < 0)
        return false;
    const char c = char(b);
    bool waited = false;
    for (;;) {
        const ssize_t n = ::write(fd_, &c, 1);
        if (n == 1)
            return true;
        const int error = n < 0 ? errno : 0;
        if (error == EINTR)
            continue;
        if ((error == EAGAIN || error == EWOULDBLOCK) && !waited) {
            // The output queue is full: give it the byte's write time-out to drain.
            waited = true;
            pollfd pfd{fd_, POLLOUT, 0};
            if (SystemCalls::Poll(&pfd, 1, kWriteTimeoutMs) > 0 && (pfd.revents & POLLOUT))
                continue;
        }
        CheckDeviceGone(error);
        return false;
    }
}

bool PosixSerialLine::Drain() {
    char chunk[256];
    for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffered_.append(chunk, n);
            if (size_t(n) < sizeof chunk)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // Nothing to read yet the system said readable, or an error: the device hung up.
        Lose(n < 0 ? errno : 0);
        return false;
    }
}

QByteArray PosixSerialLine::Take(int count, int terminator) {
    qsizetype n = std::min<qsizetype>(count, buffered_.size());
    if (terminator >= 0) {
        const qsizetype end = buffered_.indexOf(char(terminator));
        if (end >= 0)
            n = std::min(n, end + 1);
    }
    const QByteArray taken = buffered_.left(n);
    buffered_.remove(0, n);
    return taken;
}

bool PosixSerialLine::Complete(const QByteArray& got, int count, int terminator) const {
    return got.size() >= count || (terminator >= 0 && got.endsWith(char(terminator)));
}

bool PosixSerialLine::ReadByte(quint8& b, int timeoutMs) {
    if (fd_ < 0)
        return false;
    if (buffered_.isEmpty() && Drain() && buffered_.isEmpty()) {
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = SystemCalls::Poll(&pfd, 1, std::max(timeoutMs, 0));
        if (ready <= 0 || !Drain()) {
            if (IsOpen())
                CheckDeviceGone(0);
            return false;
        }
    }
    if (buffered_.isEmpty())
        return false;
    b = quint8(Take(1).at(0));
    return true;
}

std::optional<QByteArray> PosixSerialLine::ReadAsync(int count, int byteTimeoutMs, ReadDone done) {
    return StartWait(count, -1, byteTimeoutMs, std::move(done));
}

std::optional<QByteArray> PosixSerialLine::ReadUntilAsync(char terminator, int maxCount,
                                                          int byteTimeoutMs, ReadDone done) {
    return StartWait(maxCount, quint8(terminator), byteTimeoutMs, std::move(done));
}

std::optional<QByteArray> PosixSerialLine::StartWait(int count, int terminator, int byteTimeoutMs,
                                                     ReadDone done) {
    if (fd_ < 0 || wait_ || count <= 0)
        return QByteArray();
    QByteArray got = Take(count, terminator);
    if (!Complete(got, count, terminator) && Drain())
        got += Take(count - int(got.size()), terminator);
    if (Complete(got, count, terminator) || !IsOpen())
        return got;
    wait_ = Wait{count, terminator, byteTimeoutMs, got, std::move(done), clock_.elapsed(), false};
    readable_->setEnabled(true);
    timer_.start(std::max(byteTimeoutMs, 0));
    return std::nullopt;
}

qint64 PosixSerialLine::ByteTimeUs() const {
    // A start bit, eight data bits and a stop bit.
    return baud_ > 0 ? 10'000'000 / baud_ : 1000;
}

void PosixSerialLine::OnReadable() {
    if (!wait_) {
        readable_->setEnabled(false);
        return;
    }
    Settle(false);
}

void PosixSerialLine::OnTimer() {
    if (wait_)
        Settle(!wait_->gathering);
}

// Takes what has come. Once bytes are coming, the rest is given the time it needs on the wire
// before the next look; once they stop, the notifier watches again until the byte time-out.
void PosixSerialLine::Settle(bool timedOut) {
    Wait& w = *wait_;
    const qsizetype before = w.got.size();
    if (!Drain())
        return; // lost: the wait has ended with the line
    w.got += Take(w.count - int(w.got.size()), w.terminator);
    if (Complete(w.got, w.count, w.terminator)) {
        Finish();
        return;
    }
    const qint64 now = clock_.elapsed();
    const bool progress = w.got.size() > before;
    if (progress)
        w.lastProgressMs = now;
    if (timedOut && !progress) {
        CheckDeviceGone(0);
        if (wait_)
            Finish();
        return;
    }
    if (progress) {
        // A line of unknown length is looked at again after a little more of it can be there.
        constexpr qsizetype kLineChunk = 64;
        const qsizetype rest = w.count - w.got.size();
        const qint64 restUs =
            qint64(w.terminator >= 0 ? std::min(rest, kLineChunk) : rest) * ByteTimeUs();
        w.gathering = true;
        readable_->setEnabled(false);
        timer_.start(int(std::min<qint64>(restUs / 1000 + 1, std::max(w.byteTimeoutMs, 1))));
        return;
    }
    w.gathering = false;
    readable_->setEnabled(true);
    timer_.start(int(std::max<qint64>(w.lastProgressMs + w.byteTimeoutMs - now, 1)));
}

void PosixSerialLine::Finish() {
    if (readable_)
        readable_->setEnabled(false);
    timer_.stop();
    Wait w = std::move(*wait_);
    wait_.reset();
    if (w.done)
        w.done(w.got);
}

void PosixSerialLine::CheckDeviceGone(int error) {
    bool gone = error == EIO || error == ENXIO || error == ENODEV || !QFileInfo::exists(device_);
    if (!gone && fd_ >= 0) {
        // The device's side hung up (unplugged, or the other end of a pseudo-terminal closed).
        pollfd pfd{fd_, POLLIN, 0};
        gone = SystemCalls::Poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
    }
    if (gone)
        Lose(error);
}

void PosixSerialLine::Lose(int error) {
    failure_ = {PortFailure::Kind::Lost, device_, {}, SystemText(error), {}};
    Close();
}

bool PosixSerialLine::SetBaudRate(int baud) {
    baud_ = baud;
    return fd_ < 0 || SerialLineSpeed::Set(fd_, baud);
}

bool PosixSerialLine::SetBreak(bool on) {
    return fd_ >= 0 &&
           SystemCalls::Retry([&] { return ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK); }) == 0;
}
