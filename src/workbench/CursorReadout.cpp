/*
 * Fills a times label and a table with one row per quantity on view, then one per computed trace.
 * The values come from the drive at the cursor, at the second cursor and over the span between
 * them. Show reuses the table's rows and clears each row before filling it. It hides the B columns
 * without a compared drive and the second-cursor columns without two cursors. Span statistics go
 * through the condition filter when it is active. Computed traces read their own series, and read
 * B's series at the cursor shifted by the comparison offset.
 */
#include "workbench/CursorReadout.h"

#include "pages/NumberText.h"
#include "workbench/ComputedLane.h"
#include "workbench/ConditionFilter.h"
#include "workbench/Drive.h"
#include "workbench/DriveComparison.h"
#include "workbench/ExpressionSeries.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotViewState.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Columns is the count of columns and ends the loops over value cells.
enum Column { Name, AtCursor, AtCursor2, Difference, Min, Mean, Max, OtherDrive, AMinusB, Columns };

// A computed value (a difference, a mean) to 12 digits: the last bits of a sum are noise.
QString Computed(double v) {
    return NumberText(QByteArray::number(v, 'g', 12).toDouble());
}

QString WithUnit(const QString& number, const QString& unit) {
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

// The mean to one decimal more than the min and max show, three at most.
double MeanRounded(const SpanStats& stats) {
    // Counts the digits after the point in the 15-digit text; an exponent form counts as none.
    auto decimals = [](double v) {
        const QString text = QString::number(v, 'g', 15);
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        return point < 0 || text.contains(QLatin1Char('e')) ? 0 : int(text.size() - point - 1);
    };
    // With min 2750 and max 2760 neither has decimals, so a mean of 2755.123 becomes 2755.1; three
    // decimals is the most.
    const int shown = std::min(3, std::max(decimals(stats.min), decimals(stats.max)) + 1);
    return QString::number(stats.mean, 'f', shown).toDouble();
}
} // namespace

CursorReadout::CursorReadout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WorkbenchReadout"));
    times_ = new QLabel(this);
    times_->setObjectName(QStringLiteral("WorkbenchCursorTimes"));
    times_->setWordWrap(true);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("WorkbenchReadoutList"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels(
        {QStringLiteral("Величина"), QStringLiteral("Курсор"), QStringLiteral("Курсор 2"),
         QStringLiteral("Разность"), QStringLiteral("Мин"), QStringLiteral("Среднее"),
         QStringLiteral("Макс"), QStringLiteral("Запись B"), QStringLiteral("A − B")});
    list_->setColumnHidden(OtherDrive, true);
    list_->setColumnHidden(AMinusB, true);
    list_->header()->setSectionResizeMode(QHeaderView::Interactive);
    list_->header()->setStretchLastSection(false);
    list_->header()->setDefaultSectionSize(96);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(times_);
    layout->addWidget(list_, 1);
}

QString CursorReadout::MeanText(const WorkbenchChannel& channel, const SpanStats& stats) {
    return channel.ValueText(MeanRounded(stats));
}

QString CursorReadout::MomentText(const Drive& drive, qint64 t) {
    // The time since the start always shows; the wall-clock time goes in front only when the drive
    // gives a valid one.
    const QString since = PlotPainter::SinceStartText(t, true) + QStringLiteral(" от начала");
    const QDateTime wall = drive.WallClock(t);
    if (!wall.isValid())
        return since;
    return wall.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz")) + QStringLiteral(" (") + since +
           QLatin1Char(')');
}

void CursorReadout::Show(const Drive& drive, const PlotViewState& view,
                         const DriveComparison* comparison, const ConditionFilter* filter,
                         const std::vector<ComputedTrace>* computed) {
    // A comparison counts only when it has a B drive; otherwise the B and A − B columns stay
    // hidden.
    const bool compared = comparison && comparison->b;
    list_->setColumnHidden(OtherDrive, !compared);
    list_->setColumnHidden(AMinusB, !compared);
    QStringList times;
    if (view.cursor)
        times << QStringLiteral("Курсор: ") + MomentText(drive, *view.cursor);
    if (view.cursor2)
        times << QStringLiteral("Курсор 2: ") + MomentText(drive, *view.cursor2);
    if (view.cursor && view.cursor2)
        times << QStringLiteral("Интервал: ") +
                     PlotPainter::SinceStartText(std::abs(*view.cursor2 - *view.cursor), true);
    times_->setText(times.join(QLatin1Char('\n')));

    const std::vector<int> channels = view.Channels();
    const int traces = computed ? int(computed->size()) : 0;
    const int rows = int(channels.size()) + traces;
    // Rows are reused: surplus ones are deleted from the end and missing ones appended, leaving
    // one row per channel plus one per trace.
    while (list_->topLevelItemCount() > rows)
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    while (list_->topLevelItemCount() < rows)
        new QTreeWidgetItem(list_);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channels[i])];
        QTreeWidgetItem* row = list_->topLevelItem(int(i));
        row->setText(Name, c.CaptionWithUnit());
        row->setToolTip(Name,
                        c.CaptionWithUnit() + QStringLiteral(" (") + c.name + QLatin1Char(')'));
        row->setForeground(Name, PlotPainter::TraceColour(int(i)));
        // Every value cell is cleared first, so a value missing at a cursor leaves no stale text
        // from the last call.
        for (int k = AtCursor; k < Columns; ++k)
            row->setText(k, QString());
        std::optional<double> a;
        std::optional<double> b;
        if (view.cursor && (a = drive.ValueAt(channels[i], *view.cursor)))
            row->setText(AtCursor, c.ValueText(*a));
        if (view.cursor2 && (b = drive.ValueAt(channels[i], *view.cursor2)))
            row->setText(AtCursor2, c.ValueText(*b));
        // The difference is cursor 2 minus cursor, shown as a bare computed number without the
        // unit.
        if (a && b)
            row->setText(Difference, Computed(*b - *a));
        if (compared && view.cursor) {
            const DriveComparison::Values v = comparison->At(channels[i], *view.cursor);
            if (v.b)
                row->setText(OtherDrive, c.ValueText(*v.b));
            if (const std::optional<double> d = v.Difference())
                row->setText(AMinusB, Computed(*d));
        }
        if (view.cursor && view.cursor2) {
            // Over the records the condition filter lets through, when one is set.
            const SpanStats s = filter && filter->Active()
                                    ? filter->Stats(drive, channels[i], *view.cursor, *view.cursor2)
                                    : drive.Stats(channels[i], *view.cursor, *view.cursor2);
            // With the unit, and the mean to the quantity's own precision: more digits than
            // the records carry say nothing.
            if (s.count > 0) {
                row->setText(Min, c.ValueText(s.min));
                row->setText(Mean, MeanText(c, s));
                row->setText(Max, c.ValueText(s.max));
            }
        }
    }
    // Trace rows sit after the channel rows and continue the colour index past them.
    for (int k = 0; k < traces; ++k) {
        QTreeWidgetItem* row = list_->topLevelItem(int(channels.size()) + k);
        row->setForeground(Name, PlotPainter::TraceColour(int(channels.size()) + k));
        ShowComputed(row, (*computed)[std::size_t(k)], drive, view, comparison, filter);
    }
    // Columns with nothing to show take no width from those that have.
    const bool two = view.cursor && view.cursor2;
    // The columns from Cursor 2 through Max show only when both cursors are set.
    for (int k = AtCursor2; k <= Max; ++k)
        list_->setColumnHidden(k, !two);
    // Fitting the columns costs more than the readout itself: only when the rows change.
    std::vector<QString> names;
    for (int k = 0; k < traces; ++k)
        names.push_back((*computed)[std::size_t(k)].name);
    // The Name column is fitted only when the channels or trace names differ from the last fit.
    if (channels != shownChannels_ || names != shownComputed_) {
        shownChannels_ = channels;
        shownComputed_ = names;
        list_->resizeColumnToContents(Name);
    }
}

void CursorReadout::ShowComputed(QTreeWidgetItem* row, const ComputedTrace& trace,
                                 const Drive& drive, const PlotViewState& view,
                                 const DriveComparison* comparison, const ConditionFilter* filter) {
    const QString caption =
        trace.unit.isEmpty() ? trace.caption : trace.caption + QStringLiteral(", ") + trace.unit;
    row->setText(Name, caption);
    row->setToolTip(Name, caption + QStringLiteral(" (") + trace.name + QLatin1Char(')'));
    for (int k = AtCursor; k < Columns; ++k)
        row->setText(k, QString());
    // Without A's series the row keeps only its name.
    if (!trace.a)
        return;
    std::optional<double> a;
    std::optional<double> b;
    if (view.cursor && (a = trace.a->ValueAt(drive, *view.cursor)))
        row->setText(AtCursor, WithUnit(Computed(*a), trace.unit));
    if (view.cursor2 && (b = trace.a->ValueAt(drive, *view.cursor2)))
        row->setText(AtCursor2, WithUnit(Computed(*b), trace.unit));
    if (a && b)
        row->setText(Difference, Computed(*b - *a));
    if (comparison && comparison->b && trace.b && view.cursor) {
        // B is read at the cursor shifted back by the offset: a cursor at 5000 ms with offset 1200
        // reads B at 3800 ms. Outside [0, EndMs] of B nothing is shown.
        const double tb = double(*view.cursor) - comparison->offsetMs;
        std::optional<double> other;
        if (tb >= 0 && tb <= double(comparison->b->EndMs()))
            other = trace.b->ValueAt(*comparison->b, qint64(std::llround(tb)));
        if (other)
            row->setText(OtherDrive, WithUnit(Computed(*other), trace.unit));
        if (a && other)
            row->setText(AMinusB, Computed(*a - *other));
    }
    if (!view.cursor || !view.cursor2 || !trace.a->table)
        return;
    // Over the records in the span the filter lets through, as for the drive's quantities.
    const RecordTable& table = *trace.a->table;
    // The cursors may come in either order.
    const qint64 t0 = std::min(*view.cursor, *view.cursor2);
    const qint64 t1 = std::max(*view.cursor, *view.cursor2);
    // The +0.5 takes in a row stamped exactly at t1.
    const std::size_t end = table.LowerBound(double(t1) + 0.5);
    SpanStats s;
    double sum = 0;
    for (std::size_t r = table.LowerBound(double(t0)); r < end; ++r) {
        const double v = trace.a->At(r);
        // NaN marks a record without a value. The filter is asked by row, so on its own table it
        // uses that row's own result.
        if (std::isnan(v) || (filter && filter->Active() && !filter->Passes(table, r)))
            continue;
        s.min = s.count == 0 ? v : std::min(s.min, v);
        s.max = s.count == 0 ? v : std::max(s.max, v);
        sum += v;
        ++s.count;
    }
    if (s.count == 0)
        return;
    s.mean = sum / double(s.count);
    row->setText(Min, WithUnit(Computed(s.min), trace.unit));
    // Min and max show as computed numbers; the mean keeps one decimal more than they carry, as
    // for the drive's quantities.
    row->setText(Mean, WithUnit(NumberText(MeanRounded(s)), trace.unit));
    row->setText(Max, WithUnit(Computed(s.max), trace.unit));
}
