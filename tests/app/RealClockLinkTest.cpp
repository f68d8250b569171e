#include "support/RealClockApp.h"

#include "recovery/LinkSupervisor.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

namespace {

class RealClockLinkTest : public RealClockApp {
protected:
    int CountOf(const QString& request) const { return int(tap->Requests().count(request)); }
    // Waits until the engine page has polled a few times.
    void PollEnginePage() {
        Form().dxSideBarItemClick(30);
        const int before = CountOf("21 01");
        ASSERT_TRUE(RunUntil([&] { return CountOf("21 01") >= before + 2; }, 5000))
            << "the engine page does not poll";
    }
};

// The window is closed just as the link's turn passes from a poll to a read waiting behind
// it: the read finds the program closing and passes the turn on, and closing goes through to
// its end (stop services, sets saved, window gone) instead of waiting for ever.
TEST_F(RealClockLinkTest, ClosingWhileTheTurnIsHandedOverGoesThrough) {
    Start();
    ASSERT_TRUE(Connect());
    ASSERT_NO_FATAL_FAILURE(PollEnginePage());
    bool done = false;
    watcher.then = [&](const ExchangeRecord& e) {
        if (done || e.request != QByteArray::fromHex("2101"))
            return;
        done = true;
        // The poll's exchange is over but its turn not yet given up: the fault-code page's
        // read waits for it, and the close request comes before the read's turn does.
        Form().dxSideBarItemClick(40);
        QMetaObject::invokeMethod(
            &Form(), [this] { Form().close(); }, Qt::QueuedConnection);
    };
    ASSERT_TRUE(RunUntil([this] { return !Form().isVisible(); }, 5000))
        << "closing waited for a turn nobody passed on";
    const QStringList sent = tap->Requests();
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"20", "82"})) << "the session is stopped";
    EXPECT_EQ(CountOf("18 00 00 00"), 0) << "the read behind the poll never ran";
    EXPECT_FALSE(Link().Port().Connected());
    EXPECT_TRUE(QFile::exists(dir.filePath("tlvpmdata.bin"))) << "the sets are saved";
}

// "Отмена" pressed when the session has just come up, or while the connection probes the
// record's layout: the session is stopped as a disconnection stops it, nothing is left
// polling a closed port, and the window goes on as before the connection.
TEST_F(RealClockLinkTest, CancellingAConnectionThatSucceededStopsItsSession) {
    const struct {
        const char* when;
        const char* trigger; // the exchange whose end gives up
        int afterMs;         // how long after it
        QStringList sent;
    } cases[] = {
        {"the session start answered", "10 81 0a", 0, {"81", "10 81 0a", "3e 01", "20", "82"}},
        {"during the probe", "3e 01", 50, {"81", "10 81 0a", "3e 01", "21 01", "20", "82"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        Start();
        tap->written.clear();
        bool given = false;
        watcher.then = [&](const ExchangeRecord& e) {
            if (given || QString::fromLatin1(e.request.toHex(' ')) != c.trigger)
                return;
            given = true;
            QTimer::singleShot(c.afterMs, &Form(), [this] { Form().CancelConnect(); });
        };
        EXPECT_FALSE(Connect());
        EXPECT_EQ(tap->Requests(), c.sent);
        EXPECT_FALSE(Link().State().DiagSessionActive);
        EXPECT_FALSE(Link().Port().Connected());
        EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
        EXPECT_TRUE(Form().findChild<QTimer*>("TimerMain")->isActive());

        const int rows = int(LogRows().size());
        RunFor(1500);
        EXPECT_EQ(tap->Requests(), c.sent) << "nothing goes out afterwards";
        EXPECT_EQ(LogRows().size(), rows) << LogRows().join('\n').toStdString();
        watcher.then = nullptr;
        Link().Transport().RemoveObserver(&watcher);
        app.reset();
    }
}

// The fault-code page's read waits behind a poll. A user who stays on the page gets it after
// the poll, never mixed with it; a user who has moved on meanwhile is not pulled back, and no
// read goes out for a page nobody looks at.
TEST_F(RealClockLinkTest, AReadQueuedBehindAPollFollowsTheUsersChoice) {
    for (const bool movesOn : {false, true}) {
        SCOPED_TRACE(movesOn ? "moves on" : "stays");
        tap->written.clear();
        Start();
        ASSERT_TRUE(Connect());
        ASSERT_NO_FATAL_FAILURE(PollEnginePage());
        bool clicked = false;
        watcher.then = [&](const ExchangeRecord& e) {
            if (clicked || e.request != QByteArray::fromHex("2101"))
                return;
            clicked = true;
            Form().dxSideBarItemClick(40);
            if (movesOn)
                Form().dxSideBarItemClick(30);
        };
        ASSERT_TRUE(RunUntil([&] { return clicked; }, 5000));
        RunFor(1000);
        if (movesOn) {
            EXPECT_EQ(VisiblePages(), QStringList{"PanelDEngineParam"});
            EXPECT_EQ(CountOf("18 00 00 00"), 0);
        } else {
            EXPECT_EQ(VisiblePages(), QStringList{"PanelDCheckEngine"});
            const QStringList sent = tap->Requests();
            const qsizetype read = sent.indexOf("18 00 00 00");
            ASSERT_GE(read, 1);
            EXPECT_EQ(sent.at(read - 1), "21 01") << "the read follows the poll";
            EXPECT_EQ(sent.value(read + 1), "21 01") << "and reads the current errors";
            EXPECT_GT(Form().findChild<QTreeWidget*>("LvCheckEngine")->topLevelItemCount(), 2);
        }
        watcher.then = nullptr;
        Link().Transport().RemoveObserver(&watcher);
        app.reset();
    }
}

// Main-timer ticks that fell while the connection was retrying are not made up for when it is
// through: the first keep-alive comes a full period after the probe, as on a connection that
// held the window.
TEST_F(RealClockLinkTest, TheFirstKeepAliveComesAFullPeriodAfterTheProbe) {
    Start();
    // The controller is silent for the first attempts, so main-timer ticks fall meanwhile.
    ecu->SetFault(EcuEmulator::Fault::SilentController);
    QTimer::singleShot(1300,
                       [this] { ecu->SetFault(EcuEmulator::Fault::SilentController, false); });
    ASSERT_TRUE(Connect());
    auto firstAfter = [this](const char* request, qint64 afterUs) -> const Seen* {
        for (const Seen& s : watcher.seen)
            if (s.request == QLatin1String(request) && s.sentUs > afterUs)
                return &s;
        return nullptr;
    };
    const Seen* probe = firstAfter("21 01", -1);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(RunUntil([&] { return firstAfter("3e 01", probe->sentUs) != nullptr; }, 5000))
        << "no keep-alive came";
    const qint64 gapMs = (firstAfter("3e 01", probe->sentUs)->sentUs - probe->sentUs) / 1000;
    EXPECT_GE(gapMs, 1000);
    EXPECT_LE(gapMs, 1600);
}

// A controller that refuses memory reads (7F 23 22) while its session is open keeps the session:
// the lambda page's refusals are answers, not a lost controller.
TEST_F(RealClockLinkTest, AControllerThatRefusesMemoryReadsKeepsItsSession) {
    Start();
    ecu->RejectRequest(QByteArray::fromHex("23"), 0x22);
    ASSERT_TRUE(Connect());
    const int starts = CountOf("81");
    Form().dxSideBarItemClick(120);
    ASSERT_TRUE(RunUntil([this] { return CountOf("23 00 fd 00 40") >= 1; }, 5000))
        << "the lambda page does not poll";
    RunFor(3000);
    EXPECT_GE(tap->Requests().filter(QRegularExpression("^23 00 fd")).size(), 6);
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_EQ(CountOf("81"), starts) << "no new StartCommunication";
    EXPECT_EQ(LogRows().filter("Controller:").size(), 0) << LogRows().join('\n').toStdString();
    EXPECT_NE(Form().findChild<QLabel*>("dxBarStatic1")->text(), "Disconnected");
}

// The ignition goes off for 2 s: the session ends, and comes back by itself with fresh values.
TEST_F(RealClockLinkTest, TheIgnitionCycledComesBackByItself) {
    Start();
    ASSERT_TRUE(Connect());
    ASSERT_NO_FATAL_FAILURE(PollEnginePage());
    ecu->PowerOff(clock.NowUs(), 2'000'000);
    ASSERT_TRUE(RunUntil([this] { return !Link().State().DiagSessionActive; }, 3000))
        << "the silence was not taken for a lost controller";
    ASSERT_TRUE(RunUntil([this] { return Link().State().DiagSessionActive; }, 8000))
        << "the session did not come back within 6 s of the ignition";
    const int polls = CountOf("21 01");
    ASSERT_TRUE(RunUntil([&] { return CountOf("21 01") >= polls + 2; }, 3000))
        << "the engine page does not poll again";
}

// How often a reconnection is tried: with the controller silent, a try every 2 s (a
// StartCommunication each); with the adapter out, one short open each main-timer tick.
TEST_F(RealClockLinkTest, ReconnectionsAreTriedEveryTwoSecondsAndOpensEverySecond) {
    int opens = 0;
    Start();
    ASSERT_TRUE(Connect());
    Link().Port().SetBackendFactory([this, &opens](const QString&) -> std::unique_ptr<PortBackend> {
        ++opens;
        return std::make_unique<TapLine>(std::make_unique<SimPortBackend>(ecu, clock), tap);
    });
    ASSERT_NO_FATAL_FAILURE(PollEnginePage());
    ecu->SetFault(EcuEmulator::Fault::SilentController);
    ASSERT_TRUE(RunUntil([this] { return !Link().State().DiagSessionActive; }, 3000));
    const int starts = CountOf("81");
    RunFor(10'000);
    EXPECT_NEAR(CountOf("81") - starts, 5, 1);

    ecu->SetFault(EcuEmulator::Fault::SilentController, false);
    ecu->SetFault(EcuEmulator::Fault::Unplugged);
    ASSERT_TRUE(RunUntil(
        [this] {
            return Connection().Supervisor().GetPhase() == LinkSupervisor::Phase::AdapterLost;
        },
        5000));
    const int opensBefore = opens;
    RunFor(5000);
    EXPECT_NEAR(opens - opensBefore, 5, 1);
}

} // namespace
