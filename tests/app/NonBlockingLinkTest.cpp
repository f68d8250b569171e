#include "async/RunTask.h"
#include "support/AppFixture.h"
#include "support/ListText.h"
#include "support/TapLine.h"

#include "app/ConnectProgress.h"
#include "link/protocol/KwpTransport.h"
#include "logs/LogAirPage.h"
#include "pages/EngineParamPage.h"
#include "pages/InfoEcuPage.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <deque>
#include <memory>

namespace {

class NonBlockingLinkTest : public AppFixture {
protected:
    void SetUp() override {
        StartWithEmulator();
        Link().Port().SetBackendFactory(Tapped(EmulatorFactory(), gate));
        ASSERT_TRUE(Connect());
        gate->written.clear();
    }
    QString Rpm() { return Find<QTreeWidget>("LvEngineParam")->topLevelItem(4)->text(1); }

    std::shared_ptr<Tap> gate = std::make_shared<Tap>();
};

// While the controller's answer is awaited the window goes on; the exchange counts as under
// way; the page keeps what it showed; no second exchange starts and the main timer's tick
// waits for the end of this one.
TEST_F(NonBlockingLinkTest, AnExchangeUnderWayHoldsNothingButTheLink) {
    Form().dxSideBarItemClick(30);
    Form().TimerMainTimer();
    Form().EngineParam()->TimerEngineParamTimer();
    const QString before = Rpm();
    ASSERT_FALSE(before.isEmpty());
    // The controller reads something new; its answer goes out as the request arrives.
    QByteArray record = ecu->EngineRecord(0);
    record[12] = char(50); // 2000 об/мин
    ecu->SetEngineRecordOverride(record);

    gate->written.clear();
    gate->Hold();
    Form().EngineParam()->TimerEngineParamTimer();
    EXPECT_TRUE(Link().State().QueryBusy);
    EXPECT_TRUE(Link().Transport().TurnHeld());
    EXPECT_EQ(Rpm(), before) << "the rows stay until the answer is in";
    Form().EngineParam()->TimerEngineParamTimer(); // another tick of the page's timer
    Form().TimerMainTimer();                       // the main timer's tick
    QCoreApplication::processEvents();
    EXPECT_EQ(gate->Requests(), QStringList{"21 01"});

    gate->Open();
    ASSERT_TRUE(RunEventsUntil([this] { return !Link().Transport().TurnHeld(); }, 5000))
        << "the exchange never ended";
    EXPECT_FALSE(Link().State().QueryBusy);
    EXPECT_EQ(Rpm(), "2000 об/мин");
    // The page polls on once its exchange is over; nothing else slipped in (the main timer's
    // put-off tick sees a polling timer and sends no keep-alive).
    const QStringList sent = gate->Requests();
    EXPECT_EQ(sent.count("21 01"), sent.size()) << sent.join(", ").toStdString();
}

// A page chosen during an exchange shows at once; what it reads, and a disconnection asked
// for meanwhile, follow the exchange in the order they were asked, never mixed with it.
TEST_F(NonBlockingLinkTest, CommandsGivenDuringAnExchangeFollowItInOrder) {
    Form().dxSideBarItemClick(30);
    Form().TimerMainTimer();
    gate->written.clear();
    gate->Hold();
    Form().EngineParam()->TimerEngineParamTimer();

    Form().dxSideBarItemClick(10);
    EXPECT_EQ(VisiblePages(), QStringList{"PanelDINFO"});
    Find<QAction>("dxBarDisconnect")->trigger();
    EXPECT_EQ(gate->Requests(), QStringList{"21 01"});
    EXPECT_TRUE(Link().Port().Connected());

    gate->Open();
    ASSERT_TRUE(RunEventsUntil([this] { return !Link().Port().Connected(); }, 5000))
        << "the disconnection never came";
    QStringList expected{"21 01"};
    for (const char* id : {"90", "91", "92", "94", "97", "98", "99", "9a"})
        expected << QStringLiteral("1a ") + id;
    for (const char* id : {"a0", "a1", "a2", "a3"})
        expected << QStringLiteral("21 ") + id;
    expected << "21 01"
             << "20"
             << "82";
    EXPECT_EQ(gate->Requests(), expected);
    EXPECT_FALSE(Find<QTreeWidget>("LvIdent")->topLevelItem(0)->text(1).isEmpty());
}

// Closing the window during an exchange lets it end, then disconnects and saves, then goes.
TEST_F(NonBlockingLinkTest, ClosingDuringAnExchangeWaitsForItThenDisconnects) {
    Form().dxSideBarItemClick(30);
    Form().TimerMainTimer();
    gate->written.clear();
    gate->Hold();
    Form().EngineParam()->TimerEngineParamTimer();
    Form().close();
    EXPECT_TRUE(Form().isVisible()) << "the window waits for the exchange";
    EXPECT_EQ(gate->Requests(), QStringList{"21 01"});

    gate->Open();
    ASSERT_TRUE(RunEventsUntil([this] { return !Form().isVisible(); }, 5000))
        << "the window never closed";
    EXPECT_EQ(gate->Requests(), (QStringList{"21 01", "20", "82"}));
    EXPECT_FALSE(Link().Port().Connected());
    EXPECT_TRUE(QFile::exists(dir.filePath("tlvpmdata.bin")));
}

// A connection under way says so in the status bar and can be given up: it ends after the
// exchange in progress, closes the port and shows no error.
TEST_F(NonBlockingLinkTest, AConnectionUnderWayShowsAndCanBeCancelled) {
    Form().dxBarDisconnectClick();
    Form().TimerMainTimer();
    ASSERT_FALSE(Link().Port().Connected());
    ecu->SetFault(EcuEmulator::Fault::SilentController);
    auto* progress = Find<ConnectProgress>("ConnectProgress");
    EXPECT_FALSE(progress->isVisible());

    gate->written.clear();
    gate->Hold();
    Find<QAction>("dxBarConnect")->trigger();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->Text().startsWith("Установка связи с контроллером…"));
    EXPECT_FALSE(Find<QAction>("dxBarConnect")->isEnabled()) << "one connection at a time";

    Find<QPushButton>("ConnectCancel")->click();
    gate->Open();
    ASSERT_TRUE(RunEventsUntil([progress] { return !progress->isVisible(); }, 5000))
        << "the connection never ended";
    EXPECT_FALSE(Link().Port().Connected());
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_TRUE(Find<QAction>("dxBarConnect")->isEnabled());
    EXPECT_EQ(gate->Requests(), QStringList{"81"}) << "no try after the one under way";
}

} // namespace
