#include "async/RunTask.h"
#include "support/FakePort.h"
#include "support/RecordingLog.h"
#include "support/TapLine.h"

#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "recovery/LinkConnection.h"
#include "recovery/LinkSupervisor.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <gtest/gtest.h>

namespace {

// The link and its connection with no window at all: what the headless logger runs on.
class LinkConnectionTest : public ::testing::Test {
protected:
    LinkConnectionTest() {
        link.SetSessionLog(&log);
        connection.SetProbeHook([this](bool on) { probes << on; });
        UseDemoPort();
    }
    void UseDemoPort() {
        ConnectionSettings s;
        s.SetPortText(kDemoPortName);
        link.ApplySettings(s);
    }
    int Sent(const char* hex) { return tap->written.count(Hex(hex)); }

    ManualClock clock;
    std::shared_ptr<EcuEmulator> ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
    std::shared_ptr<Tap> tap = std::make_shared<Tap>();
    RecordingLog log;
    DiagnosticLink link{
        clock,
        Tapped([this](const QString&) { return std::make_unique<SimPortBackend>(ecu, clock); },
               tap)};
    LinkConnection connection{link};
    QList<bool> probes;
};

TEST_F(LinkConnectionTest, ConnectsProbesWatchesAndClosesTheSession) {
    EXPECT_EQ(Await(connection.Connect()), LinkConnection::Outcome::Connected);
    EXPECT_TRUE(connection.SessionUp());
    EXPECT_EQ(probes, (QList<bool>{false, true}));
    EXPECT_EQ(connection.Supervisor().GetPhase(), LinkSupervisor::Phase::Watching);

    // The keep-alive goes only while no page polls.
    const int before = Sent("8210F13E01C2");
    Await(connection.Tick(false));
    EXPECT_EQ(Sent("8210F13E01C2"), before);
    Await(connection.Tick(true));
    EXPECT_EQ(Sent("8210F13E01C2"), before + 1);

    Await(connection.Close());
    EXPECT_FALSE(link.Port().Connected());
    EXPECT_FALSE(link.State().DiagSessionActive);
    EXPECT_EQ(Sent("8110F120A2"), 1) << "StopDiagnosticSession";
    EXPECT_EQ(connection.Supervisor().GetPhase(), LinkSupervisor::Phase::Idle);
    // Closed for good: a later connection gets no turn.
    EXPECT_EQ(Await(connection.Connect()), LinkConnection::Outcome::Cancelled);
}

TEST_F(LinkConnectionTest, AFailureNamesThePortAndACancelIsNoFailure) {
    ecu->SetFault(EcuEmulator::Fault::SilentController);
    EXPECT_EQ(Await(connection.Connect()), LinkConnection::Outcome::Failed);
    EXPECT_FALSE(link.Port().Connected());
    EXPECT_EQ(connection.ConnectFailureText(),
              "Ошибка установки связи с контроллером. Проверьте адаптер, его подключение и "
              "отсутствие программ, работающих с портом " +
                  kDemoPortName + ".");

    // Given up once the first try has gone out: no box is owed, and the port is closed.
    tap->afterWrite = [this] {
        if (link.Session().Connecting())
            connection.CancelConnect();
    };
    EXPECT_EQ(Await(connection.Connect()), LinkConnection::Outcome::Cancelled);
    EXPECT_FALSE(link.Port().Connected());
}

TEST_F(LinkConnectionTest, TheAdapterCheckSaysWhatItFound) {
    const LinkConnection::AdapterCheckResult found = Await(connection.AdapterCheck());
    EXPECT_EQ(found.found, 1);
    EXPECT_EQ(found.message, "Адаптер обнаружен.");
    ecu->SetFault(EcuEmulator::Fault::Unplugged);
    const LinkConnection::AdapterCheckResult missing = Await(connection.AdapterCheck());
    EXPECT_EQ(missing.found, 0);
    EXPECT_TRUE(missing.message.startsWith("Ошибка при обнаружении адаптера.\n"))
        << missing.message.toStdString();
}

// The settings are a value the link keeps: the interval and the speed byte follow it at once,
// its port and adapter go onto the port only while the port is closed.
TEST(DiagnosticLinkSettings, ApplyingAValuePutsItsPortSpeedAndAdapterInPlace) {
    struct FakeAdapter : AdapterProtocol {
        Task<Reply> Exchange(QByteArray) override { co_return Reply(); }
        Task<bool> Start() override { co_return true; }
        Task<bool> Check() override { co_return true; }
    };
    ManualClock clock;
    DiagnosticLink link(
        clock, [](const QString&) { return std::unique_ptr<PortBackend>(); },
        [](KwpTransport&) { return std::make_unique<FakeAdapter>(); });
    const struct {
        int port;
        QString path;
        int adapter;
        QString name;
        int baud;
    } cases[] = {
        {2, "", ConnectionSettings::kKLine, "\\\\.\\COM3", 10400},
        {-1, "/dev/ttyUSB0", ConnectionSettings::kElm327, "/dev/ttyUSB0", 115200},
        // No entry and nothing typed: the port keeps its name.
        {-1, "", ConnectionSettings::kKLine, "/dev/ttyUSB0", 10400},
        // A saved index past the list still names its COM port.
        {7, "", ConnectionSettings::kKLine, "\\\\.\\COM8", 10400},
    };
    for (const auto& c : cases) {
        ConnectionSettings s;
        s.port = c.port;
        s.portPath = c.path;
        s.adapterType = c.adapter;
        s.elmSpeed = 115200;
        link.ApplySettings(s);
        EXPECT_EQ(link.Port().PortName(), c.name) << c.port;
        EXPECT_EQ(link.Port().BaudRateValue(), c.baud) << c.port;
        EXPECT_EQ(link.Adapter() != nullptr, c.adapter == ConnectionSettings::kElm327) << c.port;
    }

    ConnectionSettings s;
    s.queryTimeOut = 5000; // more than the dialog's field holds
    s.dataSpeed = 1;
    link.SetSettings(s);
    EXPECT_EQ(link.Transport().IntervalMs(), 1000);
    EXPECT_EQ(KwpSession::SpeedByte(link.Settings().SpeedText()), 0x26);
    EXPECT_EQ(link.Port().PortName(), "\\\\.\\COM8") << "kept, not applied";
    s.queryTimeOut = 20;
    link.SetSettings(s);
    EXPECT_EQ(link.Transport().IntervalMs(), 100);
}

} // namespace
