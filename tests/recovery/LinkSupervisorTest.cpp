#include "app/AirLogBlock.h"
#include "support/AppFixture.h"
#include "support/ListText.h"

#include "common/Cp1251.h"
#include "link/widgets/LinkTestPage.h"
#include "logs/LogAirPage.h"
#include "logs/LogDKPage.h"
#include "pages/EngineParamPage.h"
#include "recovery/LinkSupervisor.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>

namespace {

using Phase = LinkSupervisor::Phase;

// The whole program on the emulated controller and a clock that moves only when the link
// waits or the test lets a second pass; a second is one main-timer tick with the polls the
// visible page's 1 ms timer would have run in it.
class LinkSupervisorTest : public AppFixture {
protected:
    void SetUp() override {
        StartWithEmulator();
        ASSERT_TRUE(Connect());
        ASSERT_EQ(Connection().Supervisor().GetPhase(), Phase::Watching);
    }

    void Second(const std::function<void()>& poll = {}, int polls = 3) {
        clock.Advance(1'000'000);
        Form().TimerMainTimer();
        SettleRecovery();
        if (poll)
            for (int i = 0; i < polls; ++i)
                poll();
    }
    void PollEngine() { Form().EngineParam()->TimerEngineParamTimer(); }
    void PollAir() { Form().LogAir()->TimerLogAirTimer(); }
    QString EngineValue(int row) {
        return Find<QTreeWidget>("LvEngineParam")->topLevelItem(row)->text(1);
    }
    QStringList RowsFrom(int first) { return LogRows().mid(first); }
    static int Count(const QStringList& rows, const QString& part) {
        return int(std::count_if(rows.begin(), rows.end(),
                                 [&part](const QString& r) { return r.contains(part); }));
    }
    QStringList FileLines(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly)
                   ? Cp1251::Decode(f.readAll()).split(QStringLiteral("\r\n"))
                   : QStringList();
    }
    int CompleteSamples() {
        QTreeWidget* table = Find<QTreeWidget>("LvLogAirDetail");
        int n = 0;
        for (int r = 0; r < table->topLevelItemCount(); ++r)
            n += !table->topLevelItem(r)->text(6).isEmpty();
        return n;
    }
};

TEST_F(LinkSupervisorTest, AdapterOutForAMinuteThenBackWhileTheAirFlowLogRecords) {
    const QString log = dir.filePath("air.log");
    prompts.files.push_back(log);
    Form().dxSideBarItemClick(100);
    Form().LogAir()->aFileAirLogExecute();
    PollAir();
    Form().LogAir()->aStartLogExecute();
    for (int i = 0; i < 3; ++i)
        PollAir();
    const int rowsBefore = LogRows().size();

    ecu->SetFault(EcuEmulator::Fault::Unplugged);
    for (int s = 0; s < 60; ++s)
        Second([this] { PollAir(); });
    const QStringList out = RowsFrom(rowsBefore);
    EXPECT_LE(out.size(), 3) << out.join('\n').toStdString();
    EXPECT_EQ(Count(out, "Adapter: Адаптер на порту Демо-ЭБУ (эмулятор) пропал."), 1);
    EXPECT_EQ(Connection().Supervisor().GetPhase(), Phase::AdapterLost);
    EXPECT_FALSE(Link().State().DiagSessionActive);
    EXPECT_EQ(Text("dxBarStatic1"), "Disconnected");
    // Disconnecting is how the user stops the watching, so it stays offered.
    EXPECT_TRUE(Find<QAction>("dxBarDisconnect")->isEnabled());
    EXPECT_TRUE(Find<QAction>("dxBarConnect")->isEnabled());

    // Everything sampled so far is on disk, in whole lines, the file still open.
    EXPECT_TRUE(Form().LogAir()->AirLogRecording);
    const QStringList onDisk = FileLines(log);
    ASSERT_GE(onDisk.size(), 4);
    EXPECT_EQ(onDisk.size() - 4, CompleteSamples());
    const int samplesWhileOut = CompleteSamples();

    ecu->SetFault(EcuEmulator::Fault::Unplugged, false);
    Second([this] { PollAir(); });
    EXPECT_EQ(Connection().Supervisor().GetPhase(), Phase::Watching);
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_EQ(CompleteSamples(), samplesWhileOut + 3);
    EXPECT_EQ(RowsFrom(rowsBefore).size(), out.size()) << "coming back adds no row";
    Second();
    EXPECT_NE(Text("dxBarStatic1"), "Disconnected");

    Form().LogAir()->aStopLogExecute();
    ExpectWholeAirLogBlock(FileLines(log), CompleteSamples());
}

TEST_F(LinkSupervisorTest, IgnitionOffForTenSecondsThenFreshValuesByThemselves) {
    Form().dxSideBarItemClick(30);
    Second([this] { PollEngine(); });
    const int rowsBefore = LogRows().size();

    const qint64 offUs = 10'000'000;
    const qint64 backAt = clock.NowUs() + offUs;
    ecu->PowerOff(clock.NowUs(), offUs);
    for (int i = 0; i < kMissesForLoss; ++i)
        PollEngine();
    SettleRecovery(); // the TesterPresent that confirms the silence
    EXPECT_EQ(Connection().Supervisor().GetPhase(), Phase::ControllerLost);
    EXPECT_FALSE(Link().State().DiagSessionActive);
    const QStringList atLoss = RowsFrom(rowsBefore);
    EXPECT_EQ(Count(atLoss, "Controller: Контроллер не ответил на 3 запроса подряд"), 1);

    // The engine reads something new once it is back, so a fresh value is told from an old one.
    QByteArray fresh = ecu->EngineRecord(0);
    fresh[12] = char(200); // 8000 об/мин
    ecu->SetEngineRecordOverride(fresh);
    int seconds = 0;
    while (clock.NowUs() < backAt && seconds++ < 30)
        Second([this] { PollEngine(); });
    // The pages stop polling and every failed try adds at most one row, here only the first.
    const QStringList whileOff = RowsFrom(rowsBefore + atLoss.size());
    EXPECT_LE(whileOff.size(), 1) << whileOff.join('\n').toStdString();

    const qint64 backUs = std::max(clock.NowUs(), backAt);
    while (EngineValue(4) != "8000 об/мин" && clock.NowUs() - backUs < 10'000'000)
        Second([this] { PollEngine(); });
    EXPECT_EQ(EngineValue(4), "8000 об/мин");
    EXPECT_LE(clock.NowUs() - backUs, 5'000'000);
    EXPECT_TRUE(ecu->SessionOpen());
    EXPECT_EQ(Connection().Supervisor().GetPhase(), Phase::Watching);
}

TEST_F(LinkSupervisorTest, RefusalsForWantOfASessionEndItAndANewOneIsOpened) {
    Form().dxSideBarItemClick(30);
    PollEngine();
    const int rowsBefore = LogRows().size();
    ecu->DropSession(); // still in communication, but answers the record with 7F 21 22
    for (int i = 0; i < 5; ++i)
        PollEngine();
    const QStringList rows = RowsFrom(rowsBefore);
    EXPECT_EQ(Count(rows, "Controller: Контроллер отвечает отказом на запросы, на которые "
                          "отвечал: сессия закрыта"),
              1);
    EXPECT_EQ(Count(rows, "Пустой ответ на запрос параметров двигателя"), kMissesForLoss);
    for (int s = 0; s < 3 && !Link().State().DiagSessionActive; ++s)
        Second();
    EXPECT_TRUE(Link().State().DiagSessionActive);
    PollEngine();
    EXPECT_FALSE(EngineValue(4).isEmpty());
}

TEST_F(LinkSupervisorTest, NegativeAnswersOfOtherKindsDoNotEndTheSession) {
    Form().dxSideBarItemClick(30);
    ecu->RejectRequest(QByteArray::fromHex("2101")); // 7F 21 12: not supported
    for (int i = 0; i < 10; ++i)
        PollEngine();
    EXPECT_EQ(Connection().Supervisor().GetPhase(), Phase::Watching);
    EXPECT_TRUE(Link().State().DiagSessionActive);
}

// The user's own acts: disconnecting stops the watching, connecting by hand works at any
// time, and closing the port on the test page is no loss.
TEST_F(LinkSupervisorTest, DisconnectingStopsTheWatching) {
    ecu->SetFault(EcuEmulator::Fault::Unplugged);
    PollEngine();
    Form().dxSideBarItemClick(30);
    Second([this] { PollEngine(); });
    ASSERT_EQ(Connection().Supervisor().GetPhase(), Phase::AdapterLost);
    Form().findChild<QAction*>("dxBarDisconnect")->trigger();
    EXPECT_EQ(Connection().Supervisor().GetPhase(), Phase::Idle);
    const int rows = LogRows().size();
    ecu->SetFault(EcuEmulator::Fault::Unplugged, false);
    for (int s = 0; s < 5; ++s)
        Second();
    EXPECT_FALSE(Link().Port().Connected());
    EXPECT_FALSE(Link().State().DiagSessionActive);
    EXPECT_EQ(LogRows().size(), rows);
    EXPECT_FALSE(Find<QAction>("dxBarDisconnect")->isEnabled());
}

TEST_F(LinkSupervisorTest, ConnectingByHandWhileTheControllerIsAway) {
    Form().dxSideBarItemClick(30);
    ecu->SetFault(EcuEmulator::Fault::SilentController);
    for (int i = 0; i < kMissesForLoss; ++i)
        PollEngine();
    SettleRecovery();
    ASSERT_EQ(Connection().Supervisor().GetPhase(), Phase::ControllerLost);
    ecu->SetFault(EcuEmulator::Fault::SilentController, false);
    Form().dxBarConnectClick();
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_EQ(Connection().Supervisor().GetPhase(), Phase::Watching);
}

TEST_F(LinkSupervisorTest, ClosingThePortOnTheTestPageIsNoLoss) {
    Form().dxSideBarItemClick(60);
    const int rows = LogRows().size();
    Find<QPushButton>("Button11")->click(); // Close Port
    for (int s = 0; s < 5; ++s)
        Second();
    EXPECT_EQ(Connection().Supervisor().GetPhase(), Phase::Idle);
    EXPECT_FALSE(Link().Port().Connected());
    EXPECT_EQ(LogRows().size(), rows);
}

// What ends a session and what does not: a refusal is an answer, and counts against the
// controller only for a request this session saw answered; silence counts only once the
// TesterPresent sent to confirm it goes unanswered too.
TEST_F(LinkSupervisorTest, RefusalsAndSilencesEndASessionOnlyWhenTheControllerIsGone) {
    const struct {
        const char* name;
        int page; // the side-bar item polled
        std::function<void(EcuEmulator&)> then;
        bool lost;
        const char* row; // the Controller row when lost
    } cases[] = {
        {"memory reads refused from the start (7F 23 22)", 120,
         [](EcuEmulator& e) { e.RejectRequest(QByteArray::fromHex("23"), 0x22); }, false, ""},
        {"the engine record refused after being answered (7F 21 22)", 30,
         [](EcuEmulator& e) { e.DropSession(); }, true,
         "Controller: Контроллер отвечает отказом на запросы, на которые отвечал"},
        {"the engine record unheard, the TesterPresent answered", 30,
         [](EcuEmulator& e) { e.SilenceRequest(QByteArray::fromHex("2101")); }, false, ""},
        {"nothing heard at all (ignition off)", 30,
         [this](EcuEmulator& e) { e.PowerOff(clock.NowUs(), 60'000'000); }, true,
         "Controller: Контроллер не ответил на 3 запроса подряд и на проверочный TesterPresent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
        Restart();
        ASSERT_TRUE(Connect());
        Form().dxSideBarItemClick(c.page);
        Second(); // the page's timer runs; a first poll goes through as the controller is
        auto poll = [this, page = c.page] {
            if (page == 120)
                Form().LogDK()->TimerLogDKTimer();
            else
                PollEngine();
        };
        poll();
        const int rowsBefore = LogRows().size();
        c.then(*ecu);
        for (int i = 0; i < 10; ++i) {
            poll();
            SettleRecovery();
        }
        const QStringList rows = RowsFrom(rowsBefore);
        EXPECT_EQ(Connection().Supervisor().GetPhase() == Phase::ControllerLost, c.lost)
            << rows.join('\n').toStdString();
        EXPECT_EQ(Link().State().DiagSessionActive, !c.lost);
        EXPECT_EQ(Count(rows, "Controller: "), c.lost ? 1 : 0) << rows.join('\n').toStdString();
        if (c.lost) {
            EXPECT_EQ(Count(rows, c.row), 1) << rows.join('\n').toStdString();
        }
    }
}

} // namespace
