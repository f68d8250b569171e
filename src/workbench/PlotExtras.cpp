/*
 * Splits the --channels text into plain lane items and name=expression items, adds the latter to
 * the computed quantities, and parses the optional --where condition. Decorate then evaluates each
 * computed quantity over a drive and hangs the results and the condition's passed spans on the
 * picture. Take must run before Decorate. The picture keeps pointers into this object's vectors,
 * so each Decorate call invalidates those taken before it.
 */
#include "workbench/PlotExtras.h"

#include "workbench/PlotPainter.h"

#include <QStringList>
#include <QTextStream>

bool PlotExtras::Take(QString& channels, const QString& where, QTextStream& err) {
    QStringList lanes;
    QString item;
    int depth = 0;
    auto finish = [&]() {
        const QString text = item.trimmed();
        item.clear();
        if (!text.contains(QLatin1Char('='))) {
            // Empty items, as from ",," or a trailing comma, are dropped.
            if (!text.isEmpty())
                lanes << text;
            return true;
        }
        ExpressionError error;
        if (!computed_.Add(text, &error)) {
            err << QStringLiteral("--channels «%1»: %2.\n").arg(text, error.Text());
            return false;
        }
        return true;
    };
    // Parenthesis depth keeps commas inside a call in one item: "speed, p=max(a,b)" gives "speed"
    // and "p=max(a,b)".
    for (const QChar c : channels) {
        depth += c == QLatin1Char('(') ? 1 : (c == QLatin1Char(')') ? -1 : 0);
        if (c == QLatin1Char(',') && depth <= 0) {
            if (!finish())
                return false;
            continue;
        }
        item += c;
    }
    if (!finish())
        return false;
    channels = lanes.join(QLatin1Char(','));
    if (where.trimmed().isEmpty())
        return true;
    ExpressionError error;
    where_ = computed_.Parse(where, Expression::Kind::Condition, &error);
    if (!where_) {
        err << QStringLiteral("--where «%1»: %2.\n").arg(where, error.Text());
        return false;
    }
    return true;
}

void PlotExtras::Decorate(const Drive& drive, PlotPicture& picture) {
    series_.clear();
    traces_.clear();
    for (const ComputedQuantity& q : computed_.Items())
        series_.push_back(ExpressionSeries::Evaluate(drive, q.expression));
    // All series are built before any address is taken, since pushing into series_ later could
    // move them and leave the traces' pointers dangling.
    for (std::size_t i = 0; i < series_.size(); ++i) {
        const ComputedQuantity& q = computed_.Items()[i];
        traces_.push_back({q.name, q.name, q.unit, &series_[i], nullptr});
    }
    picture.computed = &traces_;
    if (where_) {
        filter_ = ConditionFilter(drive, *where_);
        picture.passed = &filter_.Spans();
    }
}
