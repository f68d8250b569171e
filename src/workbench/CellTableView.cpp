/*
 * Builds and shows a CellTable from five line edits and a figure box. Finishing an edit only emits
 * Changed; the owner then calls Rebuild. Rebuild parses the three expressions and both edge lists.
 * On any error it shows every message in red and leaves no table; otherwise it builds the table
 * and calls Fill. Fill lays the grid out afresh and colours each cell with records by the chosen
 * figure. HighlightSpan keeps highlighted_ as row * columns + column and marks those items with
 * kFramedRole, which FramedCellDelegate draws as an orange frame.
 */
#include "workbench/CellTableView.h"

#include "logs/ColorScale.h"
#include "pages/NumberText.h"
#include "workbench/ComputedQuantities.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Item data role read by the delegate; true draws the frame. Fill and HighlightSpan set it from
// highlighted_.
constexpr int kFramedRole = Qt::UserRole + 1;

// The colour under the text, and a frame round the cells the plot's span touches.
class FramedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The frame is drawn after the default painting, so it lies over the cell's background
        // colour and text.
        QStyledItemDelegate::paint(painter, option, index);
        if (index.data(kFramedRole).toBool()) {
            painter->save();
            painter->setPen(QPen(QColor(255, 120, 0), 3));
            // Inset so the 3-pixel pen falls mostly inside the cell's own rectangle.
            painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
            painter->restore();
        }
    }
};

// Header edges use the same number format as the cells.
QString Edge(double v) {
    return NumberText(v);
}

} // namespace

CellTableView::CellTableView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WorkbenchCells"));
    // Each edit only emits Changed when editing is finished; nothing is rebuilt here.
    auto line = [this](const char* name, const QString& text, const QString& tip) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        e->setToolTip(tip);
        connect(e, &QLineEdit::editingFinished, this, &CellTableView::Changed);
        return e;
    };
    x_ = line("WorkbenchCellsX", QStringLiteral("rpm"),
              QStringLiteral("Величина по столбцам (имя или выражение)"));
    y_ = line("WorkbenchCellsY", QStringLiteral("throttle"),
              QStringLiteral("Величина по строкам (имя или выражение)"));
    value_ = line("WorkbenchCellsValue", QStringLiteral("air_fuel"),
                  QStringLiteral("Величина, которую считать по клеткам"));
    // The edge fields start from the default edges written by EdgesText, so ParseEdges in Rebuild
    // reads them back unchanged.
    xEdges_ = line("WorkbenchCellsXEdges", CellTable::EdgesText(CellTable::DefaultXEdges()),
                   QStringLiteral("Границы столбцов через запятую, по возрастанию"));
    yEdges_ = line("WorkbenchCellsYEdges", CellTable::EdgesText(CellTable::DefaultYEdges()),
                   QStringLiteral("Границы строк через запятую, по возрастанию"));
    figure_ = new QComboBox(this);
    figure_->setObjectName(QStringLiteral("WorkbenchCellsFigure"));
    // The order of these items must match the Figure enum (Mean, Count, Min, Max), since Fill
    // casts currentIndex to Figure.
    figure_->addItems({QStringLiteral("Среднее"), QStringLiteral("Число записей"),
                       QStringLiteral("Минимум"), QStringLiteral("Максимум")});
    // A new figure needs no rebuild: each cell already holds count, sum, min and max, so Fill only
    // redraws.
    connect(figure_, &QComboBox::currentIndexChanged, this, &CellTableView::Fill);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("WorkbenchCellsStatus"));
    status_->setWordWrap(true);
    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("WorkbenchCellsGrid"));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setItemDelegate(new FramedCellDelegate(grid_));
    grid_->horizontalHeader()->setDefaultSectionSize(48);
    grid_->verticalHeader()->setDefaultSectionSize(20);
    // cellClicked passes (row, column) but Moments takes (column, row). Without a table a click
    // does nothing.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (table_)
            emit MomentsMarked(table_->Moments(column, row));
    });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Столбцы:"), x_);
    form->addRow(QStringLiteral("Границы:"), xEdges_);
    form->addRow(QStringLiteral("Строки:"), y_);
    form->addRow(QStringLiteral("Границы:"), yEdges_);
    form->addRow(QStringLiteral("Величина:"), value_);
    form->addRow(QStringLiteral("Показать:"), figure_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addWidget(status_);
    layout->addWidget(grid_, 1);
}

// Cells without records return empty text, so they show blank rather than 0.
QString CellTableView::FigureText(const CellTable::Cell& cell, Figure figure) {
    if (cell.count == 0)
        return QString();
    switch (figure) {
    case Figure::Count:
        return QString::number(cell.count);
    case Figure::Min:
        return NumberText(cell.min);
    case Figure::Max:
        return NumberText(cell.max);
    case Figure::Mean:
        break;
    }
    // Three digits after the point are all a cell's mean tells.
    return NumberText(QString::number(cell.Mean(), 'f', 3).toDouble());
}

void CellTableView::Rebuild(const Drive* drive, const ComputedQuantities& names,
                            const ConditionFilter& filter) {
    // The old table and frames go first, so every early return below leaves an empty grid.
    table_.reset();
    highlighted_.clear();
    if (!drive) {
        Fill();
        return;
    }
    QStringList errors;
    // Columns, rows and value are each parsed as a number expression. Every failure is collected
    // so that all of them are reported at once.
    std::optional<Expression> axes[3];
    const QLineEdit* edits[3] = {x_, y_, value_};
    const QString labels[3] = {QStringLiteral("Столбцы"), QStringLiteral("Строки"),
                               QStringLiteral("Величина")};
    for (int i = 0; i < 3; ++i) {
        ExpressionError error;
        axes[i] = names.Parse(edits[i]->text(), Expression::Kind::Number, &error);
        if (!axes[i])
            errors << labels[i] + QStringLiteral(": ") + error.Text();
    }
    QString edgeError;
    // edgeError is shared by both calls; each failure appends it before the next call can
    // overwrite it.
    const auto xEdges = CellTable::ParseEdges(xEdges_->text(), &edgeError);
    if (!xEdges)
        errors << QStringLiteral("Столбцы: ") + edgeError;
    const auto yEdges = CellTable::ParseEdges(yEdges_->text(), &edgeError);
    if (!yEdges)
        errors << QStringLiteral("Строки: ") + edgeError;
    // With any error the table stays null, so Fill empties the grid under the red message.
    if (!errors.isEmpty()) {
        status_->setText(errors.join(QLatin1Char('\n')));
        status_->setStyleSheet(QStringLiteral("color: #b00000"));
        Fill();
        return;
    }
    // xName_ becomes the tooltip of the first column header in Fill.
    xName_ = x_->text().trimmed();
    yName_ = y_->text().trimmed();
    // Built over the whole time range (the constructor's default fromMs and toMs) with the given
    // filter.
    table_ =
        std::make_unique<CellTable>(*drive, *axes[0], *axes[1], *axes[2], *xEdges, *yEdges, filter);
    // Clears the red style a previous error may have left.
    status_->setStyleSheet(QString());
    // For example "Записей в клетках: 1532 (по условию)" while the filter is active.
    status_->setText(QStringLiteral("Записей в клетках: %1%2")
                         .arg(table_->Counted())
                         .arg(filter.Active() ? QStringLiteral(" (по условию)") : QString()));
    Fill();
}

void CellTableView::Fill() {
    if (!table_) {
        grid_->setRowCount(0);
        grid_->setColumnCount(0);
        return;
    }
    const CellTable& t = *table_;
    grid_->setRowCount(t.Rows());
    grid_->setColumnCount(t.Columns());
    QStringList across, down;
    // One header per cell from two consecutive edges, e.g. edges 0,400,800 give "0–400" and
    // "400–800".
    for (int c = 0; c < t.Columns(); ++c)
        across << Edge(t.XEdges()[std::size_t(c)]) + QStringLiteral("–") +
                      Edge(t.XEdges()[std::size_t(c) + 1]);
    for (int r = 0; r < t.Rows(); ++r)
        down << Edge(t.YEdges()[std::size_t(r)]) + QStringLiteral("–") +
                    Edge(t.YEdges()[std::size_t(r) + 1]);
    grid_->setHorizontalHeaderLabels(across);
    grid_->setVerticalHeaderLabels(down);
    // Column 0 always exists here, because ParseEdges accepts no fewer than two edges.
    grid_->horizontalHeaderItem(0)->setToolTip(xName_);
    const Figure figure = Figure(figure_->currentIndex());
    // The colours span the figure's values over the cells that have records.
    bool any = false;
    double low = 0, high = 0;
    auto figureOf = [figure](const CellTable::Cell& cell) {
        switch (figure) {
        case Figure::Count:
            return double(cell.count);
        case Figure::Min:
            return cell.min;
        case Figure::Max:
            return cell.max;
        case Figure::Mean:
            break;
        }
        return cell.Mean();
    };
    // First pass: low and high over cells with records only. Empty cells (all zeros) would
    // otherwise pull the colour range to 0.
    for (int r = 0; r < t.Rows(); ++r)
        for (int c = 0; c < t.Columns(); ++c)
            if (const CellTable::Cell& cell = t.At(c, r); cell.count > 0) {
                const double v = figureOf(cell);
                // The first cell with records seeds both ends.
                low = any ? std::min(low, v) : v;
                high = any ? std::max(high, v) : v;
                any = true;
            }
    for (int r = 0; r < t.Rows(); ++r)
        for (int c = 0; c < t.Columns(); ++c) {
            const CellTable::Cell& cell = t.At(c, r);
            // Every cell gets an item, so item() lookups for frames find one for each index while
            // a table exists.
            auto* item = new QTableWidgetItem(FigureText(cell, figure));
            item->setTextAlignment(Qt::AlignCenter);
            if (cell.count > 0) {
                // Only cells with records get a colour and a tooltip; empty ones keep the grid's
                // default look.
                const Rgb back = ColorScale::ForValue(figureOf(cell), low, high);
                const Rgb text = ColorScale::TextOn(back);
                item->setBackground(QColor(back.r, back.g, back.b));
                item->setForeground(QColor(text.r, text.g, text.b));
                item->setToolTip(QStringLiteral("Записей: %1\nСреднее: %2\nМин: %3\nМакс: %4")
                                     .arg(cell.count)
                                     .arg(FigureText(cell, Figure::Mean), NumberText(cell.min),
                                          NumberText(cell.max)));
            }
            grid_->setItem(r, c, item);
        }
    // New items carry no frame, so the current frames are applied again. With 16 columns, index 35
    // decodes to row 2, column 3.
    for (int index : highlighted_)
        if (QTableWidgetItem* item = grid_->item(index / t.Columns(), index % t.Columns()))
            item->setData(kFramedRole, true);
}

void CellTableView::HighlightSpan(std::optional<qint64> t0, std::optional<qint64> t1) {
    std::vector<int> cells;
    // Without a table, or without either end of the span, no cell is framed.
    if (table_ && t0 && t1)
        cells = table_->CellsIn(*t0, *t1);
    // An unchanged set returns at once, so moving the cursors within the same cells touches no
    // item.
    if (cells == highlighted_)
        return;
    highlighted_ = cells;
    // Without a table the grid has no items to mark.
    if (!table_)
        return;
    // Every frame is cleared first, then the new set is marked.
    for (int r = 0; r < grid_->rowCount(); ++r)
        for (int c = 0; c < grid_->columnCount(); ++c)
            if (QTableWidgetItem* item = grid_->item(r, c))
                item->setData(kFramedRole, false);
    for (int index : highlighted_)
        if (QTableWidgetItem* item =
                grid_->item(index / table_->Columns(), index % table_->Columns()))
            item->setData(kFramedRole, true);
}
