#include "async/RunTask.h"

#include "link/lines/TcpLine.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(TcpLine, AddressesAreTcpHostAndPort) {
    const struct {
        const char* name;
        bool address;
        bool wellFormed;
        const char* host;
        quint16 port;
    } cases[] = {
        {"tcp://192.168.0.10:35000", true, true, "192.168.0.10", 35000},
        {"tcp://obd.local:23", true, true, "obd.local", 23},
        {"TCP://[fe80::1]:35000", true, true, "fe80::1", 35000},
        {"  tcp://127.0.0.1:1  ", true, true, "127.0.0.1", 1},
        {"tcp://192.168.0.10", true, false, "", 0},
        {"tcp://:35000", true, false, "", 0},
        {"tcp://host:0", true, false, "", 0},
        {"tcp://host:65536", true, false, "", 0},
        {"tcp://host:port", true, false, "", 0},
        {"tcp://a/b:1", true, false, "", 0},
        {"/dev/rfcomm0", false, false, "", 0},
        {"COM1", false, false, "", 0},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(TcpLine::IsAddress(name), c.address) << c.name;
        QString host;
        quint16 port = 0;
        EXPECT_EQ(TcpLine::ParseAddress(name, &host, &port), c.wellFormed) << c.name;
        if (c.wellFormed) {
            EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.name;
            EXPECT_EQ(port, c.port) << c.name;
        }
    }
    TcpLine bad(QStringLiteral("tcp://192.168.0.10"));
    EXPECT_FALSE(bad.Open(38400));
    EXPECT_EQ(bad.Failure().kind, PortFailure::Kind::NotFound);
    EXPECT_FALSE(bad.Lost());
}

// One wait on the line, to its end on the real event loop.
struct Waited {
    QByteArray got;
    bool done = false;
    qint64 ms = 0;
};
Waited ReadUntil(TcpLine& line, char terminator, int timeoutMs) {
    auto w = std::make_shared<Waited>();
    QElapsedTimer t;
    t.start();
    const std::optional<QByteArray> now =
        line.ReadUntilAsync(terminator, 4096, timeoutMs, [w](QByteArray got) {
            w->got = std::move(got);
            w->done = true;
        });
    if (now) {
        w->got = *now;
        w->done = true;
    }
    EXPECT_TRUE(RunEventsUntil([w] { return w->done; }, timeoutMs + 5000))
        << "the wait did not end within its time-out and 5 s";
    w->ms = t.elapsed();
    return *w;
}

// A Wi-Fi dongle on the loopback address: what is written while the connection is being made
// goes out once it is up, and a wait for the prompt spans the connection.
TEST(TcpLine, TalksToADongleOnTheLoopback) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    TcpLine line(name);
    ASSERT_TRUE(line.Open(38400));
    EXPECT_TRUE(line.IsOpen());
    for (char c : QByteArray("ATI\r"))
        EXPECT_TRUE(line.WriteByte(quint8(c)));

    QTcpSocket* dongle = nullptr;
    ASSERT_TRUE(RunEventsUntil([&] { return (dongle = server.nextPendingConnection()); }, 5000))
        << "no connection came";
    ASSERT_TRUE(RunEventsUntil([&] { return dongle->bytesAvailable() >= 4; }, 5000))
        << "the command written while connecting did not come";
    EXPECT_EQ(dongle->readAll(), "ATI\r");
    EXPECT_TRUE(line.Connected());

    dongle->write("ELM327 v1.5\r\r>OK\r\r>");
    EXPECT_EQ(ReadUntil(line, '>', 1000).got, "ELM327 v1.5\r\r>");
    EXPECT_EQ(ReadUntil(line, '>', 1000).got, "OK\r\r>") << "what came after stays for the next";

    // Nothing comes: the wait ends after its time-out, and the line is not lost.
    const Waited quiet = ReadUntil(line, '>', 80);
    EXPECT_TRUE(quiet.got.isEmpty());
    EXPECT_GE(quiet.ms, 75);
    EXPECT_FALSE(line.Lost());

    // Half an answer, then the dongle closes its socket: the wait ends with the half, and the
    // line is lost as a pulled adapter's is.
    dongle->write("41 0");
    dongle->flush();
    QTimer::singleShot(100, dongle, [dongle] { dongle->close(); });
    const Waited broken = ReadUntil(line, '>', 3000);
    EXPECT_EQ(broken.got, "41 0");
    EXPECT_LT(broken.ms, 2000) << "the close ended the wait, not its time-out";
    EXPECT_TRUE(line.Lost());
    EXPECT_FALSE(line.IsOpen());
    EXPECT_EQ(line.Failure().kind, PortFailure::Kind::Lost);
    EXPECT_EQ(PortFailureText(line.Failure()),
              "Адаптер на порту " + name + " пропал (" + line.Failure().systemText + ").");
    EXPECT_FALSE(line.Failure().systemText.isEmpty());
    EXPECT_FALSE(line.WriteByte('A'));
}

// Nobody listens (the dongle is off, or the computer is not on its network): opening does not
// wait, the first wait ends at once with nothing, and the line counts as lost so that whoever
// watches it tries again; the reason is the system's.
TEST(TcpLine, NobodyListening) {
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    TcpLine line(name);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(line.Open(38400));
    EXPECT_LT(t.elapsed(), 100) << "opening must not wait for the network";
    const Waited w = ReadUntil(line, '>', 3000);
    EXPECT_TRUE(w.got.isEmpty());
    EXPECT_LT(w.ms, 2000);
    EXPECT_TRUE(line.Lost());
    EXPECT_EQ(line.Failure().kind, PortFailure::Kind::Other);
    EXPECT_EQ(PortFailureText(line.Failure()),
              "Не удалось открыть порт " + name + " (" + line.Failure().systemText + ").");
}

} // namespace
