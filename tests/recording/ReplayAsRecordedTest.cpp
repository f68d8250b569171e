// A replay plays the car as it was: chosen while connected it takes over and plays, its layout
// is the recording's, and a stretch the recording shows the car away in replays as one.
#include "support/AppFixture.h"
#include "support/RealClockApp.h"
#include "support/RecordingLines.h"

#include "pages/EngineParamPage.h"
#include "recording/ReplayTimeline.h"
#include "recordingmenu/RecordingMenu.h"
#include "sim/EcuEmulator.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>

namespace {

class ReplayAsRecordedTest : public AppFixture {};

// The first moment of the recording has the engine record unanswered: the probe hears silence
// there, yet the layout the status bar shows is the recording's.
TEST_F(ReplayAsRecordedTest, TheLayoutComesFromTheRecordingNotFromSilence) {
    const struct {
        EcuEmulator::Layout layout;
        const char* shown;
    } cases[] = {{EcuEmulator::Layout::Euro2, "Евро-II"},
                 {EcuEmulator::Layout::Russia83, "Россия-83"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const QString path =
            WriteRecording(dir.filePath("layout.txt"),
                           "0 21 01 ! no-answer\n200 21 01 ! no-answer\n" +
                               RecordLines(400, 2000, 200, EngineRecordAt(c.layout, 800)));
        Start();
        prompts.files.push_back(path);
        Find<QAction>("dxBarFileReplay")->trigger();
        ASSERT_TRUE(RunEventsUntil([this] { return !Form().Recording().Busy(); }, 10000));
        ASSERT_TRUE(Form().Recording().Replaying());
        Form().TimerMainTimer();
        EXPECT_EQ(Text("dxBarStatic8"), c.shown);
        app.reset();
    }
}

class ReplayOnTheRealClockTest : public RealClockApp {
protected:
    // The replay's line tapped as the others are.
    void TapTheReplay() {
        PortBackendFactory sim = [this](const QString&) {
            return std::make_unique<SimPortBackend>(ecu, clock);
        };
        Link().Port().SetBackendFactory(Tapped(Form().Recording().Lines(sim), tap));
    }
    void ChooseReplay(const QString& path) {
        prompts.files.push_back(path);
        Form().findChild<QAction*>("dxBarFileReplay")->trigger();
    }
    QString Rpm() {
        return Form().findChild<QTreeWidget*>("LvEngineParam")->topLevelItem(4)->text(1);
    }
    QString Status() { return Form().findChild<QLabel*>("dxBarStatic1")->text(); }
};

// Connected to the demo controller, the user chooses a recording: the demo is disconnected,
// the replay connects and its timeline plays, and the pages show what it holds.
TEST_F(ReplayOnTheRealClockTest, AReplayChosenWhileConnectedPlays) {
    Start();
    ASSERT_TRUE(Connect());
    const QString path = WriteRecording(
        dir.filePath("drive.txt"),
        RecordLines(0, 20000, 200, EngineRecordAt(EcuEmulator::Layout::Euro2, 8000)));
    ChooseReplay(path);
    ASSERT_TRUE(RunUntil([this] { return Form().Recording().Replaying(); }, 10000))
        << "the replay never connected";
    ReplayTimeline* timeline = Form().Recording().Timeline();
    const qint64 at = timeline->PositionMs();
    RunFor(1000);
    EXPECT_TRUE(timeline->IsPlaying());
    EXPECT_GE(timeline->PositionMs() - at, 800) << "the replay stands still";
    Form().dxSideBarItemClick(30);
    EXPECT_TRUE(RunUntil([this] { return Rpm() == "8000 об/мин"; }, 5000)) << Rpm().toStdString();
    EXPECT_EQ(Status(), "Запись: drive.txt");
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
}

// The recording lost its controller at 2.9 s (its polls went unanswered from 2.2 s) and had it
// back at 5 s. Replayed, the session ends with one row as the gap begins, nothing tries to
// bring it back meanwhile, and it is back with the recording's new values when the gap ends.
TEST_F(ReplayOnTheRealClockTest, ARecordedGapReplaysAsAGap) {
    Start();
    TapTheReplay();
    const QString path = WriteRecording(
        dir.filePath("gap.txt"),
        RecordLines(0, 2200, 200, EngineRecordAt(EcuEmulator::Layout::Euro2, 800)) +
            "2200 21 01 ! no-answer\n2400 21 01 ! no-answer\n2600 21 01 ! no-answer\n"
            "2800 3E 01 ! no-answer\n"
            "#event 2900 controller-lost; reason Контроллер не ответил на 3 запроса подряд\n"
            "#event 5000 reconnected; port COM1; standard Евро-II\n" +
            RecordLines(5000, 9000, 200, EngineRecordAt(EcuEmulator::Layout::Euro2, 2000)));
    ChooseReplay(path);
    ASSERT_TRUE(RunUntil([this] { return Form().Recording().Replaying(); }, 10000));
    Form().dxSideBarItemClick(30);
    ReplayTimeline* timeline = Form().Recording().Timeline();
    ASSERT_TRUE(RunUntil([&] { return timeline->PositionMs() >= 1800; }, 5000));
    EXPECT_EQ(Rpm(), "800 об/мин");
    const int rows = int(LogRows().size());
    const int starts = int(tap->Requests().count("81"));

    ASSERT_TRUE(RunUntil([&] { return timeline->PositionMs() >= 4500; }, 5000));
    EXPECT_FALSE(Link().State().DiagSessionActive);
    EXPECT_EQ(Status(), "Disconnected");
    EXPECT_EQ(tap->Requests().count("81"), starts) << "no try to reconnect inside the gap";
    const QStringList gapRows = LogRows().mid(rows);
    EXPECT_EQ(gapRows.size(), 1) << gapRows.join('\n').toStdString();

    EXPECT_TRUE(RunUntil([this] { return Rpm() == "2000 об/мин"; }, 5000))
        << "the session is not back with the recording's values: " << Rpm().toStdString();
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_EQ(LogRows().mid(rows).size(), 1) << LogRows().mid(rows).join('\n').toStdString();
}

} // namespace
