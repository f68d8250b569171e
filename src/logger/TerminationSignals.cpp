#include "logger/TerminationSignals.h"

#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The handlers' way out, set while an object is installed.
std::atomic<bool> g_taken{false};
#ifdef Q_OS_UNIX
volatile std::sig_atomic_t g_writeEnd = -1;

void OnSignal(int signal) {
    const int saved = errno; // whatever the interrupted code was about to read
    const unsigned char number = static_cast<unsigned char>(signal);
    if (g_writeEnd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(g_writeEnd, &number, 1);
    }
    errno = saved;
}

bool NonBlockingNoInherit(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    const int fdFlags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && fdFlags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0;
}
#else
volatile std::sig_atomic_t g_received = 0;

void OnSignal(int signal) {
    g_received = signal;
}
#endif

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals() {
    if (!installed_)
        return;
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
#ifdef Q_OS_UNIX
    g_writeEnd = -1;
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
#endif
    g_taken = false;
}

bool TerminationSignals::Install(QString* error) {
    if (installed_)
        return true;
    if (g_taken.exchange(true)) {
        if (error)
            *error = QStringLiteral("обработчики сигналов уже установлены");
        return false;
    }
#ifdef Q_OS_UNIX
    if (::pipe(pipe_) != 0 || !NonBlockingNoInherit(pipe_[0]) || !NonBlockingNoInherit(pipe_[1])) {
        if (error)
            *error = QStringLiteral("канал для сигналов: ") +
                     QString::fromLocal8Bit(std::strerror(errno));
        if (pipe_[0] >= 0) {
            ::close(pipe_[0]);
            ::close(pipe_[1]);
        }
        pipe_[0] = pipe_[1] = -1;
        g_taken = false;
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::Drain);
    g_writeEnd = pipe_[1];
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // A read or a poll interrupted by the signal goes on by itself.
    sa.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &sa, nullptr);
#else
    poll_ = std::make_unique<QTimer>();
    connect(poll_.get(), &QTimer::timeout, this, &TerminationSignals::Drain);
    poll_->start(200);
    for (int signal : kSignals)
        std::signal(signal, OnSignal);
#endif
    installed_ = true;
    return true;
}

void TerminationSignals::Drain() {
#ifdef Q_OS_UNIX
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(pipe_[0], numbers, sizeof numbers);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            emit Received(int(numbers[i]));
    }
#else
    const int signal = g_received;
    if (signal != 0) {
        g_received = 0;
        emit Received(signal);
    }
#endif
}
