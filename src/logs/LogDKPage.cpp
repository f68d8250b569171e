#include "logs/LogDKPage.h"

#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "logs/ColorLegend.h"
#include "logs/ColorScale.h"
#include "logs/ListExport.h"
#include "logs/LogToolBar.h"
#include "pagebase/PageContext.h"
#include "pagebase/RunCaughtAsync.h"
#include "pages/ReportList.h"

#include <QAction>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kRows = 16;
constexpr int kSubItems = LogDKPage::kGridColumns - 1;

// The lists' grid-line style sheet keeps the style from painting an item's own background, so
// the cells' colours are painted here, under the text and the lines.
class CellColourDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>())
            painter->fillRect(option.rect, background.value<QBrush>());
        QStyledItemDelegate::paint(painter, option, index);
    }
};

} // namespace

LogDKPage::LogDKPage(PageContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), openWorkbook_(OpenWithDesktop) {
    setObjectName(QStringLiteral("PanelLogDK"));

    QToolBar* bar = MakeLogToolBar(QStringLiteral("ActionToolBarDK"), 26, this);
    aFileDK_ = AddLogAction(bar, QStringLiteral("aFileDK"), QStringLiteral("Файл"), 0, false);
    aSaveDK_ = AddLogAction(bar, QStringLiteral("aSaveDK"), QStringLiteral("Сохранить"), 3, false);
    aExportDKExcel_ = AddLogAction(bar, QStringLiteral("aExportDKExcel"),
                                   QStringLiteral("Экспорт в Excel"), 7, true);
    connect(aFileDK_, &QAction::triggered, this, &LogDKPage::aFileDKExecute);
    connect(aSaveDK_, &QAction::triggered, this, &LogDKPage::aSaveDKExecute);
    connect(aExportDKExcel_, &QAction::triggered, this, &LogDKPage::aExportDKExcelExecute);

    // Captions and rows come with the first showing of the page.
    QList<ReportList::Column> columns;
    for (int c = 0; c < kGridColumns; ++c)
        columns << ReportList::Column{QString(), 40};
    lvDK_ = ReportList::Make(QStringLiteral("LvDK"), columns, this);
    lvDK_->setFixedHeight(254);
    lvDK_->setItemDelegate(new CellColourDelegate(lvDK_));
    values_.fill(-1);

    legend_ = new ColorLegend(this);
    legend_->setObjectName(QStringLiteral("LegendDK"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(lvDK_);
    layout->addWidget(legend_);
    layout->addStretch(1);
}

QByteArray LogDKPage::CellRequest(int cell) {
    QByteArray request = QByteArray::fromHex("2300FD0040");
    request[3] = char(quint8(cell));
    return request;
}

void LogDKPage::ShowLogDKPage() {
    lvDK_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    if (lvDK_->topLevelItemCount() == 0) {
        for (int r = 0; r < kRows; ++r)
            (new QTreeWidgetItem(lvDK_))->setText(0, QStringLiteral("FD**"));
        QTreeWidgetItem* header = lvDK_->headerItem();
        for (int c = 1; c <= 16; ++c)
            header->setText(c, QStringLiteral("**"));
    }
    // Every cell must exist before a poll replaces it.
    for (int r = 0; r < lvDK_->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = lvDK_->topLevelItem(r);
        for (int c = item->columnCount(); c <= kSubItems; ++c)
            item->setText(c, QString());
    }
    lvDK_->viewport()->update();
    ctx_.showWorkPanel(objectName());
}

void LogDKPage::StartAfresh() {
    values_.fill(-1);
    low_ = -1;
    high_ = -1;
    legend_->ClearRange();
    for (int r = 0; r < lvDK_->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = lvDK_->topLevelItem(r);
        for (int c = 1; c <= kSubItems && c < item->columnCount(); ++c) {
            item->setText(c, QString());
            item->setData(c, Qt::BackgroundRole, QVariant());
            item->setData(c, Qt::ForegroundRole, QVariant());
        }
    }
    lvDK_->viewport()->update();
}

void LogDKPage::aExportDKExcelExecute() {
    ExportListToExcel(*lvDK_, openWorkbook_, ctx_.log);
}

Task<void> LogDKPage::TimerLogDKTimer() {
    LinkTurn turn;
    if (!isVisible() || !TakeTurnToPoll(ctx_, turn))
        co_return;
    co_await RunCaughtAsync(ctx_.log, Poll());
}

Task<void> LogDKPage::Poll() {
    const QByteArray payload = co_await ctx_.link.KwpQuery(CellRequest(DkCellIndex));
    // An answer that comes after the user has left the page is not put on it; the cell is
    // read again when the page is back.
    if (!isVisible())
        co_return;
    if (!payload.isEmpty()) {
        // The grid has its rows only once the page has been shown through the side bar.
        if (QTreeWidgetItem* item = lvDK_->topLevelItem(DkCellIndex / 16)) {
            const int value = quint8(payload.at(0));
            item->setText(DkCellIndex % 16 + 1, QString::number(value));
            values_[size_t(DkCellIndex)] = value;
            Recolour(DkCellIndex);
        }
    }
    DkCellIndex = DkCellIndex >= kCells - 1 ? 0 : DkCellIndex + 1;
    lvDK_->viewport()->update();
}

void LogDKPage::Recolour(int cell) {
    int low = 256;
    int high = -1;
    for (int v : values_) {
        if (v >= 0) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if (low == low_ && high == high_) {
        PaintCell(cell);
        return;
    }
    low_ = low;
    high_ = high;
    legend_->SetRange(low, high);
    for (int c = 0; c < kCells; ++c)
        PaintCell(c);
}

void LogDKPage::PaintCell(int cell) {
    const int value = values_[size_t(cell)];
    QTreeWidgetItem* item = lvDK_->topLevelItem(cell / 16);
    if (value < 0 || !item)
        return;
    const Rgb background = ColorScale::ForValue(value, low_, high_);
    const Rgb text = ColorScale::TextOn(background);
    item->setBackground(cell % 16 + 1, QColor(background.r, background.g, background.b));
    item->setForeground(cell % 16 + 1, QColor(text.r, text.g, text.b));
}
