// kelvo-ecusim: the emulated adapter and engine controller on a pseudo-terminal (or, for an
// emulated Wi-Fi ELM327, on a TCP port), so the program (or anything else that talks to a
// serial port) can be tried without a car.

#include "common/Clock.h"
#include "recording/RecordingAnswers.h"
#include "recording/ReplayController.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "sim/EcuEmulator.h"
#include "sim/Elm327Emulator.h"

#include <QString>
#include <memory>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Set by OnSignal and read and cleared by the main loop; sig_atomic_t is the type a handler may
// write.
volatile std::sig_atomic_t g_stop = 0;
// SIGUSR1: the loop powers the emulated controller off, then clears the flag.
volatile std::sig_atomic_t g_ignitionOff = 0;
// SIGUSR2: the loop closes the TCP client; with a terminal it still resets the device.
volatile std::sig_atomic_t g_dropClient = 0;

// The handler only stores a flag, and the loop acts on it once ppoll returns. SIGINT and SIGTERM,
// the other two signals routed here, end the loop.
void OnSignal(int signal) {
    if (signal == SIGUSR1)
        g_ignitionOff = 1;
    else if (signal == SIGUSR2)
        g_dropClient = 1;
    else
        g_stop = 1;
}

// Unread output older than this is left over from a client that went away; the next client
// must not start with it.
constexpr qint64 kStaleOutputUs = 2000000;
// Bounds each wait while no output is due or nobody is there to receive it.
constexpr qint64 kIdlePollUs = 250000;

// The parsed command line; options left out keep these defaults and those of the emulators'
// Options.
struct Arguments {
    EcuEmulator::Options options;
    std::string link;
    // Seconds that SIGUSR1 keeps the controller silent.
    unsigned long ignitionOffS = 10;
    std::string replay;
    bool loop = false;
    bool elm327 = false;
    Elm327Emulator::Options elm;
    std::string tcpHost; // serve on this address instead of a terminal
    // Stays 0 without --tcp. A given 0 asks Listen for a free port, and a non-empty tcpHost is
    // what selects TCP.
    unsigned long tcpPort = 0;
    bool wrongKeyBytes = false;
    bool help = false;
};

// Decimal only, and the whole text must be consumed. errno is cleared first, since strtoul only
// sets it on overflow. For example, "12x", "" and, with max 65535, "70000" all fail and leave out
// untouched.
bool ParseNumber(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

// Printed to stdout for --help and to stderr whenever the arguments are refused.
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: kelvo-ecusim [--russia83] [--fast] [--seed N] [--link PATH]\n"
                 "                    [--ignition-off-for S] [--replay FILE [--loop]]\n"
                 "                    [--late-every N [--late-ms MS]]\n"
                 "                    [--pending-every N [--pending-ms MS]] [--wrong-key-bytes]\n"
                 "                    [--elm327 [--elm-clone | --elm-truncate] [--elm-baud N]\n"
                 "                     [--elm-name TEXT] [--elm-businit] [--elm-refuse LIST]\n"
                 "                     [--elm-stall-every N [--elm-stall-ms MS]]\n"
                 "                     [--elm-error-every N [--elm-error WORD]]]\n"
                 "                    [--tcp ADDRESS:PORT]\n"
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
                 "  --late-every N every N-th answer comes late, even after the tester has\n"
                 "                 asked again\n"
                 "  --late-ms MS   how late (default 700)\n"
                 "  --pending-every N\n"
                 "                 every N-th answer is first \"response pending\" (7F xx 78)\n"
                 "  --pending-ms MS\n"
                 "                 the real answer that much after it (default 2000)\n"
                 "  --wrong-key-bytes\n"
                 "                 StartCommunication is answered with key bytes E9 8F\n"
                 "  --elm327       an ELM327 dongle in front of the controller instead of the\n"
                 "                 plain adapter: AT commands, hex lines and its prompt\n"
                 "  --elm-clone    a clone that calls itself v2.1 and lacks AT WS, KW, SW, WM,\n"
                 "                 AT0-2 and the number of answers after a request\n"
                 "  --elm-truncate a clone that cuts long answers after seven data bytes\n"
                 "  --elm-baud N   the dongle's serial speed its answers are timed at\n"
                 "                 (default 38400)\n"
                 "  --elm-name TEXT\n"
                 "                 the dongle's name on ATZ, ATWS and ATI (\"OBDII v1.5\")\n"
                 "  --elm-businit  print \"BUSINIT: ...OK\" as some dongles do\n"
                 "  --elm-refuse LIST\n"
                 "                 AT commands, comma-separated, answered \"?\" (ATAL,ATST)\n"
                 "  --elm-stall-every N\n"
                 "                 every N-th answer is held on its way, as a Bluetooth link\n"
                 "                 stalls; what follows queues behind it\n"
                 "  --elm-stall-ms MS\n"
                 "                 how long (default 1500)\n"
                 "  --elm-error-every N\n"
                 "                 every N-th request is answered with an error word instead\n"
                 "  --elm-error WORD\n"
                 "                 the word (default \"BUS BUSY\"; \"FB ERROR\", \"CAN ERROR\")\n"
                 "  --tcp ADDRESS:PORT\n"
                 "                 serve one client at a time on this TCP address (a Wi-Fi\n"
                 "                 dongle; port 0 picks a free one) and print tcp://ADDRESS:PORT\n"
                 "                 instead of a terminal; SIGUSR2 closes the client's socket\n"
                 "  --help         this text\n");
}

// Walks the arguments once, and later options override earlier ones. An option that takes a value
// is recognised only when a value follows it, so a trailing "--seed" falls to the final else and
// fails. A value that does not parse fails at once.
bool Parse(int argc, char** argv, Arguments& args) {
    // Set by each dongle-only option, so Parse can refuse it when --elm327 is absent.
    bool dongleOnly = false; // an option that means something only with the dongle
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--russia83") {
            args.options.layout = EcuEmulator::Layout::Russia83;
        } else if (a == "--fast") {
            args.options.realTime = false;
        } else if (a == "--seed" && i + 1 < argc) {
            unsigned long v = 0;
            // Any 32-bit value is a seed, 0 included.
            if (!ParseNumber(argv[++i], 0xFFFFFFFFul, v))
                return false;
            args.options.seed = quint32(v);
        } else if (a == "--ignition-off-for" && i + 1 < argc) {
            // At most a day.
            if (!ParseNumber(argv[++i], 86400, args.ignitionOffS))
                return false;
        } else if (a == "--link" && i + 1 < argc) {
            args.link = argv[++i];
        } else if (a == "--replay" && i + 1 < argc) {
            args.replay = argv[++i];
        } else if (a == "--loop") {
            args.loop = true;
        } else if (a == "--elm327") {
            args.elm327 = true;
        } else if (a == "--elm-clone") {
            args.elm.quirk = Elm327Emulator::Quirk::LackingClone;
        } else if (a == "--elm-truncate") {
            args.elm.quirk = Elm327Emulator::Quirk::Truncating;
        } else if (a == "--elm-baud" && i + 1 < argc) {
            unsigned long v = 0;
            // A speed of 0 is refused.
            if (!ParseNumber(argv[++i], 4000000, v) || v == 0)
                return false;
            args.elm.serialBaud = int(v);
        } else if (a == "--late-every" && i + 1 < argc) {
            unsigned long v = 0;
            if (!ParseNumber(argv[++i], 1000000, v))
                return false;
            args.options.lateEvery = int(v);
        } else if (a == "--late-ms" && i + 1 < argc) {
            unsigned long v = 0;
            if (!ParseNumber(argv[++i], 60000, v))
                return false;
            args.options.lateMs = int(v);
        } else if (a == "--pending-every" && i + 1 < argc) {
            unsigned long v = 0;
            if (!ParseNumber(argv[++i], 1000000, v))
                return false;
            args.options.pendingEvery = int(v);
        } else if (a == "--pending-ms" && i + 1 < argc) {
            unsigned long v = 0;
            if (!ParseNumber(argv[++i], 60000, v))
                return false;
            args.options.pendingMs = int(v);
        } else if (a == "--wrong-key-bytes") {
            args.wrongKeyBytes = true;
        } else if (a == "--elm-name" && i + 1 < argc) {
            args.elm.name = QString::fromLocal8Bit(argv[++i]);
            dongleOnly = true;
        } else if (a == "--elm-businit") {
            args.elm.busInitNoSpace = true;
            dongleOnly = true;
        } else if (a == "--elm-refuse" && i + 1 < argc) {
            args.elm.refuse =
                QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts);
            dongleOnly = true;
        } else if (a == "--elm-stall-every" && i + 1 < argc) {
            unsigned long v = 0;
            if (!ParseNumber(argv[++i], 1000000, v))
                return false;
            args.elm.stallEvery = int(v);
            dongleOnly = true;
        } else if (a == "--elm-stall-ms" && i + 1 < argc) {
            unsigned long v = 0;
            if (!ParseNumber(argv[++i], 60000, v))
                return false;
            args.elm.stallMs = int(v);
            dongleOnly = true;
        } else if (a == "--elm-error-every" && i + 1 < argc) {
            unsigned long v = 0;
            if (!ParseNumber(argv[++i], 1000000, v))
                return false;
            args.elm.errorEvery = int(v);
            dongleOnly = true;
        } else if (a == "--elm-error" && i + 1 < argc) {
            args.elm.errorWord = QString::fromLocal8Bit(argv[++i]);
            dongleOnly = true;
        } else if (a == "--tcp" && i + 1 < argc) {
            const std::string address = argv[++i];
            // The last colon splits host from port, and an empty host is refused. For example,
            // "a:b:35000" gives host "a:b" and port 35000.
            const size_t colon = address.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !ParseNumber(address.c_str() + colon + 1, 65535, args.tcpPort))
                return false;
            args.tcpHost = address.substr(0, colon);
        } else if (a == "--help") {
            args.help = true;
        } else {
            return false;
        }
    }
    // The dongle's quirks and speed mean nothing without the dongle.
    return args.elm327 || (args.elm.quirk == Elm327Emulator::Quirk::None && !dongleOnly);
}

// Owns one file descriptor and closes it when destroyed or replaced; copying is deleted so two
// owners never close the same number. -1 means none.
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
    // Closes the held descriptor before taking the new one; with no argument it only closes.
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Prints what failed with the text of the current errno, so it must run before anything else can
// change errno; returns exit status 1.
int Fail(const char* what) {
    std::fprintf(stderr, "kelvo-ecusim: %s: %s\n", what, std::strerror(errno));
    return 1;
}

// Replaces an old symbolic link at path, never a regular file.
bool MakeLink(const std::string& target, const std::string& path) {
    // lstat examines the link itself, not its target; anything else at path stays, and symlink
    // then fails on it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(path.c_str());
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

// Splits microseconds for ppoll and nanosleep. For example, 2 500 000 µs gives 2 s and 500 000 000
// ns. Every caller passes a non-negative value.
timespec ToTimespec(qint64 us) {
    timespec ts{};
    ts.tv_sec = time_t(us / 1000000);
    ts.tv_nsec = long((us % 1000000) * 1000);
    return ts;
}

// When the burst of output that begins with the next byte is over: the moment of its last
// byte, bytes less than kBurstGapUs apart counting as one burst; -1 with nothing to send.
constexpr qint64 kBurstGapUs = 2000;
qint64 BurstEndUs(const SimDevice& device) {
    quint8 b = 0;
    qint64 at = 0;
    if (!device.PeekByte(0, b, at))
        return -1;
    qint64 end = at;
    // end moves on while each next queued byte is due less than kBurstGapUs after the previous
    // one. For example, bytes due at 0, 1500, 3000 and 6000 µs end the burst at 3000, since 6000 −
    // 3000 is not below 2000.
    for (int k = 1; device.PeekByte(k, b, at) && at - end < kBurstGapUs; ++k)
        end = at;
    return end;
}

// A listening socket on host:port (port 0: a free one); the port it got, or 0.
int Listen(const std::string& host, unsigned long port, Fd& listener) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    // Only a numeric IPv4 address is accepted, with no name lookup. errno is set so that Fail has
    // a reason to print.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        errno = EINVAL;
        return 0;
    }
    // The listener is non-blocking, so the loop's accept4 never waits.
    listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        return 0;
    // Started again on the same port right after being stopped: a dongle plugged back in.
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A backlog of one pending connection.
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), 1) != 0)
        return 0;
    socklen_t length = sizeof addr;
    // Asks the kernel for the bound port; it differs from the requested one only when 0 was
    // requested.
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

// The terminal's master side, raw and non-blocking, and the slave held open; its path.
bool OpenTerminal(Fd& master, Fd& keeper, std::string& slavePath) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; grantpt and
    // unlockpt must both succeed before the slave can be opened.
    master.reset(::posix_openpt(O_RDWR | O_NOCTTY));
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        return false;
    const char* name = ::ptsname(master.get());
    if (!name)
        return false;
    slavePath = name;
    // Holding the slave open keeps the master from hanging up before the first client and
    // between clients. Raw mode: no echo by the terminal, no line editing, 8 bits.
    keeper.reset(::open(slavePath.c_str(), O_RDWR | O_NOCTTY));
    if (keeper.get() < 0)
        return false;
    termios tio{};
    if (::tcgetattr(keeper.get(), &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    if (::tcsetattr(keeper.get(), TCSANOW, &tio) != 0)
        return false;
    // With the master non-blocking, a read in the loop never waits, and a write into a full buffer
    // fails instead of blocking.
    const int flags = ::fcntl(master.get(), F_GETFL);
    return flags >= 0 && ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

// Parses the arguments, opens the terminal or the listener, and prints where to connect. It then
// loops until a stop signal: act on the signal flags, send due output, flush stale output, wait in
// ppoll for input or the next due byte, then feed what arrived to the device.
int main(int argc, char** argv) {
    Arguments args;
    if (!Parse(argc, argv, args)) {
        Usage(stderr);
        // Exit status 2 means a refused command line, 1 a runtime failure and 0 a normal stop.
        return 2;
    }
    if (args.help) {
        Usage(stdout);
        return 0;
    }
    // Parse does not check --loop against --replay, so --loop alone is refused here.
    if (args.loop && args.replay.empty()) {
        Usage(stderr);
        return 2;
    }
    // Built even without --replay, but read only when --replay is given.
    auto recording = std::make_shared<SessionRecording>();
    if (!args.replay.empty()) {
        // A recording that does not load ends the program before any terminal or socket is opened;
        // a warning is printed and the program goes on.
        if (!recording->Load(QString::fromLocal8Bit(args.replay.c_str()))) {
            std::fprintf(stderr, "kelvo-ecusim: %s\n", recording->ErrorText().toUtf8().constData());
            return 1;
        }
        if (!recording->Warning().isEmpty())
            std::fprintf(stderr, "kelvo-ecusim: %s: %s\n", args.replay.c_str(),
                         recording->Warning().toUtf8().constData());
    }

    // With TCP the terminal is never opened; without it the listener and the client stay empty.
    const bool tcp = !args.tcpHost.empty();
    Fd master;
    Fd keeper;
    Fd listener;
    Fd client;
    std::string slavePath;
    std::string address;
    if (tcp) {
        const int port = Listen(args.tcpHost, args.tcpPort, listener);
        if (port == 0)
            return Fail("listen");
        address = "tcp://" + args.tcpHost + ":" + std::to_string(port);
    } else {
        if (!OpenTerminal(master, keeper, slavePath))
            return Fail("pseudo-terminal");
        address = slavePath;
        // The link is made only once the terminal exists, and removed again after the loop.
        if (!args.link.empty() && !MakeLink(slavePath, args.link))
            return Fail("symlink");
    }

    // Signals are held off except while waiting, so a stop request is never missed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
        sigaddset(&stopSignals, signal);
    // Receives the mask that was in force before blocking. With the four signals taken out again,
    // ppoll runs under this mask, so they are delivered only inside ppoll, where they end the wait
    // with EINTR.
    sigset_t waitMask;
    ::sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction sa {};
    // The handlers are installed after the signals are blocked, so a signal that arrives before
    // the first wait stays pending until ppoll.
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) {
        sigdelset(&waitMask, signal);
        ::sigaction(signal, &sa, nullptr);
    }
    // A client that went away must not end the program.
    ::signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", address.c_str());
    std::fflush(stdout);

    SystemClock clock;
    // The controller is kept as ecu even when wrapped, because the fault, power-off and replay
    // answers are set on it; bytes flow through device.
    auto ecu = std::make_shared<EcuEmulator>(args.options);
    if (args.wrongKeyBytes)
        ecu->SetFault(EcuEmulator::Fault::WrongKeyBytes);
    std::shared_ptr<SimDevice> device = ecu;
    if (args.elm327) {
        Elm327Emulator::Options elm = args.elm;
        // The dongle follows the controller's --fast setting; it has no option of its own for
        // this.
        elm.realTime = args.options.realTime;
        device = std::make_shared<Elm327Emulator>(ecu, elm);
    }
    if (!args.replay.empty()) {
        // Still at the start until a tester opens the session.
        auto timeline = std::make_shared<ReplayTimeline>(clock, recording->DurationMs());
        timeline->SetLoop(args.loop);
        // The controller's answers come from the recording, through an answer source that shares
        // the timeline.
        ecu->SetAnswerSource(ReplayController::MakeStartingAnswerSource(
            std::make_shared<const RecordingAnswers>(recording), timeline));
    }
    // The last moment bytes went either way; on the terminal it drives the stale-output check.
    qint64 lastActivityUs = 0;
    int result = 0;
    // The client is closed and the device reset together, so whatever connects next starts with an
    // empty queue. After SIGUSR2 on the terminal, only the reset has an effect.
    auto dropClient = [&] {
        client.reset();
        device->Reset();
    };

    while (!g_stop) {
        qint64 now = clock.NowUs();
        // PowerOff takes the moment and the length in microseconds; for example, the default 10 s
        // becomes 10 000 000.
        if (g_ignitionOff) {
            g_ignitionOff = 0;
            ecu->PowerOff(now, qint64(args.ignitionOffS) * 1000000);
            std::fprintf(stderr, "kelvo-ecusim: ignition off for %lu s\n", args.ignitionOffS);
        }
        if (g_dropClient) {
            g_dropClient = 0;
            // The message appears only when there was a client; the device is reset either way.
            if (client.get() >= 0)
                std::fprintf(stderr, "kelvo-ecusim: client's socket closed\n");
            dropClient();
        }
        // Over TCP this is the client socket, or -1 with no client; otherwise it is the master.
        const int out = tcp ? client.get() : master.get();
        quint8 b = 0;
        qint64 at = 0;
        // With a pty there is no wire: the echo is in the emulator's output like the rest.
        // Over TCP the dongle's serial-to-network bridge sends a burst of bytes as one packet
        // once the burst is over, as such bridges do.
        const qint64 sendAtUs = tcp ? BurstEndUs(*device) : (device->PeekByte(0, b, at) ? at : -1);
        // Nothing leaves the queue while nobody is there to receive it. Once the first byte is due
        // (over TCP, the end of its burst), every byte due by now goes out in one write.
        if (out >= 0 && sendAtUs >= 0 && sendAtUs <= now) {
            QByteArray due;
            while (device->PeekByte(0, b, at) && at <= now) {
                due.append(char(b));
                device->PopByte();
            }
            // A full queue means nobody reads: the bytes are lost as on a real line.
            [[maybe_unused]] const ssize_t w =
                tcp ? ::send(out, due.constData(), size_t(due.size()), MSG_NOSIGNAL)
                    : ::write(out, due.constData(), size_t(due.size()));
            // This counts as activity even if the write failed.
            lastActivityUs = now;
        }

        // Only on the terminal: after more than kStaleOutputUs without activity, bytes written to
        // the master that nobody read are still waiting on the slave. They are flushed and the
        // device is reset.
        if (!tcp && now - lastActivityUs > kStaleOutputUs) {
            int unread = 0;
            if (::ioctl(keeper.get(), FIONREAD, &unread) == 0 && unread > 0) {
                ::tcflush(keeper.get(), TCIFLUSH);
                device->Reset();
            }
            // The idle clock restarts whether or not anything was flushed, so the check runs at
            // most once per kStaleOutputUs of idleness.
            lastActivityUs = now;
        }

        // Recomputed after sending: when the next byte is due, or over TCP when its burst ends; -1
        // with nothing queued.
        const qint64 nextUs = tcp ? BurstEndUs(*device) : (device->PeekByte(0, b, at) ? at : -1);
        // The wait lasts until that moment, or ends at once if it has passed; with nothing to send
        // or no receiver it lasts kIdlePollUs. For example, a byte due at now + 3000 µs gives a 3
        // ms timeout, and input ends the wait sooner.
        const qint64 waitUs =
            out >= 0 && nextUs >= 0 ? std::max<qint64>(nextUs - now, 0) : kIdlePollUs;
        const timespec timeout = ToTimespec(waitUs);
        // Over TCP the first entry is the listener and the second the client, and a client fd of
        // -1 makes ppoll skip it; with the terminal only the master is polled.
        pollfd fds[2] = {{tcp ? listener.get() : master.get(), POLLIN, 0},
                         {client.get(), POLLIN, 0}};
        // waitMask unblocks the four signals only during the wait, so the handler runs here and
        // the loop sees its flag on the next turn.
        const int r = ::ppoll(fds, tcp ? 2 : 1, &timeout, &waitMask);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            result = Fail("ppoll");
            break;
        }
        // A timeout goes back round the loop, where due output is sent.
        if (r == 0)
            continue;
        if (tcp && (fds[0].revents & POLLIN)) {
            const int incoming =
                ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // A second connection is accepted and closed at once, so its peer sees the connection
            // end.
            if (incoming >= 0 && client.get() >= 0) {
                ::close(incoming); // one client at a time, as a dongle takes
            } else if (incoming >= 0) {
                const int on = 1;
                ::setsockopt(incoming, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                client.reset(incoming);
                // A new client starts with a reset device.
                device->Reset();
            }
        }
        const pollfd& in = tcp ? fds[1] : fds[0];
        // POLLHUP and POLLERR also lead to a read, so the read can report the closed or failed
        // end.
        if (in.fd >= 0 && (in.revents & (POLLIN | POLLHUP | POLLERR))) {
            unsigned char buf[256];
            const ssize_t n = ::read(in.fd, buf, sizeof buf);
            // Every byte of one read gets the same arrival time, taken after the read.
            now = clock.NowUs();
            for (ssize_t i = 0; i < n; ++i)
                device->TesterByte(buf[i], now);
            // Any bytes count as activity. With none, a TCP client is dropped on a zero read or on
            // an error other than EAGAIN or EINTR, while the terminal only pauses 20 ms after a
            // hangup or error.
            if (n > 0) {
                lastActivityUs = now;
            } else if (tcp && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
                dropClient(); // the client closed its end
            } else if (!tcp && n <= 0 && (in.revents & (POLLHUP | POLLERR))) {
                // Not expected while the keeper holds the slave; do not spin if it happens.
                const timespec pause = ToTimespec(20000);
                ::nanosleep(&pause, nullptr);
            }
        }
    }

    // Reached on every exit from the loop. The link made at start is removed here, and the
    // descriptors close as the Fd objects go out of scope.
    if (!tcp && !args.link.empty())
        ::unlink(args.link.c_str());
    return result;
}
