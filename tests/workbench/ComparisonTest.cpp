#include "DriveText.h"

#include "workbench/CursorReadout.h"
#include "workbench/DriveComparison.h"
#include "workbench/DriveLoader.h"
#include "workbench/DriveTab.h"
#include "workbench/PlotView.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace DriveText;

namespace {

// Engine records every 100 ms: rpm from `rpmBytes` (× 40), throttle 100 % where `pulls` says.
QByteArray Text(const std::vector<int>& rpmBytes,
                const std::vector<std::pair<int, int>>& pulls = {}) {
    QByteArray text = Header();
    for (int i = 0; i < int(rpmBytes.size()); ++i) {
        int throttle = 10;
        for (const auto& [from, to] : pulls)
            throttle = i >= from && i <= to ? 100 : throttle;
        text +=
            Record(100 * (i + 1), Payload(1, 35, {{11, throttle}, {12, rpmBytes[std::size_t(i)]}}));
    }
    return text;
}

std::vector<int> Rising(int records, int from, int step) {
    std::vector<int> v;
    for (int i = 0; i < records; ++i)
        v.push_back(std::min(255, from + i * step));
    return v;
}

class Compared : public ::testing::Test {
protected:
    Compared() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path()); }
    QString Write(const char* name, const QByteArray& text) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // The readout's row of rpm: its columns by header.
    QString Cell(DriveTab& tab, const QString& header) {
        QTreeWidget* list = tab.Readout()->List();
        for (int c = 0; c < list->columnCount(); ++c)
            if (list->headerItem()->text(c) == header && !list->isColumnHidden(c))
                return list->topLevelItem(0)->text(c);
        return QStringLiteral("<no column>");
    }
    QTemporaryDir dir;
};

} // namespace

// Both drives' numbers: B's value and A − B beside A's in the readout and the lane title,
// with B read at its own moment under the offset, and nothing where B has no record.
TEST_F(Compared, TheReadoutAndLaneTitlesCarryTheSecondDrivesNumbers) {
    const QString a = Write("a.txt", Text(Rising(100, 20, 1)));
    const QString b = Write("b.txt", Text(Rising(50, 30, 2)));
    DriveTab tab;
    ASSERT_TRUE(tab.Open(a));
    tab.View().SetLanes({{WorkbenchChannels::IndexOf(QStringLiteral("rpm"))}});
    tab.View().cursor = 1000; // A: byte 29 (1160 rpm); B: byte 48 (1920 rpm)
    tab.Refresh();
    EXPECT_EQ(Cell(tab, QStringLiteral("Курсор")), QStringLiteral("1160 об/мин"));
    EXPECT_EQ(Cell(tab, QStringLiteral("Запись B")), QStringLiteral("<no column>"));
    QString error;
    ASSERT_TRUE(tab.Compare(b, &error)) << error.toStdString();
    EXPECT_EQ(Cell(tab, QStringLiteral("Курсор")), QStringLiteral("1160 об/мин"));
    EXPECT_EQ(Cell(tab, QStringLiteral("Запись B")), QStringLiteral("1920 об/мин"));
    EXPECT_EQ(Cell(tab, QStringLiteral("A − B")), QStringLiteral("-760"));
    const int rpm = WorkbenchChannels::IndexOf(QStringLiteral("rpm"));
    DriveComparison both{&tab.GetDrive(), tab.Comparison(), 0};
    EXPECT_EQ(both.Text(rpm, 1000), QStringLiteral("B: 1920 об/мин, A−B: -760 об/мин"));

    // B moved 2 s later: at A's 3 s it reads its own 1 s.
    tab.SetComparisonOffset(2000);
    tab.View().cursor = 3000; // A: byte 49 (1960 rpm)
    tab.Refresh();
    EXPECT_EQ(Cell(tab, QStringLiteral("Запись B")), QStringLiteral("1920 об/мин"));
    EXPECT_EQ(Cell(tab, QStringLiteral("A − B")), QStringLiteral("40"));
    // Past B's end there is no B value and no difference.
    tab.View().cursor = 9000;
    tab.Refresh();
    EXPECT_EQ(Cell(tab, QStringLiteral("Запись B")), QString());
    EXPECT_EQ(Cell(tab, QStringLiteral("A − B")), QString());
    both.offsetMs = 2000;
    EXPECT_EQ(both.Text(rpm, 9000), QStringLiteral("B: —"));
}

// The offset moves by hand: typed in its box, or B dragged with Shift on the plot.
TEST_F(Compared, TheOffsetIsTypedOrDraggedByHand) {
    DriveTab tab;
    ASSERT_TRUE(tab.Open(Write("a.txt", Text(Rising(100, 20, 1)))));
    QString error;
    ASSERT_TRUE(tab.Compare(Write("b.txt", Text(Rising(100, 20, 1))), &error));
    tab.resize(1200, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    tab.OffsetBox()->setValue(1.5);
    EXPECT_EQ(tab.ComparisonOffsetMs(), 1500);

    PlotView* plot = tab.Plot();
    const QRect area = plot->PlotArea();
    const double msPerPixel = tab.View().Span() / area.width();
    const QPoint start(area.left() + 100, area.center().y());
    const double from = tab.View().From();
    QTest::mousePress(plot, Qt::LeftButton, Qt::ShiftModifier, start);
    QTest::mouseMove(plot, start + QPoint(30, 0));
    QTest::mouseMove(plot, start + QPoint(60, 0));
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::ShiftModifier, start + QPoint(60, 0));
    EXPECT_NEAR(tab.ComparisonOffsetMs(), 1500 + 60 * msPerPixel, 1);
    EXPECT_NEAR(tab.OffsetBox()->value(), tab.ComparisonOffsetMs() / 1000, 0.05);
    // The plot itself did not pan.
    EXPECT_EQ(tab.View().From(), from);
}

// Full-throttle pulls: held open at least 1.5 s with the engine speed rising; a pull cut by a
// lost link or a fall of the engine speed does not count. Aligning at pull N puts B's on A's.
TEST_F(Compared, FullThrottlePullsAreFoundAndAligned) {
    std::vector<int> rpm = Rising(200, 20, 0);
    for (int i = 20; i <= 45; ++i) // a pull of 2.5 s
        rpm[std::size_t(i)] = 30 + (i - 20) * 3;
    for (int i = 60; i <= 70; ++i) // too short: 1 s
        rpm[std::size_t(i)] = 30 + (i - 60) * 3;
    for (int i = 100; i <= 130; ++i) // open, but the engine speed falls
        rpm[std::size_t(i)] = 150 - (i - 100);
    for (int i = 150; i <= 180; ++i)
        rpm[std::size_t(i)] = 40 + (i - 150) * 4;
    DriveLoader a;
    ASSERT_TRUE(a.OpenBytes(Text(rpm, {{20, 45}, {60, 70}, {100, 130}, {150, 180}})));
    const std::vector<DriveComparison::Pull> pulls = DriveComparison::Pulls(a.GetDrive());
    ASSERT_EQ(pulls.size(), 2u);
    EXPECT_EQ(pulls[0].startMs, 2100);
    EXPECT_EQ(pulls[0].endMs, 4600);
    EXPECT_EQ(pulls[0].fromRpm, 1200);
    EXPECT_EQ(pulls[0].toRpm, 4200);
    EXPECT_EQ(pulls[1].startMs, 15100);

    // 2.9 s open, cut in two by a lost adapter: neither half is long enough.
    DriveLoader whole;
    DriveLoader cut;
    QByteArray text = Text(Rising(30, 30, 2), {{0, 29}});
    ASSERT_TRUE(whole.OpenBytes(text));
    EXPECT_EQ(DriveComparison::Pulls(whole.GetDrive()).size(), 1u);
    text.insert(text.indexOf("\n1600 ") + 1, "#event 1550 adapter-lost; reason x\n");
    ASSERT_TRUE(cut.OpenBytes(text));
    EXPECT_EQ(DriveComparison::Pulls(cut.GetDrive()).size(), 0u);

    // In the workbench: B's second pull starts 5 s after A's second.
    std::vector<int> later = rpm;
    later.insert(later.begin(), 50, 20);
    DriveTab tab;
    ASSERT_TRUE(tab.Open(Write("a.txt", Text(rpm, {{20, 45}, {150, 180}}))));
    QString error;
    ASSERT_TRUE(tab.Compare(Write("b.txt", Text(later, {{70, 95}, {200, 230}})), &error));
    QComboBox* align = tab.Alignment();
    ASSERT_EQ(align->count(), 3);
    EXPECT_EQ(align->itemText(2), QStringLiteral("По разгону 2 (00:00:15)"));
    align->setCurrentIndex(2);
    EXPECT_EQ(tab.ComparisonOffsetMs(), -5000);
    align->setCurrentIndex(0);
    EXPECT_EQ(tab.ComparisonOffsetMs(), 0);
}
