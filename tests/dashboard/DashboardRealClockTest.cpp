#include "support/RealClockApp.h"

#include "dashboard/DashboardPage.h"
#include "link/widgets/TFConnectionLog.h"
#include "pages/EngineRecord.h"
#include "recordingmenu/RecordingMenu.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <set>

namespace {

class DashboardRealClockTest : public RealClockApp {};

// The demo controller on the real clock: the dashboard shows the engine page's record (and
// asks the line for nothing else), each figure the value of an answer that came, and an
// alarm whose threshold the user lowered turns its figure red, writes a session-log row and an
// event line into the running recording.
TEST_F(DashboardRealClockTest, FedByTheEnginePollAndAlarmsReachLogAndRecording) {
    Start();
    std::set<int> rpmsSeen; // the revolutions of every engine record answered
    watcher.then = [&](const ExchangeRecord& e) {
        if (e.request == QByteArray::fromHex("2101") && e.answer.size() > 1)
            if (const auto rpm = EngineDataRecord(e.answer.mid(1)).EngineSpeed())
                rpmsSeen.insert(int(*rpm));
    };
    ASSERT_TRUE(Connect());
    const QString recording = dir.filePath(QStringLiteral("s.txt"));
    ASSERT_TRUE(Form().Recording().StartRecording(recording));

    DashboardPage* dash = Form().Dashboard();
    ASSERT_NE(dash, nullptr);
    const size_t before = watcher.seen.size();
    Form().dxSideBarItemClick(70);
    ASSERT_TRUE(VisiblePages() == QStringList{QStringLiteral("PanelDDashboard")});
    QLabel* rpm = dash->Figure(QStringLiteral("rpm"));
    ASSERT_NE(rpm, nullptr);
    ASSERT_TRUE(RunUntil([&] { return rpm->text() != QStringLiteral("—"); }, 5000))
        << "no engine record reached the dashboard";
    RunFor(600);

    // Only the engine record (and the keep-alive) went over the line meanwhile.
    int records = 0;
    for (size_t i = before; i < watcher.seen.size(); ++i) {
        const QString& r = watcher.seen[i].request;
        EXPECT_TRUE(r == QLatin1String("21 01") || r.startsWith(QLatin1String("3e")))
            << r.toStdString();
        records += r == QLatin1String("21 01");
    }
    EXPECT_GE(records, 3);
    bool ok = false;
    const int shown = QLocale().toInt(rpm->text(), &ok);
    ASSERT_TRUE(ok) << rpm->text().toStdString();
    EXPECT_TRUE(rpmsSeen.count(shown)) << "the figure is no answer's value: " << shown;

    // The user lowers the coolant threshold below what the engine has.
    QTableWidget* table = dash->AlarmList();
    int hot = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (dash->Settings().rules[size_t(r)].name == QLatin1String("coolant_hot"))
            hot = r;
    ASSERT_GE(hot, 0);
    table->item(hot, 3)->setText(QStringLiteral("-40"));
    ASSERT_TRUE(RunUntil([&] { return dash->Alarms().Raised(hot); }, 3000));
    QWidget* tile = dash->findChild<QWidget*>(QStringLiteral("Tile_coolant_temp"));
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->property("alarm").toBool());
    EXPECT_FALSE(dash->findChild<QWidget*>(QStringLiteral("Tile_rpm"))->property("alarm").toBool());
    EXPECT_TRUE(LogRows().join('\n').contains(QStringLiteral("Тревога: Перегрев двигателя")))
        << LogRows().join('\n').toStdString();

    Form().Recording().StopRecording();
    ASSERT_TRUE(RunUntil(
        [&] {
            QFile f(recording);
            return f.open(QIODevice::ReadOnly) &&
                   f.readAll().contains("alarm; name coolant_hot; text Перегрев двигателя");
        },
        3000))
        << "no alarm event in the recording";

    // Back to another page: the engine record is no longer asked for.
    Form().dxSideBarItemClick(60);
    RunFor(300);
    const size_t settled = watcher.seen.size();
    RunFor(700);
    for (size_t i = settled; i < watcher.seen.size(); ++i)
        EXPECT_NE(watcher.seen[i].request, QLatin1String("21 01"));
}

} // namespace
