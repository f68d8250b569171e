/*
 * Drives the workbench window and its tabs as a user would, from opening and background reading to
 * the main program's menu and command line. Along the way it covers comparison with a second
 * drive, the quantity picker, cursor readout, zoom, XY brushing, markers, replay linking and
 * export. The WorkbenchTest fixture gives each test a temporary folder for files and settings, and
 * the C locale so numbers print with a point. It also gives a window whose questions are answered
 * by ScriptedPrompts. Tests queue the paths the window gets when it asks for a file, and read back
 * the warnings and errors it would have shown. Readings that run off the GUI thread are awaited
 * with QTest::qWaitFor.
 */
#include "DriveText.h"

#include "support/AppFixture.h"
#include "support/ListText.h"

#include "app/StartOptions.h"
#include "common/Clock.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "workbench/ChannelPicker.h"
#include "workbench/CursorReadout.h"
#include "workbench/DriveTab.h"
#include "workbench/MarkersFile.h"
#include "workbench/PlotView.h"
#include "workbench/WorkbenchMenu.h"
#include "workbench/WorkbenchWindow.h"
#include "workbench/XyView.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace DriveText;

namespace {

// Turns a quantity's name into the index the tab's view, picker and readout take.
int Channel(const char* name) {
    return WorkbenchChannels::IndexOf(QLatin1String(name));
}

// A recording of a steady drive: an engine record every 100 ms for `seconds`, engine speed
// rising by 40 rpm a record from 800, an ADC record every 400 ms.
QByteArray SteadyDrive(int seconds, const char* header = "; started 2026-12-13 10:15:02") {
    // Engine records come at 100, 200, ... ms with speed byte 20 + i % 200. At 40 rpm a byte,
    // speed climbs from 800 and wraps back to 800 after 200 records (20 s). An ADC record follows
    // every fourth engine record 50 ms later, with code i % 256. For example, i = 9 gives 1000 ms
    // at 29 * 40 = 1160 rpm. The ADC record before it is at 950 ms (i = 8, code 8).
    // SteadyDrive(10) holds 100 engine and 25 ADC records.
    QByteArray text = Header(header);
    for (int i = 0; i < seconds * 10; ++i) {
        text += Speed(100 * (i + 1), 20 + i % 200);
        if (i % 4 == 0)
            text += Record(100 * (i + 1) + 50, Payload(3, 11, {{3, i % 256}}));
    }
    return text;
}

class WorkbenchTest : public ::testing::Test {
protected:
    WorkbenchTest() {
        // User-scope native settings are pointed at the temporary folder. The lanes the window
        // remembers between files then land in this test's folder, which is removed with it.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        // Numbers such as "0.15625 V" and "1.000" are expected with a point on any machine. The
        // destructor restores the system locale so later tests see it.
        QLocale::setDefault(QLocale::c());
    }
    ~WorkbenchTest() override { QLocale::setDefault(QLocale::system()); }

    // The QFile is closed when f leaves scope at the return, so the bytes are on disk before any
    // caller hands the path to the window. A failed open is a non-fatal failure, and the path is
    // still returned.
    QString Write(const char* name, const QByteArray& text) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // Open reads the file before returning, so the tab's drive is already filled. Resizing and
    // showing give the plot and readout real geometry. Pixel checks, XOf and clicks at positions
    // depend on that.
    DriveTab* OpenTab(const QString& path) {
        DriveTab* tab = window.Open(path);
        EXPECT_NE(tab, nullptr) << prompts.errors.join(QLatin1Char('\n')).toStdString();
        window.resize(1280, 800);
        window.show();
        return tab;
    }

    // dir and prompts are declared before window, so they exist when the window is built with a
    // reference to prompts. They are destroyed after it, in reverse order of declaration.
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    WorkbenchWindow window{prompts};
};

} // namespace

// The damaged file keeps all 100 engine rows. The two junk lines and the unterminated last line
// are skipped, and all three are reported in a single warning, not one per line. A file that is no
// recording gives an error and no tab, so two tabs remain.
TEST_F(WorkbenchTest, OpensDrivesInTabsAndSaysOnceWhatWasSkipped) {
    const QString good = Write("good.txt", SteadyDrive(10));
    const QString damaged =
        Write("damaged.txt", SteadyDrive(10) + "junk\n" + "more junk\n" + "12 21 0");
    const QString foreign = Write("foreign.txt", "not a recording\n");
    ASSERT_NE(window.Open(good), nullptr);
    EXPECT_TRUE(prompts.warnings.isEmpty());
    ASSERT_NE(window.Open(damaged), nullptr);
    ASSERT_EQ(prompts.warnings.size(), 1);
    EXPECT_TRUE(
        prompts.warnings[0].endsWith(QStringLiteral("Пропущено строк: 3, первая — строка 127")))
        << prompts.warnings[0].toStdString();
    EXPECT_EQ(window.CurrentTab()->GetDrive().engine.Rows(), 100u);
    EXPECT_EQ(window.Open(foreign), nullptr);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].endsWith(
        QStringLiteral("Файл не является записью сеанса Kelvo или журналом расхода воздуха")));
    EXPECT_EQ(window.Tabs()->count(), 2);
    EXPECT_EQ(window.Tabs()->tabText(1), QStringLiteral("damaged.txt"));
}

// A file is read on a thread of its own: the tab is there at once with its progress and the
// window goes on; "Отмена" gives the reading up without an error box; a file that is no drive
// is refused with its tab taken away.
TEST_F(WorkbenchTest, ADriveIsReadInTheBackgroundAndCanBeGivenUp) {
    // SteadyDrive(600) is large enough that the reading is still under way when Load returns. The
    // tab exists at once with no rows and its progress bar showing. It then fills to 600 * 10 =
    // 6000 rows, and the bar hides.
    const QString path = Write("long.txt", SteadyDrive(600));
    window.show();
    DriveTab* tab = window.Load(path);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->Loading());
    EXPECT_EQ(tab->GetDrive().engine.Rows(), 0u);
    auto* bar = tab->findChild<QWidget*>(QStringLiteral("WorkbenchLoading"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->Loading(); }, 60000));
    EXPECT_EQ(tab->GetDrive().engine.Rows(), 6000u);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window.Tabs()->count(), 1);

    // Given up at once: before the reading's first look at the flag, after its first block.
    DriveTab* given = window.Load(path);
    // Cancelled right after Load, the tab is taken away again and the first tab becomes current.
    // The count is polled, so the test does not depend on the removal being immediate.
    given->CancelLoading();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Tabs()->count() == 1; }, 30000));
    EXPECT_EQ(window.CurrentTab(), tab);

    // A non-drive read through Load is refused only when the reading finishes, so the error is
    // awaited. Its tab is removed, leaving one, and exactly one error is shown.
    window.Load(Write("no.txt", "hello\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompts.errors.isEmpty(); }, 30000));
    EXPECT_EQ(window.Tabs()->count(), 1);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].endsWith(
        QStringLiteral("Файл не является записью сеанса Kelvo или журналом расхода воздуха")))
        << prompts.errors[0].toStdString();
}

// "Сравнить с…" reads the second drive on a thread of its own too: the drive compared so far
// stays until the new one is read; "Отмена" gives the reading up without a box; a file that is
// no drive is refused with one.
TEST_F(WorkbenchTest, TheComparedDriveIsReadInTheBackground) {
    // CompareClick takes its path from prompts.files. While the 100 s drive is read, Comparison
    // stays null and the tab's progress bar shows. Afterwards it holds 1000 rows and the alignment
    // choice is enabled.
    DriveTab* tab = OpenTab(Write("a.txt", SteadyDrive(10)));
    auto* bar = tab->findChild<QWidget*>(QStringLiteral("WorkbenchLoading"));
    ASSERT_NE(bar, nullptr);
    prompts.files.push_back(Write("b.txt", SteadyDrive(100)));
    window.CompareClick();
    EXPECT_TRUE(tab->LoadingComparison());
    EXPECT_EQ(tab->Comparison(), nullptr);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->LoadingComparison(); }, 60000));
    ASSERT_NE(tab->Comparison(), nullptr);
    EXPECT_EQ(tab->Comparison()->engine.Rows(), 1000u);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(tab->Alignment()->isEnabled());

    prompts.files.push_back(Write("long.txt", SteadyDrive(600)));
    window.CompareClick();
    // Cancelling a second comparison leaves the first one (1000 rows) in place rather than
    // clearing it.
    tab->CancelLoading();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->LoadingComparison(); }, 30000));
    EXPECT_EQ(tab->Comparison()->engine.Rows(), 1000u);

    // A refused comparison also keeps the earlier drive. It adds one error, and the cancelled
    // reading added none.
    prompts.files.push_back(Write("no.txt", "hello\n"));
    window.CompareClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.errors.isEmpty(); }, 30000));
    ASSERT_EQ(prompts.errors.size(), 1); // none for the reading given up
    EXPECT_TRUE(prompts.errors[0].endsWith(
        QStringLiteral("Файл не является записью сеанса Kelvo или журналом расхода воздуха")))
        << prompts.errors[0].toStdString();
    EXPECT_EQ(tab->Comparison()->engine.Rows(), 1000u);
    EXPECT_FALSE(bar->isVisible());
}

// At 1600 x 1000 the plot takes most of the width; a quantity's whole caption is there on hover.
TEST_F(WorkbenchTest, ThePlotTakesMostOfTheWindow) {
    // The short wait lets the layout follow the resize before the width is measured. At least 60 %
    // of 1600 means 960 pixels.
    DriveTab* tab = OpenTab(Write("a.txt", SteadyDrive(10)));
    window.resize(1600, 1000);
    QTest::qWait(50);
    EXPECT_GE(tab->Plot()->width(), 1600 * 6 / 10) << tab->Plot()->width();
    // Eight quantities, both cursors and a second drive compared: every column of the readout
    // is in sight.
    QString error;
    ASSERT_TRUE(tab->Compare(Write("b.txt", SteadyDrive(10)), &error)) << error.toStdString();
    std::vector<PlotViewState::Lane> lanes;
    for (const char* name : {"rpm", "coolant_temp", "throttle", "maf", "ignition_advance", "speed",
                             "adc_maf", "air_fuel"})
        lanes.push_back({Channel(name)});
    tab->View().SetLanes(lanes);
    tab->View().cursor = 2000;
    tab->View().cursor2 = 8000;
    tab->Refresh();
    QTest::qWait(20);
    QTreeWidget* readout = tab->Readout()->List();
    // A column counts as in sight when its right edge, viewport position plus section size, is
    // within the viewport's width.
    for (int k = 0; k < readout->columnCount(); ++k) {
        EXPECT_FALSE(readout->isColumnHidden(k)) << k;
        EXPECT_LE(readout->header()->sectionViewportPosition(k) + readout->header()->sectionSize(k),
                  readout->viewport()->width())
            << "column " << k;
    }
    auto* tree = tab->Picker()->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    const QTreeWidgetItem* first = tree->topLevelItem(0)->child(0);
    // The picker's tooltip starts with the item's caption, so the whole name can be read even
    // where the list cuts it short.
    EXPECT_TRUE(first->toolTip(0).startsWith(first->text(0))) << first->toolTip(0).toStdString();
}

// However narrow the quantity list, a long name is there whole: wrapped onto more lines, and
// back on one when the list is wide again.
TEST(ChannelPickerCaptions, ALongNameWrapsInANarrowListAndUnwrapsInAWideOne) {
    // The picker is shown alone, 200 pixels wide, with a fresh view. Captions are compared by
    // character count, so "longest" is the most characters, not the widest text.
    PlotViewState view;
    ChannelPicker picker(view);
    picker.resize(200, 600);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QTreeWidget* tree = picker.List();
    QTreeWidgetItem* longest = nullptr;
    QTreeWidgetItem* shortest = nullptr;
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(g)->child(i);
            if (!longest || item->text(0).size() > longest->text(0).size())
                longest = item;
            if (!shortest || item->text(0).size() < shortest->text(0).size())
                shortest = item;
        }
    ASSERT_TRUE(longest && shortest);
    QTest::qWait(20);
    // A one-line row's height is taken from the shortest caption, to compare against once the list
    // is wide again.
    const int line = tree->visualItemRect(shortest).height();
    const QRect narrow = tree->visualItemRect(longest);
    EXPECT_GE(narrow.height(), 2 * tree->fontMetrics().lineSpacing())
        << longest->text(0).toStdString();
    // The box 1 << 20 pixels high gives word wrapping room without limit. The row must be at least
    // as tall as the wrapped caption needs at its actual width.
    EXPECT_GE(narrow.height(), tree->fontMetrics()
                                   .boundingRect(QRect(0, 0, narrow.width(), 1 << 20),
                                                 Qt::TextWordWrap, longest->text(0))
                                   .height());
    picker.resize(1000, 600);
    QTest::qWait(20);
    EXPECT_EQ(tree->visualItemRect(longest).height(), line);
}

// With no lanes remembered, a first file opens with rpm, coolant_temp, throttle and maf. The
// changes made below are stored and given to the next tab opened.
TEST_F(WorkbenchTest, TheChosenLanesAreKeptForTheNextFile) {
    const QString path = Write("a.txt", SteadyDrive(5));
    DriveTab* first = OpenTab(path);
    // The first time: a few common quantities.
    EXPECT_EQ(first->View().LanesText(), QStringLiteral("rpm,coolant_temp,throttle,maf"));
    ChannelPicker* picker = first->Picker();
    // The filter hides items whose captions don't match; here adc_maf stays and rpm is hidden.
    // Checking an item appends its quantity as a new last lane.
    picker->SetFilter(QStringLiteral("ДМРВ"));
    QTreeWidgetItem* adcMaf = picker->Item(Channel("adc_maf"));
    EXPECT_FALSE(adcMaf->isHidden());
    EXPECT_TRUE(picker->Item(Channel("rpm"))->isHidden());
    adcMaf->setCheckState(0, Qt::Checked);
    picker->Item(Channel("coolant_temp"))->setCheckState(0, Qt::Unchecked);
    // idle_rpm is made current before the share button is pressed. The result shows it joined
    // rpm's lane, which has the same unit.
    picker->List()->setCurrentItem(picker->Item(Channel("idle_rpm")));
    picker->Item(Channel("idle_rpm"))->setCheckState(0, Qt::Checked);
    QTest::mouseClick(picker->findChild<QWidget*>(QStringLiteral("WorkbenchShareLane")),
                      Qt::LeftButton);
    EXPECT_EQ(first->View().LanesText(), QStringLiteral("rpm+idle_rpm,throttle,maf,adc_maf"));
    // The second tab of the same file takes the remembered lanes. The first tab's picker still
    // shows adc_maf checked afterwards.
    DriveTab* second = OpenTab(path);
    EXPECT_EQ(second->View().LanesText(), QStringLiteral("rpm+idle_rpm,throttle,maf,adc_maf"));
    EXPECT_EQ(picker->Item(Channel("adc_maf"))->checkState(0), Qt::Checked);
}

TEST_F(WorkbenchTest, TheCursorReadsEveryQuantityAndTheKeysStepRecordByRecord) {
    DriveTab* tab = OpenTab(Write("a.txt", SteadyDrive(10)));
    tab->View().SetLanes({{Channel("rpm")}, {Channel("adc_maf")}});
    tab->Refresh();
    PlotView* plot = tab->Plot();
    // A click puts the cursor where it is; 1000 ms is the 10th engine record (1160 rpm).
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, QPoint(plot->XOf(1000), 100));
    ASSERT_TRUE(tab->View().cursor);
    // The tolerance is one pixel's worth of milliseconds (span / width) plus one, for rounding the
    // click to a pixel.
    EXPECT_NEAR(double(*tab->View().cursor), 1000, tab->View().Span() / plot->width() + 1);
    tab->View().cursor = 1000;
    tab->Refresh();
    QTreeWidget* readout = tab->Readout()->List();
    EXPECT_EQ(readout->topLevelItem(0)->text(1), QStringLiteral("1160 об/мин"));
    // The ADC record at 950 ms is the one before: code 8 is 8 * 5 / 256 = 0.15625 V.
    EXPECT_EQ(readout->topLevelItem(1)->text(1), QStringLiteral("0.15625 V"));
    // Right: the engine records at 1100, 1200, 1300 ms, then the ADC record at 1350 ms.
    QTest::keyClick(plot, Qt::Key_Right);
    EXPECT_EQ(tab->View().cursor, 1100);
    EXPECT_EQ(readout->topLevelItem(0)->text(1), QStringLiteral("1200 об/мин"));
    QTest::keyClick(plot, Qt::Key_Right);
    QTest::keyClick(plot, Qt::Key_Right);
    QTest::keyClick(plot, Qt::Key_Right);
    // Steps go through records of the quantities on view only: 1100, 1200 and 1300 ms engine
    // records, then the 1350 ms ADC record. That record is i = 12, code 12, 12 * 5 / 256 =
    // 0.234375 V.
    EXPECT_EQ(tab->View().cursor, 1350);
    EXPECT_EQ(readout->topLevelItem(1)->text(1), QStringLiteral("0.234375 V"));
    QTest::keyClick(plot, Qt::Key_Left);
    EXPECT_EQ(tab->View().cursor, 1300);
    // Without a second cursor its columns take no room.
    for (int k = 2; k <= 6; ++k)
        EXPECT_TRUE(readout->isColumnHidden(k)) << k;
    // A second cursor: the difference and the span's min, mean and max, with their units.
    tab->View().cursor = 1000;
    // With the second cursor at 1300 ms (32 * 40 = 1280 rpm), column 3 is the difference 1280 -
    // 1160 = 120, with no unit. Columns 4 to 6 cover the records 1160, 1200, 1240 and 1280, so min
    // 1160, mean 1220, max 1280.
    tab->View().cursor2 = 1300;
    tab->Refresh();
    const QTreeWidgetItem* rpm = readout->topLevelItem(0);
    EXPECT_EQ(rpm->text(2), QStringLiteral("1280 об/мин"));
    EXPECT_EQ(rpm->text(3), QStringLiteral("120"));
    EXPECT_FALSE(readout->isColumnHidden(4));
    EXPECT_EQ(rpm->text(4), QStringLiteral("1160 об/мин"));
    EXPECT_EQ(rpm->text(5), QStringLiteral("1220 об/мин"));
    EXPECT_EQ(rpm->text(6), QStringLiteral("1280 об/мин"));
    // 1000 ms after the header's 10:15:02 start reads as the wall time 10:15:03.000.
    EXPECT_TRUE(tab->Readout()->Times()->text().contains(QStringLiteral("10:15:03.000")));
}

TEST_F(WorkbenchTest, TheWheelZoomsAndStopsFollowingShowAllFollowsAgain) {
    DriveTab* tab = OpenTab(Write("a.txt", SteadyDrive(60)));
    PlotView* plot = tab->Plot();
    EXPECT_TRUE(tab->View().Following());
    const double span = tab->View().Span();
    // One wheel notch (angle delta 120) is sent over 30000 ms. The span shrinks to 0.8 of itself
    // and following stops.
    QWheelEvent wheel(QPointF(plot->XOf(30000), 100),
                      plot->mapToGlobal(QPointF(plot->XOf(30000), 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plot, &wheel);
    EXPECT_FALSE(tab->View().Following());
    EXPECT_NEAR(tab->View().Span(), span * 0.8, 1);
    QTest::mouseClick(tab->findChild<QWidget*>(QStringLiteral("WorkbenchShowAll")), Qt::LeftButton);
    EXPECT_TRUE(tab->View().Following());
    // ShowAll gives back exactly the span from before the zoom and follows the end again.
    EXPECT_EQ(tab->View().Span(), span);
}

// Points brushed in the XY view are marked on the time plot at their moments.
TEST_F(WorkbenchTest, BrushingTheXyViewMarksThePlot) {
    // The brush covers x 7990..8990 rpm, which is bytes 200 to 219. Its y range of -1..9 includes
    // every ADC value, so only the engine speed selects points.
    DriveTab* tab = OpenTab(Write("a.txt", SteadyDrive(30)));
    tab->View().SetLanes({{Channel("rpm")}});
    tab->Refresh();
    tab->Xy()->Choose(QStringLiteral("rpm"), QStringLiteral("adc_maf"));
    // Engine speed 8000 rpm and above: bytes 200 and up, the records i = 180..199 of each
    // 200 (times 18100..20000 ms).
    tab->Xy()->Plot()->BrushArea(QRectF(7990, -1, 1000, 10));
    // Over 300 records, only i = 180..199 reach byte 200. Their times, 18100..20000 ms, are what
    // Highlight must hold, in time order.
    std::vector<qint64> expected;
    for (int i = 0; i < 300; ++i)
        if (20 + i % 200 >= 200)
            expected.push_back(100 * (i + 1));
    EXPECT_EQ(tab->Highlight(), expected);
    const QImage shot = tab->Plot()->grab().toImage();
    // The plot is sampled at the vertical middle of its area. It is marked at 19000 ms, inside the
    // brushed run, and unmarked at 10000 ms, outside it.
    const int y = tab->Plot()->PlotArea().center().y();
    auto marked = [&](qint64 t) {
        const QColor c = shot.pixelColor(tab->Plot()->XOf(t), y);
        // A grey band over white: no quantity's colour.
        return c.lightness() < 235 && c.lightness() > 150 && std::abs(c.red() - c.blue()) < 10;
    };
    EXPECT_TRUE(marked(19000));
    EXPECT_FALSE(marked(10000));
    // A click in the XY view clears the brush.
    tab->Xy()->Plot()->ClearBrush();
    EXPECT_TRUE(tab->Highlight().empty());
}

// A marker that cannot be saved stays on the plot and the user is told why; a marker's note is
// changed and a marker removed from the list of markers, each saved at once.
TEST_F(WorkbenchTest, MarkersAreEditedRemovedAndNeverLostWithoutAWord) {
    const QString path = Write("drive.txt", SteadyDrive(20));
    const QString markers = MarkersFile::PathFor(path);
    // With a folder where the markers file belongs, every save attempt fails until the folder is
    // removed.
    ASSERT_TRUE(QDir().mkdir(markers)); // a folder in the file's place: saving fails
    DriveTab* tab = OpenTab(path);
    auto* note = tab->findChild<QLineEdit*>(QStringLiteral("WorkbenchMarkerNote"));
    auto* mark = tab->findChild<QPushButton*>(QStringLiteral("WorkbenchAddMarker"));
    auto* edit = tab->findChild<QPushButton*>(QStringLiteral("WorkbenchEditMarker"));
    auto* remove = tab->findChild<QPushButton*>(QStringLiteral("WorkbenchRemoveMarker"));
    auto* list = tab->findChild<QComboBox*>(QStringLiteral("WorkbenchMarkers"));
    ASSERT_TRUE(note && mark && edit && remove && list);
    // With no markers, Remove starts disabled.
    EXPECT_FALSE(remove->isEnabled());

    tab->View().cursor = 5000;
    note->setText(QStringLiteral("разгон"));
    mark->click();
    // The failed save gives one error, saying why. The marker is still kept in the tab and the
    // list, not dropped.
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].startsWith(QStringLiteral("Метки не сохранены")))
        << prompts.errors[0].toStdString();
    EXPECT_TRUE(prompts.errors[0].contains(QStringLiteral("это папка, а не файл")))
        << prompts.errors[0].toStdString();
    ASSERT_EQ(tab->Markers().size(), 1u);
    EXPECT_EQ(list->count(), 1);

    ASSERT_TRUE(QDir().rmdir(markers));
    tab->View().cursor = 12000;
    note->setText(QStringLiteral("торможение"));
    mark->click();
    // This marker saves, since the folder is gone, and adds no error. Its list text is the time
    // since the start in h:mm:ss, then the note.
    EXPECT_EQ(prompts.errors.size(), 1);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), QStringLiteral("0:00:12 торможение"));

    list->setCurrentIndex(0);
    note->setText(QStringLiteral("разгон до 100"));
    edit->click();
    // The edit saves the whole list. So the marker whose own save failed earlier is in the file
    // too, with its new note.
    std::vector<DriveMarker> saved = MarkersFile::Load(markers);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], (DriveMarker{0, 5000, QStringLiteral("разгон до 100")}));
    EXPECT_EQ(list->itemText(0), QStringLiteral("0:00:05 разгон до 100"));

    list->setCurrentIndex(1);
    // Removing saves at once. The file, the tab and the list then all hold one marker, and the
    // error count is still one.
    remove->click();
    saved = MarkersFile::Load(markers);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].note, QStringLiteral("разгон до 100"));
    EXPECT_EQ(tab->Markers().size(), 1u);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(prompts.errors.size(), 1);
}

TEST_F(WorkbenchTest, ASecondDriveIsOverlaidAlignedAtAMarker) {
    const QString a = Write("before.txt", SteadyDrive(20));
    const QString b = Write("after.txt", SteadyDrive(20));
    DriveTab* tab = OpenTab(b);
    tab->View().cursor = 5000;
    // AddMarker saves beside after.txt. The compared drive's file is written before Compare, so
    // its marker is read with it.
    ASSERT_TRUE(tab->AddMarker(QStringLiteral("разгон")));
    // The other drive's marker of the same note is at 2000 ms.
    ASSERT_TRUE(MarkersFile::Save(MarkersFile::PathFor(a), {{0, 2000, QStringLiteral("разгон")}}));
    QString error;
    ASSERT_TRUE(tab->Compare(a, &error)) << error.toStdString();
    ASSERT_NE(tab->Comparison(), nullptr);
    QComboBox* align = tab->Alignment();
    ASSERT_EQ(align->count(), 2);
    EXPECT_EQ(align->itemText(1), QStringLiteral("По метке «разгон»"));
    EXPECT_EQ(tab->ComparisonOffsetMs(), 0);
    align->setCurrentIndex(1);
    // Aligning by the shared note «разгон» shifts the compared drive by 5000 - 2000 = 3000 ms.
    // Until chosen, the offset is 0.
    EXPECT_EQ(tab->ComparisonOffsetMs(), 3000);
    // The marker went into the file beside the recording.
    const auto kept = MarkersFile::Load(MarkersFile::PathFor(b));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].ms, 5000);
}

TEST_F(WorkbenchTest, TheCursorFollowsTheReplayAndADoubleClickSeeksIt) {
    const QString path = Write("a.txt", SteadyDrive(30));
    ManualClock clock;
    ReplayTimeline timeline(clock, 30000);
    QString replaying = path;
    // Both lambdas capture by reference, so changing replaying later changes what the window sees
    // as the file being replayed.
    window.SetReplayLink({[&replaying] { return replaying; }, [&timeline] { return &timeline; }});
    DriveTab* tab = OpenTab(path);
    timeline.Seek(12345);
    tab->FollowReplay();
    EXPECT_EQ(tab->View().cursor, 12345);
    timeline.Play();
    // 2'000'000 clock units move the playing replay by 2000 ms, so the cursor goes from 12345 to
    // 14345.
    clock.Advance(2'000'000);
    tab->FollowReplay();
    EXPECT_EQ(tab->View().cursor, 14345);
    PlotView* plot = tab->Plot();
    QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, QPoint(plot->XOf(20000), 100));
    // A double click seeks the replay, not just the cursor. The tolerance is one pixel's worth of
    // milliseconds plus one.
    EXPECT_NEAR(double(timeline.PositionMs()), 20000, tab->View().Span() / plot->width() + 1);
    // Another recording replaying: the workbench leaves it alone.
    replaying = dir.filePath(QStringLiteral("other.txt"));
    timeline.Seek(100);
    tab->FollowReplay();
    // The path the replay reports differs from the tab's file, so FollowReplay leaves the cursor
    // where it was.
    EXPECT_NE(tab->View().cursor, 100);
}

// In recordings joined into one file, a later one's moment sends the replay there, and the
// replay there puts the cursor on it: not on the end of the first recording.
TEST_F(WorkbenchTest, ADoubleClickInALaterJoinedRecordingSeeksTheReplayThere) {
    // Two SteadyDrive texts in one file give two recordings with the same header. The replay's
    // duration must equal the drive's end for their times to line up.
    const QString path = Write("joined.txt", SteadyDrive(10) + SteadyDrive(20));
    SessionRecording recording;
    ASSERT_TRUE(recording.Load(path));
    ASSERT_EQ(recording.Segments().size(), 2u);
    ManualClock clock;
    ReplayTimeline timeline(clock, recording.DurationMs());
    window.SetReplayLink({[&path] { return path; }, [&timeline] { return &timeline; }});
    DriveTab* tab = OpenTab(path);
    ASSERT_EQ(tab->GetDrive().EndMs(), recording.DurationMs());

    // 15 s into the second recording lies past the first recording's end, so it tests the mapping
    // into the later one.
    const qint64 later = recording.Segments()[1].startMs + 15000;
    PlotView* plot = tab->Plot();
    QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, QPoint(plot->XOf(later), 100));
    EXPECT_NEAR(double(timeline.PositionMs()), double(later),
                tab->View().Span() / plot->width() + 1);

    timeline.Seek(later + 2000);
    tab->FollowReplay();
    // The replay's position maps back to the same drive time exactly, with no tolerance.
    EXPECT_EQ(tab->View().cursor, later + 2000);
}

TEST_F(WorkbenchTest, ExportsThePictureAndTheVisibleRows) {
    DriveTab* tab = OpenTab(Write("a.txt", SteadyDrive(10)));
    tab->View().SetLanes({{Channel("rpm")}});
    tab->View().SetRange(1000, 1200);
    tab->Refresh();
    // The picture format follows the file name's extension. Each file is checked by its first
    // bytes: the PNG signature, an XML declaration for SVG, and %PDF.
    for (const char* name : {"plot.png", "plot.svg", "plot.pdf"}) {
        const QString path = dir.filePath(QLatin1String(name));
        prompts.saveFiles.push_back(path);
        window.ExportPictureClick();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray head = f.read(8);
        if (QByteArray(name).endsWith("png"))
            EXPECT_TRUE(head.startsWith("\x89PNG"));
        else if (QByteArray(name).endsWith("svg"))
            EXPECT_TRUE(head.startsWith("<?xml"));
        else
            EXPECT_TRUE(head.startsWith("%PDF"));
    }
    prompts.saveFiles.push_back(dir.filePath(QStringLiteral("rows.csv")));
    window.ExportCsvClick();
    QFile csv(dir.filePath(QStringLiteral("rows.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Only the visible range 1000..1200 ms is written, both ends included, with one column for the
    // only lane's quantity. That gives 29, 30 and 31 times 40 rpm.
    EXPECT_EQ(csv.readAll(), QByteArray("\"Время, с\",Время записи,\"Обороты двигателя, об/мин\"\n"
                                        "1.000,2026-12-13T10:15:03.000,1160\n"
                                        "1.100,2026-12-13T10:15:03.100,1200\n"
                                        "1.200,2026-12-13T10:15:03.200,1240\n"));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// The program's menu opens the workbench on the chosen file.
class WorkbenchMenuTest : public AppFixture {};

TEST_F(WorkbenchMenuTest, FileMenuOpensTheWorkbench) {
    Start();
    // The menu item is found by its object name. Triggering it takes the queued path as the chosen
    // file.
    QAction* item = Find<QAction>("dxBarFileAnalyse");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Анализ записи…"));
    const QString path = dir.filePath(QStringLiteral("drive.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SteadyDrive(3));
    f.close();
    prompts.files.push_back(path);
    item->trigger();
    auto* menu = Form().findChild<WorkbenchMenu*>();
    ASSERT_NE(menu, nullptr);
    WorkbenchWindow* window = menu->Window();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(window->Tabs()->count(), 1);
    // The tab appears at once but its drive is read in the background, so the test waits for
    // Loading to end. SteadyDrive(3) gives 30 rows.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->CurrentTab() && !window->CurrentTab()->Loading(); }));
    ASSERT_NE(window->CurrentTab(), nullptr);
    EXPECT_EQ(window->CurrentTab()->GetDrive().engine.Rows(), 30u);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(WorkbenchMenuTest, AnalyseOnTheCommandLineOpensTheFile) {
    Start();
    const QString path = dir.filePath(QStringLiteral("drive.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SteadyDrive(2));
    f.close();
    StartOptions options;
    options.analyse = path;
    // StartUp with the analyse option opens the workbench on that file, with no file prompt. The 2
    // s drive gives 20 engine rows once read.
    StartUp(*app, options);
    WorkbenchWindow* window = Form().findChild<WorkbenchMenu*>()->Window();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(window->Tabs()->count(), 1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->CurrentTab() && !window->CurrentTab()->Loading(); }));
    ASSERT_NE(window->CurrentTab(), nullptr);
    EXPECT_EQ(window->CurrentTab()->GetDrive().engine.Rows(), 20u);
}
