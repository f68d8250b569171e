/*
 * Runs the analysis panel beside the time plot: a condition filter, a list of user-computed
 * quantities with their values at the cursor, in drive B and over the cursor span, and a cell
 * table, with CSV export of records and cells. Quantities come from ComputedQuantities and are
 * saved after each change. Rows of the tree are made in the order of computed_.Items(), and Show
 * relies on that order by index. series_ and seriesB_ hold full series only for quantities ticked
 * for the plot. SetDrive, SetCondition and the list edits all end in Evaluate or RebuildCells, so
 * the plot traces, the statistics and the cell table follow every change.
 */
#include "workbench/AnalysisPanel.h"

#include "pages/NumberText.h"
#include "workbench/CellTableView.h"
#include "workbench/ComputedLane.h"
#include "workbench/Drive.h"
#include "workbench/DriveComparison.h"
#include "workbench/PlotViewState.h"
#include "workbench/TableCsv.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The order matches the header labels set in the constructor; Columns is only the count.
enum Column { Name, AtCursor, OtherDrive, AMinusB, Min, Mean, Max, Formula, Columns };

const QString kFault = QStringLiteral("color: #b00000");

// The value is rounded to twelve significant digits and read back before NumberText formats it, so
// 0.1 + 0.2 (0.30000000000000004) is shown as 0.3.
QString WithUnit(double v, const QString& unit) {
    // Twelve digits: the last bits of a computed value are noise.
    const QString number = NumberText(QByteArray::number(v, 'g', 12).toDouble());
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

// Open and permission errors get the message about a missing folder or rights; every other error
// gets the one about a full or unreachable disk.
QString WriteFailure(const QSaveFile& file) {
    return file.error() == QFileDevice::OpenError || file.error() == QFileDevice::PermissionsError
               ? QStringLiteral("не удаётся создать файл (нет такой папки или нет прав на запись)")
               : QStringLiteral("ошибка записи (диск полон или недоступен)");
}

} // namespace

AnalysisPanel::AnalysisPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WorkbenchAnalysis"));
    // Loaded before FillList at the end of the constructor, which builds the rows from it.
    computed_ = ComputedQuantities::Load();

    condition_ = new QLineEdit(this);
    condition_->setObjectName(QStringLiteral("WorkbenchCondition"));
    condition_->setPlaceholderText(QStringLiteral("Условие: coolant_temp > 80 && throttle > 80"));
    condition_->setClearButtonEnabled(true);
    condition_->setToolTip(QStringLiteral(
        "Сравнения (> >= < <= == !=) величин и чисел, && (и), || (или), ! (не), скобки. "
        "Пустое условие пропускает всё."));
    conditionStatus_ = new QLabel(this);
    conditionStatus_->setObjectName(QStringLiteral("WorkbenchConditionStatus"));
    conditionStatus_->setWordWrap(true);
    // Runs on Enter or when the field loses focus, not on each keystroke.
    connect(condition_, &QLineEdit::editingFinished, this,
            [this] { SetCondition(condition_->text()); });

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("WorkbenchComputed"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("Величина"), QStringLiteral("Курсор"),
                            QStringLiteral("Запись B"), QStringLiteral("A − B"),
                            QStringLiteral("Мин"), QStringLiteral("Среднее"),
                            QStringLiteral("Макс"), QStringLiteral("Формула")});
    list_->header()->setSectionResizeMode(QHeaderView::Interactive);
    list_->setColumnHidden(OtherDrive, true);
    list_->setColumnHidden(AMinusB, true);
    definition_ = new QLineEdit(this);
    definition_->setObjectName(QStringLiteral("WorkbenchDefinition"));
    definition_->setPlaceholderText(QStringLiteral("имя = выражение, например duty = "
                                                   "injection_pulse * rpm / 1200"));
    definition_->setToolTip(QStringLiteral(
        "Величины по коротким именам, числа, + − × ÷ (или + - * /), скобки, abs(x), min(a, b), "
        "max(a, b), d(x) — скорость изменения в секунду."));
    definitionStatus_ = new QLabel(this);
    definitionStatus_->setObjectName(QStringLiteral("WorkbenchDefinitionStatus"));
    definitionStatus_->setWordWrap(true);
    auto* add = new QPushButton(QStringLiteral("Добавить"), this);
    add->setObjectName(QStringLiteral("WorkbenchAddComputed"));
    auto* remove = new QPushButton(QStringLiteral("Удалить"), this);
    remove->setObjectName(QStringLiteral("WorkbenchRemoveComputed"));
    auto* presets = new QToolButton(this);
    presets->setObjectName(QStringLiteral("WorkbenchComputedPresets"));
    presets->setText(QStringLiteral("Готовые"));
    presets->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(presets);
    for (const ComputedQuantities::Preset& p : ComputedQuantities::Presets()) {
        QAction* a = menu->addAction(p.caption + QStringLiteral(": ") + p.definition);
        // The preset's refusal text is not shown; Save and Evaluate run whether or not Add
        // accepted it.
        connect(a, &QAction::triggered, this, [this, p] {
            ExpressionError error;
            computed_.Add(p.definition, &error, p.unit, p.caption);
            computed_.Save();
            Evaluate();
        });
    }
    presets->setMenu(menu);
    connect(add, &QPushButton::clicked, this, [this] {
        // The text is cleared only when accepted, so a refused definition stays in the field to be
        // corrected.
        if (AddComputed(definition_->text()))
            definition_->clear();
    });
    // Enter in the definition field goes through the same path as the button.
    connect(definition_, &QLineEdit::returnPressed, add, &QPushButton::click);
    connect(remove, &QPushButton::clicked, this, [this] {
        // The stored name in UserRole is used, since the shown text may be a caption.
        if (QTreeWidgetItem* item = list_->currentItem())
            RemoveComputed(item->data(Name, Qt::UserRole).toString());
    });

    // FillList and SetShown block the tree's signals while setting check states, so this reacts
    // only to the user ticking a box.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == Name)
            SetShown(item->data(Name, Qt::UserRole).toString(),
                     item->checkState(Name) == Qt::Checked);
    });

    auto* computedPage = new QWidget(this);
    auto* row = new QHBoxLayout;
    row->addWidget(definition_, 1);
    row->addWidget(add);
    row->addWidget(remove);
    row->addWidget(presets);
    auto* computedLayout = new QVBoxLayout(computedPage);
    computedLayout->setContentsMargins(0, 0, 0, 0);
    computedLayout->addWidget(list_, 1);
    computedLayout->addLayout(row);
    computedLayout->addWidget(definitionStatus_);

    cells_ = new CellTableView(this);
    connect(cells_, &CellTableView::Changed, this, &AnalysisPanel::RebuildCells);
    connect(cells_, &CellTableView::MomentsMarked, this, &AnalysisPanel::MomentsMarked);

    auto* pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("WorkbenchAnalysisPages"));
    pages->addTab(computedPage, QStringLiteral("Вычисляемые"));
    pages->addTab(cells_, QStringLiteral("По клеткам"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(condition_);
    layout->addWidget(conditionStatus_);
    layout->addWidget(pages, 1);
    FillList();
}

// The list is rebuilt when no drive was set before or when drive B appears or goes; a file that
// grows with the same comparison keeps the rows.
void AnalysisPanel::SetDrive(const Drive* drive, const Drive* comparison) {
    // The list is made anew only when its columns change: a growing file keeps the
    // user's selection.
    const bool columns = (comparison_ != nullptr) != (comparison != nullptr) || !drive_;
    drive_ = drive;
    comparison_ = comparison;
    // A filter is built over a drive's records, so the kept condition is parsed and built again
    // for the new drive.
    if (!conditionText_.isEmpty())
        SetCondition(conditionText_);
    Evaluate(columns);
}

bool AnalysisPanel::SetCondition(const QString& text) {
    // Only set when different, so text already in the field is left as it stands.
    if (condition_->text() != text)
        condition_->setText(text);
    if (text.trimmed().isEmpty()) {
        const bool was = filter_.Active();
        filter_ = ConditionFilter();
        // Any change bumps the version, so the span statistics keyed on it are valued again.
        ++filterVersion_;
        conditionText_.clear();
        conditionStatus_->clear();
        // Cells and listeners are told only if a filter was in force before.
        if (was) {
            RebuildCells();
            emit FilterChanged();
        }
        return true;
    }
    ExpressionError error;
    const std::optional<Expression> condition =
        computed_.Parse(text, Expression::Kind::Condition, &error);
    // On a fault the previous filter, its text and its version stay as they were.
    if (!condition) {
        conditionStatus_->setStyleSheet(kFault);
        conditionStatus_->setText(QStringLiteral("Условие не принято: ") + error.Text());
        return false;
    }
    conditionText_ = text;
    // Without a drive the text is kept but the filter is empty; SetDrive builds it later.
    filter_ = drive_ ? ConditionFilter(*drive_, *condition) : ConditionFilter();
    ++filterVersion_;
    conditionStatus_->setStyleSheet(QString());
    if (drive_) {
        // For example 12345 ms passing of a 60000 ms drive reads "12.3 с" of "60.0 с".
        const qint64 passed = filter_.PassedMs(0, drive_->EndMs());
        conditionStatus_->setText(
            QStringLiteral("Проходит %1 из %2")
                .arg(QString::number(double(passed) / 1000.0, 'f', 1) + QStringLiteral(" с"),
                     QString::number(double(drive_->EndMs()) / 1000.0, 'f', 1) +
                         QStringLiteral(" с")));
    }
    RebuildCells();
    emit FilterChanged();
    return true;
}

bool AnalysisPanel::AddComputed(const QString& definition) {
    ExpressionError error;
    if (!computed_.Add(definition, &error)) {
        definitionStatus_->setStyleSheet(kFault);
        definitionStatus_->setText(QStringLiteral("Не принято: ") + error.Text());
        return false;
    }
    definitionStatus_->clear();
    // Saved only after Add accepted the definition.
    computed_.Save();
    Evaluate();
    return true;
}

// Returns false and saves nothing when no quantity has that name.
bool AnalysisPanel::RemoveComputed(const QString& name) {
    // Those built on it are read again and dropped when they no longer read.
    ComputedQuantities rest;
    bool found = false;
    for (const ComputedQuantity& q : computed_.Items()) {
        if (q.name == name) {
            found = true;
            continue;
        }
        // The rest are added again in their order; one that referred to the removed quantity fails
        // to parse and is dropped, and a kept one keeps its shown state.
        if (rest.Add(q.Definition(), nullptr, q.unit, q.caption))
            rest.SetShown(q.name, q.shown);
    }
    if (!found)
        return false;
    computed_ = rest;
    computed_.Save();
    Evaluate();
    return true;
}

// The pointers point into series_ and seriesB_, which EvaluateShown clears, so they stay valid
// only until it runs again.
std::vector<ComputedTrace> AnalysisPanel::Traces() const {
    std::vector<ComputedTrace> traces;
    // Position i in Items() and in series_ name the same quantity, as EvaluateShown keeps them.
    for (std::size_t i = 0; i < computed_.Items().size() && i < series_.size(); ++i) {
        const ComputedQuantity& q = computed_.Items()[i];
        if (!q.shown)
            continue;
        // A caption equal to the expression text means no caption was given, so the short name
        // labels the trace.
        traces.push_back({q.name, q.caption == q.expression.Text() ? q.name : q.caption, q.unit,
                          &series_[i], comparison_ ? &seriesB_[i] : nullptr});
    }
    return traces;
}

// False only for an unknown name; asking for the state it already has returns true and does
// nothing.
bool AnalysisPanel::SetShown(const QString& name, bool shown) {
    const ComputedQuantity* q = computed_.Find(name);
    if (!q || q->shown == shown)
        return q != nullptr;
    computed_.SetShown(name, shown);
    computed_.Save();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (item->data(Name, Qt::UserRole).toString() == name) {
            // Without the blocker setCheckState would fire itemChanged and call SetShown again.
            const QSignalBlocker quiet(list_);
            item->setCheckState(Name, shown ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Only the plot series change here; the list, statistics and cell table are left as they are.
    EvaluateShown();
    emit TracesChanged();
    return true;
}

void AnalysisPanel::Evaluate(bool fillList) {
    // A fresh key never equals a real one, so the next Show values the span statistics again even
    // when the span is unchanged.
    statsKey_ = StatsKey();
    EvaluateShown();
    if (fillList)
        FillList();
    RebuildCells();
    emit TracesChanged();
}

// Only the quantities on the plot are kept whole (a drive of 10^6 records: 8 MB each).
void AnalysisPanel::EvaluateShown() {
    series_.clear();
    seriesB_.clear();
    for (const ComputedQuantity& q : computed_.Items()) {
        // An empty series stands for each hidden quantity so positions stay aligned with Items().
        series_.push_back(drive_ && q.shown ? ExpressionSeries::Evaluate(*drive_, q.expression)
                                            : ExpressionSeries());
        seriesB_.push_back(comparison_ && q.shown
                               ? ExpressionSeries::Evaluate(*comparison_, q.expression)
                               : ExpressionSeries());
    }
}

void AnalysisPanel::RebuildCells() {
    cells_->Rebuild(drive_, computed_, filter_);
}

// Signals are blocked so checking each row does not call SetShown while building.
void AnalysisPanel::FillList() {
    const QSignalBlocker quiet(list_);
    list_->clear();
    list_->setColumnHidden(OtherDrive, comparison_ == nullptr);
    list_->setColumnHidden(AMinusB, comparison_ == nullptr);
    for (const ComputedQuantity& q : computed_.Items()) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(Name, q.caption == q.expression.Text() ? q.name : q.caption);
        item->setData(Name, Qt::UserRole, q.name);
        item->setToolTip(Name, q.name);
        item->setText(Formula, q.Definition());
        item->setCheckState(Name, q.shown ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(Name, q.name + QStringLiteral(": галочка — на графике"));
    }
    // Only the name column is sized; the value columns are filled later by Show.
    list_->resizeColumnToContents(Name);
}

namespace {

// A computed quantity at a moment, valued at the one record a cursor there reads (and those
// before it a rate needs), so no quantity is kept whole for the readout.
std::optional<double> ValueAtMoment(const Drive& drive, const Expression& e, qint64 t) {
    // RowAtOrBefore returns a negative row when t lies before the first record, which yields no
    // value.
    const RecordTable& table = ExpressionSeries::BaseTable(drive, e);
    const qint64 row = table.RowAtOrBefore(double(t));
    if (row < 0)
        return std::nullopt;
    // Only the one row [row, row + 1) is valued, with the earlier rows a rate needs.
    return ExpressionSeries::Evaluate(drive, e, &table, std::size_t(row), std::size_t(row) + 1)
        .ValueAt(drive, t);
}

} // namespace

void AnalysisPanel::Show(const PlotViewState& view, const DriveComparison& comparison) {
    // Done before the drive check so the cell view follows the cursors even with no drive.
    cells_->HighlightSpan(view.cursor, view.cursor2);
    if (!drive_)
        return;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        // Row i of the tree is quantity i, as FillList made them.
        const ComputedQuantity& q = computed_.Items()[std::size_t(i)];
        for (int c : {AtCursor, OtherDrive, AMinusB})
            item->setText(c, QString());
        std::optional<double> a;
        if (view.cursor && (a = ValueAtMoment(*drive_, q.expression, *view.cursor)))
            item->setText(AtCursor, WithUnit(*a, q.unit));
        if (comparison_ && view.cursor) {
            // Drive B is read at the cursor less the offset: a cursor at 5000 ms with an offset of
            // 1200 ms reads B at 3800 ms, and a moment before 0 or past B's end gives no value.
            const double tb = double(*view.cursor) - comparison.offsetMs;
            std::optional<double> b;
            if (tb >= 0 && tb <= double(comparison_->EndMs()))
                b = ValueAtMoment(*comparison_, q.expression, qint64(std::llround(tb)));
            if (b)
                item->setText(OtherDrive, WithUnit(*b, q.unit));
            if (a && b)
                item->setText(AMinusB, WithUnit(*a - *b, q.unit));
        }
    }

    // Over the span between the cursors, as the readout's; valued again only when the span,
    // the filter, the drive or the list changed (a pan changes none).
    const StatsKey key{view.cursor && view.cursor2 ? std::min(*view.cursor, *view.cursor2) : 0,
                       view.cursor && view.cursor2 ? std::max(*view.cursor, *view.cursor2) : -1,
                       filterVersion_, drive_->engine.Rows() + drive_->adc.Rows(),
                       list_->topLevelItemCount()};
    if (key == statsKey_)
        return;
    statsKey_ = key;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        const ComputedQuantity& q = computed_.Items()[std::size_t(i)];
        for (int c : {Min, Mean, Max})
            item->setText(c, QString());
        if (key.t1 < key.t0)
            continue;
        const RecordTable& table = ExpressionSeries::BaseTable(*drive_, q.expression);
        const std::size_t first = table.LowerBound(double(key.t0));
        // Searching at t1 + 0.5 takes records at t1 itself: a span 1000 to 2000 ms includes the
        // record at 2000 ms.
        const std::size_t end = table.LowerBound(double(key.t1) + 0.5);
        const ExpressionSeries s =
            ExpressionSeries::Evaluate(*drive_, q.expression, &table, first, end);
        int count = 0;
        double sum = 0, low = 0, high = 0;
        for (std::size_t row = first; row < end; ++row) {
            const double v = s.At(row);
            // Rows with no value or held back by the filter do not count toward min, mean or max.
            if (std::isnan(v) || !filter_.Passes(table, row))
                continue;
            low = count == 0 ? v : std::min(low, v);
            high = count == 0 ? v : std::max(high, v);
            sum += v;
            ++count;
        }
        // With no counted rows the three columns stay blank rather than showing zero.
        if (count > 0) {
            item->setText(Min, WithUnit(low, q.unit));
            item->setText(Mean, WithUnit(sum / count, q.unit));
            item->setText(Max, WithUnit(high, q.unit));
        }
    }
}

bool AnalysisPanel::SaveTable(const QString& path, const std::vector<int>& channels, qint64 fromMs,
                              qint64 toMs, QString* error) const {
    // Without a drive it returns false and leaves error untouched.
    if (!drive_)
        return false;
    std::vector<TableCsv::Column> columns;
    for (int c : channels) {
        // Each channel index is turned into its short name and parsed as an expression; a name
        // that does not parse is left out of the table.
        const QString name = WorkbenchChannels::All()[std::size_t(c)].name;
        ExpressionError fault;
        if (std::optional<Expression> e = Expression::Parse(name, Expression::Kind::Number, &fault))
            columns.push_back({name, *e});
    }
    // Computed quantities follow the channels, all of them, whether ticked for the plot or not.
    for (const ComputedQuantity& q : computed_.Items())
        columns.push_back({q.name, q.expression});
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        TableCsv::Write(file, *drive_, columns, fromMs, toMs, filter_) >= 0 && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Не удалось записать ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + WriteFailure(file);
    return false;
}

bool AnalysisPanel::SaveCells(const QString& path, QString* error) const {
    const CellTable* table = cells_->Table();
    if (!table) {
        // The view's status text says why there is no table.
        if (error)
            *error = QStringLiteral("Таблица по клеткам не построена: ") + cells_->Status()->text();
        return false;
    }
    const QByteArray text =
        table->Csv(cells_->XEdit()->text().trimmed(), cells_->YEdit()->text().trimmed());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Не удалось записать ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + WriteFailure(file);
    return false;
}
