/*
 * Reads one quantity from two drives at matching moments, and finds full-throttle pulls to line
 * the drives up. At maps a moment of A's timeline to B's by subtracting offsetMs. Text formats B's
 * value and the difference for display. Pulls scans the engine table for stretches, and
 * OffsetForPulls turns a chosen pair into an offset. Either drive pointer may be null, and each
 * method checks before use.
 */
#include "workbench/DriveComparison.h"

#include "pages/NumberText.h"
#include "workbench/Drive.h"

#include <cmath>

// Example: 0.3 − 0.1 gives 0.19999999999999998, which prints to 12 significant digits as 0.2 and
// is read back as 0.2.
std::optional<double> DriveComparison::Values::Difference() const {
    if (!a || !b)
        return std::nullopt;
    // To 12 digits: the last bits of a difference of decimals are noise.
    return QByteArray::number(*a - *b, 'g', 12).toDouble();
}

DriveComparison::Values DriveComparison::At(int channel, qint64 t) const {
    Values v;
    if (a)
        v.a = a->ValueAt(channel, t);
    if (b) {
        // With offsetMs = 2000, A's t = 5000 reads B at 3000. A fractional offset is rounded to
        // the nearest millisecond.
        const double tb = double(t) - offsetMs;
        // B before its start or after its end has no value.
        if (tb >= 0 && tb <= double(b->EndMs()))
            v.b = b->ValueAt(channel, qint64(std::llround(tb)));
    }
    return v;
}

QString DriveComparison::Text(int channel, qint64 t) const {
    if (!b)
        return QString();
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    const Values v = At(channel, t);
    QString text = QStringLiteral("B: ") + (v.b ? c.ValueText(*v.b) : QStringLiteral("—"));
    // Flags get no difference. Only a positive difference gets an explicit plus sign.
    if (const std::optional<double> d = v.Difference(); d && !c.IsFlag()) {
        const QString number = (*d > 0 ? QStringLiteral("+") : QString()) + NumberText(*d);
        text += QStringLiteral(", A−B: ") +
                (c.unit.isEmpty() ? number : number + QLatin1Char(' ') + c.unit);
    }
    return text;
}

std::vector<DriveComparison::Pull> DriveComparison::Pulls(const Drive& drive) {
    std::vector<Pull> pulls;
    const int throttle = WorkbenchChannels::IndexOf(QStringLiteral("throttle"));
    const int rpm = WorkbenchChannels::IndexOf(QStringLiteral("rpm"));
    const WorkbenchChannel& tc = WorkbenchChannels::All()[std::size_t(throttle)];
    const WorkbenchChannel& rc = WorkbenchChannels::All()[std::size_t(rpm)];
    const RecordTable& table = drive.engine;
    const std::vector<qint64>& times = table.Times();
    const DriveGaps& gaps = drive.Gaps();
    // A stretch counts only when it lasts at least kPullMs and its first and last records both
    // hold an engine speed, the last one higher.
    auto finish = [&](std::size_t first, std::size_t last) {
        const std::optional<double> r0 = table.Column(rc.column).At(first);
        const std::optional<double> r1 = table.Column(rc.column).At(last);
        if (times[last] - times[first] >= kPullMs && r0 && r1 && *r1 > *r0)
            pulls.push_back({times[first], times[last], *r0, *r1});
    };
    std::optional<std::size_t> start;
    for (std::size_t row = 0; row < table.Rows(); ++row) {
        const std::optional<double> v = table.Column(tc.column).At(row);
        const bool open = v && *v >= kPullThrottle;
        // A stretch breaks where the previous record's value would not carry to this one: a gap, a
        // loss or a new segment lies between them. A record with the throttle still open after
        // such a break starts a new stretch.
        const bool follows = row > 0 && gaps.Carries(times[row - 1], times[row]);
        if (start && (!open || !follows)) {
            finish(*start, row - 1);
            start.reset();
        }
        if (open && !start)
            start = row;
    }
    // A stretch still open at the last record ends there.
    if (start)
        finish(*start, table.Rows() - 1);
    return pulls;
}

// Both pull lists are recomputed on each call. Example: A's pull starting at 12000 and B's at 4000
// give 8000, so At reads B at 4000 when A is at 12000.
std::optional<double> DriveComparison::OffsetForPulls(std::size_t aPull, std::size_t bPull) const {
    if (!a || !b)
        return std::nullopt;
    const std::vector<Pull> pa = Pulls(*a);
    const std::vector<Pull> pb = Pulls(*b);
    if (aPull >= pa.size() || bPull >= pb.size())
        return std::nullopt;
    return double(pa[aPull].startMs - pb[bPull].startMs);
}
