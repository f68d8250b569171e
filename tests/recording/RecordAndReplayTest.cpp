// The whole program recording a session against the emulated controller, then replaying the
// recording with no controller at all.
#include "app/AirLogBlock.h"
#include "support/AppFixture.h"
#include "support/ListText.h"

#include "async/RunTask.h"
#include "common/Cp1251.h"
#include "logs/LogAirPage.h"
#include "logs/LogDKPage.h"
#include "logs/LogDetPage.h"
#include "pages/EngineParamPage.h"
#include "pages/StatusEcuPortsPage.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "recordingmenu/EventSlider.h"
#include "recordingmenu/RecordingMenu.h"
#include "recordingmenu/ReplayBar.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Screen = std::map<std::string, std::string>;

std::string ListText(const QTreeWidget* list) {
    std::string text;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(r)->text(c);
        text += cells.join(QLatin1Char('|')).toStdString() + "\n";
    }
    return text;
}

// The lists whose texts differ, with both texts, for a readable failure.
std::string Differences(const Screen& shown, const Screen& expected) {
    std::string out;
    for (const auto& [name, text] : expected) {
        const auto it = shown.find(name);
        const std::string got = it == shown.end() ? "(missing)" : it->second;
        if (got != text)
            out += name + ":\n  shown:    " + got + "\n  expected: " + text + "\n";
    }
    return out;
}

class RecordAndReplayTest : public AppFixture {
protected:
    QAction* Action(const char* name) { return Find<QAction>(name); }
    RecordingMenu& Recording() { return Form().Recording(); }
    ReplayBar* Bar() { return Recording().Bar(); }

    // Chooses a page through the side bar, lets the main timer tick once (its keep-alive) and
    // runs the page's polling handler `polls` times.
    void Visit(int tag, int polls = 0) {
        Form().dxSideBarItemClick(tag);
        Form().TimerMainTimer();
        for (int i = 0; i < polls; ++i) {
            if (tag == 20)
                Form().StatusEcuPorts()->TimerStatusEcuPortsTimer();
            else if (tag == 30)
                Form().EngineParam()->TimerEngineParamTimer();
            else if (tag == 100)
                Form().LogAir()->TimerLogAirTimer();
            else if (tag == 110)
                Form().LogDet()->TimerLogDetTimer();
            else if (tag == 120)
                Form().LogDK()->TimerLogDKTimer();
        }
    }

    // What the page chosen by `tag` shows: identification, status/ADC, engine, fault codes,
    // air-flow log. The air-flow log's averages collect every poll, so they belong to one pass.
    Screen Shown(int tag) {
        Screen s;
        const std::map<int, std::vector<const char*>> lists = {{10, {"LvIdent", "LvComplect"}},
                                                               {20, {"LvStatus", "LvEcuPorts"}},
                                                               {30, {"LvEngineParam"}},
                                                               {40, {"LvCheckEngine"}},
                                                               {100, {}},
                                                               {110, {"LvLogDet"}},
                                                               {120, {"LvDK"}}};
        for (const char* name : lists.at(tag))
            s[name] = ListText(Find<QTreeWidget>(name));
        if (tag == 100) {
            if (passWithAverages)
                s["LvLogAir"] = ListText(Find<QTreeWidget>("LvLogAir"));
            const QTreeWidget* detail = Find<QTreeWidget>("LvLogAirDetail");
            const int n = detail->topLevelItemCount();
            QStringList last;
            for (int c = 0; n > 0 && c < detail->columnCount(); ++c)
                last << detail->topLevelItem(n - 1)->text(c);
            s["LvLogAirDetail last"] = last.join(QLatin1Char('|')).toStdString();
        }
        s["dxBarStatic8"] = Text("dxBarStatic8").toStdString();
        return s;
    }

    // The air-flow log into `path`, as the user starts it on its page.
    void StartAirLog(const QString& path) {
        prompts.files.push_back(path);
        Form().dxSideBarItemClick(100);
        Form().LogAir()->aFileAirLogExecute();
        Form().LogAir()->TimerLogAirTimer();
        Form().LogAir()->aStartLogExecute();
        ASSERT_TRUE(Form().LogAir()->AirLogRecording);
    }
    QStringList AirLogSamples(const QString& path) {
        Form().dxSideBarItemClick(100);
        Form().LogAir()->aStopLogExecute();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QStringList samples;
        for (const QString& line : Cp1251::Decode(file.readAll()).split(QStringLiteral("\r\n")))
            if (AirLogSampleLine().match(line).hasMatch())
                samples << line;
        return samples;
    }

    // Pages visited in turn, the engine data changing from poll to poll; what they show after
    // each visit.
    std::vector<Screen> VisitPages() {
        std::vector<Screen> screens;
        for (const auto& [tag, polls] : std::vector<std::pair<int, int>>{{30, 3},
                                                                         {20, 2},
                                                                         {10, 0},
                                                                         {40, 0},
                                                                         {100, 4},
                                                                         {110, 3},
                                                                         {120, 6},
                                                                         {30, 2},
                                                                         {20, 1}}) {
            Visit(tag, polls);
            screens.push_back(Shown(tag));
        }
        return screens;
    }

    bool passWithAverages = true;
};

// The pages show the same texts during the replay as during the recording, at the same
// moments of it (identification, status/ADC, engine, fault codes, the air-flow and detonation
// logs, the lambda table); the air-flow log written from the replay carries the recorded values; at
// the end the replay stands still; back at the start and playing again, the pages show the same
// once more.
TEST_F(RecordAndReplayTest, ReplayShowsWhatTheRecordingShowed) {
    const QString recordingPath = dir.filePath("drive.txt");
    StartWithEmulator();
    ecu->SetStoredCodes({0x0300, 0x0104});

    // Recording: turned on before connecting, as the user would.
    prompts.saveFiles.push_back(recordingPath);
    Action("dxBarFileRecord")->trigger();
    ASSERT_TRUE(Recording().IsRecording());
    const qint64 recordingStartUs = clock.NowUs();
    ASSERT_TRUE(Connect());
    const qint64 pagesFromUs = clock.NowUs() - recordingStartUs;
    StartAirLog(dir.filePath("air-recorded.log"));
    const std::vector<Screen> recorded = VisitPages();
    const QStringList recordedSamples = AirLogSamples(dir.filePath("air-recorded.log"));
    Action("dxBarFileRecord")->trigger();
    ASSERT_FALSE(Recording().IsRecording());
    ASSERT_GE(recordedSamples.size(), 4);
    // The engine data moved while recording: the comparison below can tell moments apart.
    ASSERT_NE(recorded[0].at("LvEngineParam"), recorded[7].at("LvEngineParam"));

    // Replaying with no controller: only the recording answers.
    ecu.reset();
    Restart();
    Recording().SetReplayOptions(EcuEmulator::FastOptions());
    prompts.files.push_back(recordingPath);
    Action("dxBarFileReplay")->trigger();
    ASSERT_TRUE(RunEventsUntil([this] { return !Recording().Busy(); }, 20000))
        << "the recording read in the background";
    ASSERT_TRUE(Recording().Replaying());
    ASSERT_TRUE(Link().State().DiagSessionActive);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
    EXPECT_TRUE(prompts.warnings.isEmpty());
    EXPECT_TRUE(Bar()->isVisible());

    // The same pages at the same moments: the replay plays at the recorded pace.
    StartAirLog(dir.filePath("air-replayed.log"));
    const std::vector<Screen> replayed = VisitPages();
    EXPECT_EQ(Text("dxBarStatic1"), "Запись: drive.txt");
    EXPECT_EQ(Find<QLabel>("dxBarStatic1")->toolTip(), recordingPath);
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(Differences(replayed[i], recorded[i]), "") << "visit " << i;
    EXPECT_EQ(AirLogSamples(dir.filePath("air-replayed.log")).join('\n'),
              recordedSamples.join('\n'));

    // Played to its end, the replay stands on its last moment.
    ReplayTimeline* timeline = Recording().Timeline();
    clock.Advance((timeline->DurationMs() + 5000) * 1000);
    Form().TimerMainTimer();
    EXPECT_FALSE(timeline->IsPlaying());
    EXPECT_EQ(timeline->PositionMs(), timeline->DurationMs());
    EXPECT_FALSE(Bar()->PlayAction()->isChecked());
    EXPECT_EQ(Bar()->Slider()->value(), int(timeline->DurationMs()));
    EXPECT_TRUE(Link().State().DiagSessionActive);

    // Back to the start and playing: once the same time has passed, the pages show the same.
    // The start page first, so no page polls meanwhile, as right after connecting; the lambda
    // table, which reads its cells in turn, from its first cell again.
    Action("dxBarFileBegin")->trigger();
    Form().TimerMainTimer();
    Form().LogDK()->DkCellIndex = 0;
    Bar()->RewindAction()->trigger();
    Bar()->PlayAction()->trigger();
    ASSERT_TRUE(timeline->IsPlaying());
    ASSERT_EQ(timeline->PositionMs(), 0);
    clock.Advance(pagesFromUs);
    passWithAverages = false;
    StartAirLog(dir.filePath("air-again.log"));
    const std::vector<Screen> again = VisitPages();
    for (size_t i = 0; i < recorded.size(); ++i) {
        Screen expected = recorded[i];
        expected.erase("LvLogAir");
        EXPECT_EQ(Differences(again[i], expected), "")
            << "visit " << i << " after going back to the start";
    }
    EXPECT_EQ(AirLogSamples(dir.filePath("air-again.log")).join('\n'), recordedSamples.join('\n'));
}

} // namespace
