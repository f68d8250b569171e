#include "workbench/CursorReadout.h"

#include "pages/NumberText.h"
#include "workbench/ConditionFilter.h"
#include "workbench/Drive.h"
#include "workbench/DriveComparison.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotViewState.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
enum Column { Name, AtCursor, AtCursor2, Difference, Min, Mean, Max, OtherDrive, AMinusB, Columns };

// A computed value (a difference, a mean) to 12 digits: the last bits of a sum are noise.
QString Computed(double v) {
    return NumberText(QByteArray::number(v, 'g', 12).toDouble());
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
    auto decimals = [](double v) {
        const QString text = QString::number(v, 'g', 15);
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        return point < 0 || text.contains(QLatin1Char('e')) ? 0 : int(text.size() - point - 1);
    };
    const int shown = std::min(3, std::max(decimals(stats.min), decimals(stats.max)) + 1);
    return channel.ValueText(QString::number(stats.mean, 'f', shown).toDouble());
}

QString CursorReadout::MomentText(const Drive& drive, qint64 t) {
    const QString since = PlotPainter::SinceStartText(t, true) + QStringLiteral(" от начала");
    const QDateTime wall = drive.WallClock(t);
    if (!wall.isValid())
        return since;
    return wall.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz")) + QStringLiteral(" (") + since +
           QLatin1Char(')');
}

void CursorReadout::Show(const Drive& drive, const PlotViewState& view,
                         const DriveComparison* comparison, const ConditionFilter* filter) {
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
    while (list_->topLevelItemCount() > int(channels.size()))
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    while (list_->topLevelItemCount() < int(channels.size()))
        new QTreeWidgetItem(list_);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channels[i])];
        QTreeWidgetItem* row = list_->topLevelItem(int(i));
        row->setText(Name, c.CaptionWithUnit());
        row->setToolTip(Name,
                        c.CaptionWithUnit() + QStringLiteral(" (") + c.name + QLatin1Char(')'));
        row->setForeground(Name, PlotPainter::TraceColour(int(i)));
        for (int k = AtCursor; k < Columns; ++k)
            row->setText(k, QString());
        std::optional<double> a;
        std::optional<double> b;
        if (view.cursor && (a = drive.ValueAt(channels[i], *view.cursor)))
            row->setText(AtCursor, c.ValueText(*a));
        if (view.cursor2 && (b = drive.ValueAt(channels[i], *view.cursor2)))
            row->setText(AtCursor2, c.ValueText(*b));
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
    // Columns with nothing to show take no width from those that have.
    const bool two = view.cursor && view.cursor2;
    for (int k = AtCursor2; k <= Max; ++k)
        list_->setColumnHidden(k, !two);
    // Fitting the columns costs more than the readout itself: only when the rows change.
    if (channels != shownChannels_) {
        shownChannels_ = channels;
        list_->resizeColumnToContents(Name);
    }
}
