/*
 * Runs the built kelvo binary as a child process with the display variables removed and checks
 * `--plot`, the channel list and help. It checks that a plot writes a picture whose lanes each
 * carry their own trace colour. It checks that bad arguments, empty drives and out-of-range times
 * exit with 2 or 1, give a reason on stderr and leave no picture. The last test appends to a
 * recording from a second thread while a DriveTab shows it, and checks that the view follows the
 * growing end until a zoom pins the range. Steady builds the drive text for every test; Kelvo and
 * Count serve the headless ones.
 */
#include "DriveText.h"

#include "workbench/DriveTab.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotViewState.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace DriveText;

namespace {

// Records fall at 100, 200, … ms, so N records end at N × 100 ms: 600 records end at 60000 ms, the
// 60 s the range cases rely on. The two fields cycle through 50 and 200 values, so the traces move
// instead of lying flat.
QByteArray Steady(int records) {
    QByteArray text = Header("; startedAt 2026-12-13T10:15:02.000+03:00");
    for (int i = 0; i < records; ++i)
        text += Record(100 * (i + 1), Payload(1, 35, {{12, 20 + i % 50}, {25, i % 200}}));
    return text;
}

// kelvo itself, with no display: the environment names none.
struct Finished {
    // Stays -1 when the run timed out or crashed, so no expected exit code can match by accident.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Finished Kelvo(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables kelvo has no window system to fall back on, so the test proves the
    // headless path needs none.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KELVO_BINARY), arguments);
    Finished run;
    // On timeout the child is killed and given 5 s to end before QProcess goes out of scope; the
    // returned run keeps exitCode -1 and empty output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << "kelvo " << arguments.join(' ').toStdString()
                      << " did not finish within 60 s";
        return run;
    }
    // A crash reports -1 rather than whatever exitCode() returns, so a crashed run never reads as
    // exit 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Pixels of exactly this colour within a rectangle of the image.
int Count(const QImage& image, const QRect& area, const QColor& colour) {
    // Colours compare exactly, so blended edge pixels are not counted; the loops include bottom()
    // and right(), which QRect counts as inside.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == colour ? 1 : 0;
    return n;
}

} // namespace

TEST(HeadlessPlot, WritesAPictureShowingEveryLaneWithoutADisplay) {
    QTemporaryDir dir;
    const QString drive = dir.filePath(QStringLiteral("drive.txt"));
    QFile f(drive);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 600 records make a 60 s drive; `--from 10` and `--to 0:50` exercise both time forms, plain
    // seconds and minutes:seconds.
    f.write(Steady(600));
    f.close();
    const QString picture = dir.filePath(QStringLiteral("plot.png"));
    const Finished run =
        Kelvo({QStringLiteral("--plot"), drive, QStringLiteral("--channels"),
               QStringLiteral("rpm,maf"), QStringLiteral("--out"), picture,
               QStringLiteral("--size"), QStringLiteral("800x400"), QStringLiteral("--from"),
               QStringLiteral("10"), QStringLiteral("--to"), QStringLiteral("0:50")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QImage image(picture);
    ASSERT_EQ(image.size(), QSize(800, 400));
    // The layout comes from the same PlotPainter functions that drew the picture, so the test and
    // the drawing agree on where each lane lies.
    const QRect plot = PlotPainter::PlotArea(image.rect());
    for (int lane = 0; lane < 2; ++lane) {
        // Shrinks the lane by one pixel on each side and drops its header, so the frame and the
        // label are not counted as trace.
        const QRect traces =
            PlotPainter::LaneRect(plot, lane, 2).adjusted(1, PlotPainter::kHeader + 1, -1, -1);
        // Each lane's trace in its own colour, across its width.
        EXPECT_GT(Count(image, traces, PlotPainter::TraceColour(lane)), traces.width())
            << "lane " << lane;
        // With two lanes, 1 - lane is the other lane, so this catches a channel drawn on the wrong
        // lane.
        EXPECT_EQ(Count(image, traces, PlotPainter::TraceColour(1 - lane)), 0) << "lane " << lane;
    }
}

TEST(HeadlessPlot, RefusesUnknownChannelsNamingTheValidOnes) {
    // The drive path does not exist, so exit 2 shows the channel names are checked before any file
    // is opened.
    const Finished run = Kelvo({QStringLiteral("--plot"), QStringLiteral("/nonexistent"),
                                QStringLiteral("--channels"), QStringLiteral("rpm,boost"),
                                QStringLiteral("--out"), QStringLiteral("/tmp/never.png")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("Неизвестные величины: boost")) << run.err.toStdString();
    // Each valid name must start a line and be followed by a tab, the same layout
    // `--list-channels` prints.
    for (const WorkbenchChannel& c : WorkbenchChannels::All())
        EXPECT_TRUE(run.err.contains('\n' + c.name.toUtf8() + '\t')) << c.name.toStdString();

    const Finished list = Kelvo({QStringLiteral("--list-channels")});
    EXPECT_EQ(list.exitCode, 0);
    // One newline per channel means exactly one line per channel, with nothing extra.
    EXPECT_EQ(list.out.count('\n'), qsizetype(WorkbenchChannels::All().size()));
    EXPECT_TRUE(list.out.startsWith("coolant_temp\tТемпература ОЖ, °C\t"));

    const Finished help = Kelvo({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* text : {"--plot", "--channels", "--list-channels", "--analyse", "air_fuel"})
        EXPECT_TRUE(help.out.contains(text)) << text;
}

// A script learns from the exit status what went wrong: 2 for its own command line, 1 for a
// file that cannot be plotted; the reason in Russian, and no picture unless one was drawn.
TEST(HeadlessPlot, RefusesBadArgumentsEmptyDrivesAndRangesOutsideThem) {
    QTemporaryDir dir;
    // The QFile closes when the lambda returns, so the bytes are on disk before kelvo reads them.
    const auto write = [&dir](const char* name, const QByteArray& text) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString drive = write("drive.txt", Steady(600)); // 60 s
    // A header and an event but no data record: a readable file with nothing to plot, which gives
    // exit 1.
    const QString empty = write("empty.txt", Header() + "#event 10 connected\n");
    const QString picture = dir.filePath(QStringLiteral("plot.png"));
    const QString plot = QStringLiteral("--plot");
    const QString channels = QStringLiteral("--channels");
    const QString out = QStringLiteral("--out");
    const struct {
        QStringList arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {{plot, empty, channels, "rpm", out, picture}, 1, "в записи нет ни одной записи данных"},
        {{plot, drive, channels, "rpm", out, picture, "--from", "120"},
         1,
         "Диапазон начинается после конца записи (запись длится 0:01:00)"},
        {{plot, drive, channels, "rpm", out, picture, "--from", "2030-01-01T10:00:00"},
         1,
         "не попадает в запись"},
        {{plot, drive, channels, "rpm", out, picture, "--from", "soon"},
         2,
         "--from: не удалось прочитать время «soon»"},
        {{plot, drive, channels, "rpm", out, picture, "--from", "30", "--to", "10"},
         2,
         "--from позже --to"},
        {{plot, drive, channels, "rpm"}, 2, "Для --plot нужен --out"},
        {{plot, drive, channels, "rpm", out, picture, "--colour", "red"},
         2,
         "Неизвестные параметры: colour"},
        {{plot, drive, channels, "rpm", out}, 2, "После --out нужно значение"},
        {{plot, drive, channels, "rpm", out, picture, "--list-channels=all"},
         2,
         "Параметр --list-channels не принимает значения"},
        {{plot, drive, channels, "rpm", out, picture, "--size", "big"}, 2, "--size: нужны"},
        {{plot, dir.filePath("none.txt"), channels, "rpm", out, picture}, 1, "файл не найден"},
        {{plot, drive, channels, "rpm", out, dir.filePath("no/such/plot.png")},
         1,
         "Не удалось записать изображение"},
    };
    for (const auto& c : cases) {
        const Finished run = Kelvo(c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << what << "\n" << run.err.toStdString();
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(QString::fromUtf8(c.says)))
            << what << "\n"
            << run.err.toStdString();
        // Every case except the unwritable one shares this path, and a refused run must not leave
        // a picture there.
        EXPECT_FALSE(QFile::exists(picture)) << what;
    }
    const Finished unwritable =
        Kelvo({plot, drive, channels, "rpm", out, dir.filePath("no/such/plot.png")});
    EXPECT_TRUE(unwritable.err.contains("нет папки")) << unwritable.err.toStdString();
}

// A recording another writer is still appending to, on the real clock: the tab reads each
// new line as it comes, the plot following the end, until the user zooms.
TEST(FollowGrowingFile, TheViewFollowsTheEndUntilTheUserZooms) {
    QTemporaryDir dir;
    // Sends the tab's QSettings into the temporary directory, so the run neither reads nor changes
    // the user's stored settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    const QString path = dir.filePath(QStringLiteral("growing.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Steady(10));
    }
    // Atomic because the writer thread updates it while the main thread's wait predicate reads it.
    std::atomic<int> written{10};
    auto write = [&path, &written](int upTo) {
        QFile f(path);
        if (!f.open(QIODevice::Append))
            return;
        // Starts from written, so the second call continues where the first stopped; record i
        // lands at 100 × (i + 1) ms, so 60 records end at 6000 and 80 at 8000.
        for (int i = written; i < upTo; ++i) {
            const QByteArray line = Record(100 * (i + 1), Payload(1, 35, {{12, 20 + i % 50}}));
            // Half a line, then the rest: a reader may see it in between.
            f.write(line.left(10));
            f.flush();
            // The pause leaves half a line visible on disk, so a reader that parsed partial lines
            // would record a broken record.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            f.write(line.mid(10));
            f.flush();
            // Advanced only after the whole line is flushed, so the wait below never counts a
            // half-written record.
            written = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    };

    DriveTab tab;
    ASSERT_TRUE(tab.Open(path));
    tab.resize(1000, 600);
    tab.show();
    std::thread writer(write, 60);
    // qWaitFor runs the event loop, so the tab's reading happens on the main thread while the test
    // waits; both the writer's count and the tab's rows must reach 60.
    const bool caughtUp =
        QTest::qWaitFor([&] { return written == 60 && tab.GetDrive().engine.Rows() == 60; }, 10000);
    // Joined before the assertion, because an early return would destroy a joinable std::thread
    // and terminate the process.
    writer.join();
    ASSERT_TRUE(caughtUp) << "waited 10 s for the tab to read 60 records, it has "
                          << tab.GetDrive().engine.Rows();
    EXPECT_TRUE(tab.View().Following());
    // While following, the range ends at the last record, 60 × 100 = 6000 ms.
    EXPECT_EQ(tab.View().To(), 6000);

    // Zoomed in, the range stays put while the drive grows on.
    tab.View().ZoomAt(3000, 0.25);
    // Refresh applies the zoom, so From and To below are the settled range.
    tab.Refresh();
    const double from = tab.View().From();
    const double to = tab.View().To();
    std::thread more(write, 80);
    const bool grew = QTest::qWaitFor([&] { return tab.GetDrive().engine.Rows() == 80; }, 10000);
    more.join();
    ASSERT_TRUE(grew) << "waited 10 s for 20 more records, the tab has "
                      << tab.GetDrive().engine.Rows();
    // The extent grows to 80 × 100 = 8000 ms while the zoomed range stays unchanged.
    EXPECT_EQ(tab.View().ExtentMs(), 8000);
    EXPECT_EQ(tab.View().From(), from);
    EXPECT_EQ(tab.View().To(), to);
    // An empty warning shows the half-written lines never surfaced as a damaged record.
    EXPECT_TRUE(tab.Warning().isEmpty()) << tab.Warning().toStdString();
}
