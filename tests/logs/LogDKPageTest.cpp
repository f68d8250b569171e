#include "LogFixture.h"

#include "logs/ColorLegend.h"
#include "logs/ColorScale.h"

#include <QAction>
#include <QHeaderView>
#include <QImage>

namespace {

class LogDKPageTest : public LogFixture {
protected:
    LogDKPageTest() { page = Form().LogDK(); }
    // One poll answered with `first` as the byte at the requested address.
    void Poll(int first) {
        Answer(QByteArray(1, char(first)) + QByteArray(63, '\x55'), 0x63);
        page->TimerLogDKTimer();
    }
    QString Cell(int row, int column) { return List("LvDK")->topLevelItem(row)->text(column); }

    LogDKPage* page = nullptr;
};

TEST_F(LogDKPageTest, GridIsBuiltAtTheFirstShowingOnly) {
    QTreeWidget* grid = List("LvDK");
    EXPECT_EQ(grid->topLevelItemCount(), 0);
    EXPECT_EQ(grid->columnCount(), 18);
    QStringList bar;
    for (QAction* a : Find<QWidget>("ActionToolBarDK")->actions())
        bar << a->objectName() + "|" + a->text() + "|" + (a->isEnabled() ? "on" : "off");
    EXPECT_EQ(bar, (QStringList{"aFileDK|Файл|off", "aSaveDK|Сохранить|off",
                                "aExportDKExcel|Экспорт в Excel|on"}));

    Form().dxSideBarItemClick(120);
    EXPECT_EQ(VisiblePages(), QStringList{"PanelLogDK"});
    ASSERT_EQ(grid->topLevelItemCount(), 16);
    QStringList header;
    for (int c = 0; c < 18; ++c)
        header << grid->headerItem()->text(c);
    EXPECT_EQ(header, QStringList() << "" << QStringList(16, "**") << "");
    Poll(7);
    Form().dxSideBarItemClick(100);
    Form().dxSideBarItemClick(120);
    EXPECT_EQ(grid->topLevelItemCount(), 16);
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(grid->topLevelItem(r)->text(0), "FD**");
        EXPECT_EQ(grid->topLevelItem(r)->columnCount(), 18) << r; // caption + 17 sub-items
    }
    EXPECT_EQ(Cell(0, 1), "7");
    EXPECT_EQ(page->DkCellIndex, 1); // the walk goes on where it stopped
}

TEST_F(LogDKPageTest, EachPollReadsOneCellAndWalksOn) {
    Form().dxSideBarItemClick(120);
    const struct {
        int index;
        int value;
        int row;
        int column;
        int next;
    } cases[] = {{0x00, 1, 0, 1, 1},
                 {0x5A, 0x80, 5, 11, 0x5B},
                 {0x0F, 9, 0, 16, 0x10},
                 {0x10, 3, 1, 1, 0x11},
                 {0xFF, 255, 15, 16, 0}};
    for (const auto& c : cases) {
        page->DkCellIndex = c.index;
        line->written.clear();
        Poll(c.value);
        QByteArray request = QByteArray::fromHex("2300FD0040");
        request[3] = char(c.index);
        EXPECT_EQ(line->written, KwpFrame(request, 0x10, 0xF1)) << c.index;
        EXPECT_EQ(Cell(c.row, c.column), QString::number(c.value)) << c.index;
        EXPECT_EQ(page->DkCellIndex, c.next) << c.index;
    }
    // A failed read leaves its cell and still moves on.
    page->DkCellIndex = 0x5A;
    Answer(QByteArray());
    page->TimerLogDKTimer();
    EXPECT_EQ(Cell(5, 11), "128");
    EXPECT_EQ(page->DkCellIndex, 0x5B);

    // Not shown, or no session: nothing is read.
    Link().State().DiagSessionActive = false;
    line->written.clear();
    page->TimerLogDKTimer();
    Link().State().DiagSessionActive = true;
    Form().dxSideBarItemClick(100);
    page->TimerLogDKTimer();
    EXPECT_TRUE(line->written.isEmpty());
    EXPECT_EQ(page->DkCellIndex, 0x5B);
}

Rgb CellColor(const QBrush& brush) {
    const QColor c = brush.color();
    return {quint8(c.red()), quint8(c.green()), quint8(c.blue())};
}

// Each read cell is coloured by its value between the grid's lowest and highest, its text is
// black or white as reads better, and the legend names the range; unread cells stay plain.
TEST_F(LogDKPageTest, CellsAreColouredByValue) {
    Form().dxSideBarItemClick(120);
    auto* legend = Find<ColorLegend>("LegendDK");
    ASSERT_NE(legend, nullptr);
    EXPECT_FALSE(legend->HasRange());
    QTreeWidget* grid = List("LvDK");
    auto background = [grid](int cell) {
        return grid->topLevelItem(cell / 16)->background(cell % 16 + 1);
    };

    page->DkCellIndex = 0;
    Poll(140);
    EXPECT_EQ(CellColor(background(0)), ColorScale::At(0.5)); // one value: the middle
    EXPECT_EQ(background(1).style(), Qt::NoBrush);
    Poll(100); // a new lowest value recolours the cells read before it
    EXPECT_EQ(CellColor(background(0)), ColorScale::At(1));
    EXPECT_EQ(CellColor(background(1)), ColorScale::At(0));

    auto value = [](int cell) { return 100 + (cell * 37) % 60; };
    for (int cell = 2; cell < 256; ++cell)
        Poll(value(cell));
    EXPECT_EQ(legend->Low(), 100);
    EXPECT_EQ(legend->High(), 159);
    for (int cell = 0; cell < 256; ++cell) {
        const int v = cell == 0 ? 140 : cell == 1 ? 100 : value(cell);
        QTreeWidgetItem* item = grid->topLevelItem(cell / 16);
        const int column = cell % 16 + 1;
        EXPECT_EQ(item->text(column), QString::number(v)) << cell;
        ASSERT_EQ(item->background(column).style(), Qt::SolidPattern) << cell;
        const Rgb bg = CellColor(item->background(column));
        EXPECT_EQ(bg, ColorScale::ForValue(v, 100, 159)) << cell;
        EXPECT_GE(ColorScale::Contrast(CellColor(item->foreground(column)), bg), 4.5) << cell;
    }
    // The colours reach the screen (the lists' style sheet would leave them unpainted).
    const QImage shown = grid->viewport()->grab().toImage();
    for (int cell : {0, 1, 2, 17}) {
        QTreeWidgetItem* item = grid->topLevelItem(cell / 16);
        const QRect r = grid->visualItemRect(item);
        const int x = grid->header()->sectionViewportPosition(cell % 16 + 1) + 2;
        const QColor pixel = shown.pixelColor(x, r.top() + 2);
        EXPECT_EQ(pixel, item->background(cell % 16 + 1).color()) << cell;
    }
    // Captions and the last, empty column are not cells.
    EXPECT_EQ(grid->topLevelItem(0)->background(0).style(), Qt::NoBrush);
    EXPECT_EQ(grid->topLevelItem(0)->background(17).style(), Qt::NoBrush);
}

// The scale darkens to lightens step by step, and black or white text reads on every colour
// of it (4.5:1, the guidelines' level for normal text).
TEST(ColorScale, SequentialAndReadable) {
    double previous = -1;
    for (int i = 0; i <= 1000; ++i) {
        const Rgb c = ColorScale::At(i / 1000.0);
        const double l = ColorScale::Luminance(c);
        EXPECT_GE(l, previous - 1e-3) << i; // rounding to bytes may dither a little
        previous = l;
        const Rgb text = ColorScale::TextOn(c);
        EXPECT_TRUE(text == (Rgb{0, 0, 0}) || text == (Rgb{255, 255, 255})) << i;
        EXPECT_GE(ColorScale::Contrast(text, c), 4.5) << i;
    }
    EXPECT_GT(ColorScale::Luminance(ColorScale::At(1)),
              10 * ColorScale::Luminance(ColorScale::At(0)));
    EXPECT_EQ(ColorScale::At(-3), ColorScale::At(0));
    EXPECT_EQ(ColorScale::At(7), ColorScale::At(1));
    EXPECT_EQ(ColorScale::ForValue(5, 5, 5), ColorScale::At(0.5));
    EXPECT_EQ(ColorScale::TextOn(ColorScale::At(0)), (Rgb{255, 255, 255}));
    EXPECT_EQ(ColorScale::TextOn(ColorScale::At(1)), (Rgb{0, 0, 0}));
}

} // namespace
