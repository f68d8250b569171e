// kelvo-ecusim: the emulated adapter and engine controller on a pseudo-terminal, so the
// program (or anything else that talks to a serial port) can be tried without a car.

#include "common/Clock.h"
#include "recording/RecordingAnswers.h"
#include "recording/ReplayController.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "sim/EcuEmulator.h"

#include <QString>
#include <memory>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Written only by OnSignal and read by the main loop; volatile sig_atomic_t is what a handler may
// safely set.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_ignitionOff = 0;

// SIGUSR1 asks for ignition off; SIGINT and SIGTERM, the other two handled signals, end the main
// loop.
void OnSignal(int signal) {
    if (signal == SIGUSR1)
        g_ignitionOff = 1;
    else
        g_stop = 1;
}

// Unread output older than this is left over from a client that went away; the next client
// must not start with it.
constexpr qint64 kStaleOutputUs = 2000000;
// ppoll's longest wait when nothing is queued, so the loop comes round at least every 250 ms even
// without input.
constexpr qint64 kIdlePollUs = 250000;

// ignitionOffS defaults to the 10 seconds named in the usage text.
struct Arguments {
    EcuEmulator::Options options;
    std::string link;
    unsigned long ignitionOffS = 10;
    std::string replay;
    bool loop = false;
    bool help = false;
};

// Accepts only a whole decimal number with nothing after it, no larger than max. Input such as
// "12x", an empty string or an out-of-range value (errno set) is refused.
bool ParseNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: kelvo-ecusim [--russia83] [--fast] [--seed N] [--link PATH]\n"
                 "                    [--ignition-off-for S] [--replay FILE [--loop]]\n"
                 "  Serves an emulated K-line adapter with an engine controller on a\n"
                 "  pseudo-terminal and prints the terminal's path.\n"
                 "  --russia83     31-byte engine record instead of the 35-byte one\n"
                 "  --fast         no byte timing on the line\n"
                 "  --seed N       seed of the engine's events and answer delays\n"
                 "  --link PATH    also make PATH a symbolic link to the terminal\n"
                 "  --ignition-off-for S\n"
                 "                 what SIGUSR1 does: the controller goes silent for S\n"
                 "                 seconds (default 10), then is back with no session\n"
                 "  --replay FILE  answer as the controller of a Kelvo session recording did,\n"
                 "                 playing it at its own pace from the moment a tester opens\n"
                 "                 the session (StartCommunication) and stopping on its last\n"
                 "                 moment; a session opened after that plays it from the start\n"
                 "                 again. The session services are answered as usual; a request\n"
                 "                 the recording never saw gets 7F <service> 31\n"
                 "  --loop         with --replay: play the recording over and over\n"
                 "  --help         this text\n");
}

// An unknown word fails the whole parse, and so does an option that needs a value but comes last
// in argv, since it falls through to the else; main then prints the usage and exits with 2.
bool Parse(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--russia83") {
            args.options.layout = EcuEmulator::Layout::Russia83;
        } else if (a == "--fast") {
            args.options.realTime = false;
        } else if (a == "--seed" && i + 1 < argc) {
            unsigned long v = 0;
            if (!ParseNumber(argv[++i], 0xFFFFFFFFul, v))
                return false;
            args.options.seed = quint32(v);
        } else if (a == "--ignition-off-for" && i + 1 < argc) {
            // At most 86400 seconds; main multiplies this by 1000000 into microseconds.
            if (!ParseNumber(argv[++i], 86400, args.ignitionOffS))
                return false;
        } else if (a == "--link" && i + 1 < argc) {
            args.link = argv[++i];
        } else if (a == "--replay" && i + 1 < argc) {
            args.replay = argv[++i];
        } else if (a == "--loop") {
            args.loop = true;
        } else if (a == "--help") {
            args.help = true;
        } else {
            return false;
        }
    }
    return true;
}

// Closes the descriptor at scope end, so each early return from main releases the master and the
// keeper. Copying is deleted so one descriptor is never closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Prints the errno of the call that just failed and returns 1, so callers can write return
// Fail(...).
int Fail(const char* what) {
    std::fprintf(stderr, "kelvo-ecusim: %s: %s\n", what, std::strerror(errno));
    return 1;
}

// Replaces an old symbolic link at path, never a regular file.
bool MakeLink(const std::string& target, const std::string& path) {
    // lstat looks at the path itself, not at what a link points to. An existing regular file
    // stays, so symlink then fails and main reports it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(path.c_str());
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

// Splits microseconds: 1250000 becomes 1 s and 250000000 ns.
timespec ToTimespec(qint64 us) {
    timespec ts{};
    ts.tv_sec = time_t(us / 1000000);
    ts.tv_nsec = long((us % 1000000) * 1000);
    return ts;
}

} // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!Parse(argc, argv, args)) {
        Usage(stderr);
        return 2;
    }
    if (args.help) {
        Usage(stdout);
        return 0;
    }
    // --loop makes sense only with --replay.
    if (args.loop && args.replay.empty()) {
        Usage(stderr);
        return 2;
    }
    auto recording = std::make_shared<SessionRecording>();
    if (!args.replay.empty()) {
        // A recording that cannot be loaded ends the run before any terminal is made; a warning is
        // only printed.
        if (!recording->Load(QString::fromLocal8Bit(args.replay.c_str()))) {
            std::fprintf(stderr, "kelvo-ecusim: %s\n", recording->ErrorText().toUtf8().constData());
            return 1;
        }
        if (!recording->Warning().isEmpty())
            std::fprintf(stderr, "kelvo-ecusim: %s: %s\n", args.replay.c_str(),
                         recording->Warning().toUtf8().constData());
    }

    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (master.get() < 0)
        return Fail("posix_openpt");
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        return Fail("grantpt/unlockpt");
    const char* name = ::ptsname(master.get());
    if (!name)
        return Fail("ptsname");
    // ptsname returns a buffer that later calls may overwrite, so the path is copied at once.
    const std::string slavePath = name;

    // Holding the slave open keeps the master from hanging up before the first client and
    // between clients. Raw mode: no echo by the terminal, no line editing, 8 bits.
    Fd keeper(::open(slavePath.c_str(), O_RDWR | O_NOCTTY));
    if (keeper.get() < 0)
        return Fail("open slave");
    termios tio{};
    if (::tcgetattr(keeper.get(), &tio) != 0)
        return Fail("tcgetattr");
    ::cfmakeraw(&tio);
    if (::tcsetattr(keeper.get(), TCSANOW, &tio) != 0)
        return Fail("tcsetattr");
    // Non-blocking, so the read after POLLIN returns whatever is there and never waits.
    const int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return Fail("fcntl");

    if (!args.link.empty() && !MakeLink(slavePath, args.link))
        return Fail("symlink");

    // Signals are held off except while waiting, so a stop request is never missed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    sigset_t waitMask;
    ::sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    // sigprocmask blocked the three signals and saved the earlier mask in waitMask. With them
    // removed again, waitMask is the mask ppoll installs for the length of its wait only.
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGUSR1);
    // No SA_RESTART: a signal during ppoll makes it return EINTR, and the loop re-reads the flags.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGUSR1, &sa, nullptr);

    // Flushed at once so a script reading stdout learns the path before the serving starts.
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);

    SystemClock clock;
    EcuEmulator ecu(args.options);
    if (!args.replay.empty()) {
        // Still at the start until a tester opens the session.
        auto timeline = std::make_shared<ReplayTimeline>(clock, recording->DurationMs());
        // Looping is set on the timeline, which the answer source below shares.
        timeline->SetLoop(args.loop);
        ecu.SetAnswerSource(ReplayController::MakeStartingAnswerSource(
            std::make_shared<const RecordingAnswers>(recording), timeline));
    }
    // The last moment a byte went either way; the stale-output check measures quiet time from it.
    qint64 lastActivityUs = 0;
    int result = 0;

    while (!g_stop) {
        qint64 now = clock.NowUs();
        // The flag is cleared first, so a SIGUSR1 that comes during PowerOff is kept for the next
        // pass. The silence is given in microseconds: 10 s is 10000000.
        if (g_ignitionOff) {
            g_ignitionOff = 0;
            ecu.PowerOff(now, qint64(args.ignitionOffS) * 1000000);
            std::fprintf(stderr, "kelvo-ecusim: ignition off for %lu s\n", args.ignitionOffS);
        }
        quint8 b = 0;
        qint64 at = 0;
        // With a pty there is no wire: the echo is in the emulator's output like the rest.
        while (ecu.PeekByte(b, at) && at <= now) {
            // A full terminal queue means nobody reads: the byte is lost as on a real line.
            [[maybe_unused]] const ssize_t w = ::write(master.get(), &b, 1);
            // Popped whether or not the write succeeded.
            ecu.PopByte();
            lastActivityUs = now;
        }

        // After more than two seconds without traffic, output the slave side has not read belongs
        // to no one. It is flushed and the emulator reset. The moment is moved on either way, so
        // the check runs at most once per two quiet seconds.
        if (now - lastActivityUs > kStaleOutputUs) {
            int unread = 0;
            if (::ioctl(keeper.get(), FIONREAD, &unread) == 0 && unread > 0) {
                ::tcflush(keeper.get(), TCIFLUSH);
                ecu.Reset();
            }
            lastActivityUs = now;
        }

        // Wakes when the next output byte is due (at once if it is overdue), else after
        // kIdlePollUs.
        const qint64 waitUs = ecu.PeekByte(b, at) ? std::max<qint64>(at - now, 0) : kIdlePollUs;
        const timespec timeout = ToTimespec(waitUs);
        pollfd pfd{master.get(), POLLIN, 0};
        const int r = ::ppoll(&pfd, 1, &timeout, &waitMask);
        if (r < 0) {
            // A signal: the top of the loop deals with the flags.
            if (errno == EINTR)
                continue;
            result = Fail("ppoll");
            break;
        }
        // Timed out: the top of the loop sends the output now due.
        if (r == 0)
            continue;
        if (pfd.revents & POLLIN) {
            unsigned char buf[256];
            const ssize_t n = ::read(master.get(), buf, sizeof buf);
            // The time is read after the read, and all bytes of one read share that moment.
            now = clock.NowUs();
            for (ssize_t i = 0; i < n; ++i)
                ecu.TesterByte(buf[i], now);
            if (n > 0)
                lastActivityUs = now;
        } else if (pfd.revents & (POLLHUP | POLLERR)) {
            // Not expected while the keeper holds the slave; do not spin if it happens.
            const timespec pause = ToTimespec(20000);
            ::nanosleep(&pause, nullptr);
        }
    }

    // Only the symbolic link needs removing; the pseudo-terminal goes with the process.
    if (!args.link.empty())
        ::unlink(args.link.c_str());
    return result;
}
