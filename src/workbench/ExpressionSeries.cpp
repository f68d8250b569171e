/*
 * Evaluates a parsed expression tree over a range of one record table's rows, giving one double
 * per row, with NaN meaning no value. Evaluate picks the table and widens the range backwards by
 * the rate nesting depth, so that d() has earlier rows to difference. It then marks the rows that
 * do not follow on, and Eval walks the tree bottom-up, producing a whole column per node. A
 * channel from the other table is held from that table's latest earlier record for as long as
 * DriveGaps::Carries allows. The lookback rows are then dropped, and per-block extremes are built
 * so that MinMax can cross long ranges a block at a time.
 */
#include "workbench/ExpressionSeries.h"

#include "workbench/Drive.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Node = Expression::Node;
using Op = Node::Op;

// NaN is the single marker of no value, so every reader tests it with isnan; a NaN compares
// unequal even to itself.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A result that is no number (0/0, overflow) is no value.
double Clean(double v) {
    // Infinities are folded into NaN too: 1e308 * 10 overflows to inf and is stored as no value.
    return std::isfinite(v) ? v : kNone;
}

double Truth(bool b) {
    return b ? 1.0 : 0.0;
}

// What every node of one evaluation shares: the rows, their times and where a record does
// not follow on from the one before it.
struct Rows {
    const Drive* drive;
    const RecordTable* table;
    std::size_t first; // the first row evaluated, lookback included
    std::size_t count;
    const DriveGaps* gaps;         // whether a record's value still holds later on
    std::vector<char> breakBefore; // row first + i does not follow on from the row before

    // i counts from `first`, which includes the lookback, so i = 0 is the earliest lookback row
    // and not the first requested row.
    qint64 Time(std::size_t i) const { return table->Times()[first + i]; }
};

// The deepest nesting of d(): the rows before the first that a rate needs.
int RateDepth(const Node& node) {
    // Takes the deepest path, not a sum. In d(d(x)) + d(y), the inner d gives 1 and the outer d
    // gives 2, d(y) gives 1, and Add takes max(2, 1), so two rows of lookback.
    int depth = 0;
    for (const auto& a : node.args)
        depth = std::max(depth, RateDepth(*a));
    return depth + (node.op == Op::Rate ? 1 : 0);
}

// Fills `out` with one value per evaluated row, or NaN. The column stores a code per row that
// indexes its table of distinct values, with kMissing for none.
void ChannelValues(const Rows& rows, int channel, std::vector<double>& out) {
    const WorkbenchChannel& c = WorkbenchChannels::All()[std::size_t(channel)];
    const RecordTable& own = rows.drive->TableOf(c);
    const DecodedColumn& column = own.Column(c.column);
    const std::uint16_t* codes = column.Codes();
    const double* values = column.Values();
    out.assign(rows.count, kNone);
    // Same table: row first + i is read directly, with no time matching.
    if (&own == rows.table) {
        for (std::size_t i = 0; i < rows.count; ++i) {
            const std::uint16_t code = codes[rows.first + i];
            if (code != DecodedColumn::kMissing)
                out[i] = values[code];
        }
        return;
    }
    // Held from the other table's latest record, walking both in time order.
    const std::vector<qint64>& times = own.Times();
    if (times.empty() || rows.count == 0)
        return;
    // Seeds j from the first row's time nudged by half a millisecond. The while loop then only
    // moves j forward, taking it past every record at or before t, so j - 1 is the latest such
    // record.
    std::size_t j = own.LowerBound(double(rows.Time(0)) + 0.5);
    for (std::size_t i = 0; i < rows.count; ++i) {
        const qint64 t = rows.Time(i);
        while (j < times.size() && times[j] <= t)
            ++j;
        // The other table has no record at or before this row yet, so the row stays NaN.
        if (j == 0)
            continue;
        const qint64 held = times[j - 1];
        // A held value that no longer carries to t gives no value rather than a stale one.
        if (!rows.gaps->Carries(held, t))
            continue;
        const std::uint16_t code = codes[j - 1];
        if (code != DecodedColumn::kMissing)
            out[i] = values[code];
    }
}

// Recursive: each child is evaluated over all rows first, then the columns are combined element by
// element. The left child's column is reused as the result. Unary operators read only args[0], and
// for them b stays empty and is never indexed.
std::vector<double> Eval(const Rows& rows, const Node& node) {
    const std::size_t n = rows.count;
    std::vector<double> out;
    switch (node.op) {
    case Op::Constant:
        out.assign(n, node.value);
        return out;
    case Op::Channel:
        ChannelValues(rows, node.channel, out);
        return out;
    default:
        break;
    }
    out = Eval(rows, *node.args[0]);
    std::vector<double> b;
    if (node.args.size() > 1)
        b = Eval(rows, *node.args[1]);
    // NaN carries through arithmetic by itself; comparisons need it spelt out.
    auto known = [](double x) { return !std::isnan(x); };
    for (std::size_t i = 0; i < n; ++i) {
        double& a = out[i];
        switch (node.op) {
        case Op::Negate:
            a = -a;
            break;
        case Op::Add:
            a = Clean(a + b[i]);
            break;
        case Op::Subtract:
            a = Clean(a - b[i]);
            break;
        case Op::Multiply:
            a = Clean(a * b[i]);
            break;
        case Op::Divide:
            // Zero is tested before dividing, so 5/0 and 0/0 both give no value instead of inf or
            // NaN from the division itself.
            a = b[i] == 0 ? kNone : Clean(a / b[i]);
            break;
        case Op::Abs:
            a = std::fabs(a);
            break;
        case Op::Min:
            // std::min and std::max with a NaN operand return one side or the other depending on
            // argument order, so an unknown side is tested explicitly.
            a = known(a) && known(b[i]) ? std::min(a, b[i]) : kNone;
            break;
        case Op::Max:
            a = known(a) && known(b[i]) ? std::max(a, b[i]) : kNone;
            break;
        case Op::Less:
            a = known(a) && known(b[i]) ? Truth(a < b[i]) : kNone;
            break;
        case Op::LessEqual:
            a = known(a) && known(b[i]) ? Truth(a <= b[i]) : kNone;
            break;
        case Op::Greater:
            a = known(a) && known(b[i]) ? Truth(a > b[i]) : kNone;
            break;
        case Op::GreaterEqual:
            a = known(a) && known(b[i]) ? Truth(a >= b[i]) : kNone;
            break;
        case Op::Equal:
            a = known(a) && known(b[i]) ? Truth(a == b[i]) : kNone;
            break;
        case Op::NotEqual:
            a = known(a) && known(b[i]) ? Truth(a != b[i]) : kNone;
            break;
        case Op::And:
            // False wins over unknown: a record that fails one part fails the whole.
            a = (a == 0 || b[i] == 0) ? 0.0 : (known(a) && known(b[i]) ? 1.0 : kNone);
            break;
        case Op::Or:
            // The mirror of And: a true side wins over an unknown one, so Or(NaN, 1) is 1 and
            // Or(NaN, 0) is NaN.
            a = (a == 1 || b[i] == 1) ? 1.0 : (known(a) && known(b[i]) ? 0.0 : kNone);
            break;
        case Op::Not:
            // Zero becomes 1 and any other known value becomes 0.
            a = known(a) ? Truth(a == 0) : kNone;
            break;
        case Op::Rate:
            // The loop leaves the operand's column untouched, so the rate below differences the
            // raw values.
            break; // below: it looks at the row before
        default:
            break;
        }
    }
    if (node.op == Op::Rate) {
        // Per second, from the record before; none at a record that does not follow on.
        std::vector<double> rate(n, kNone);
        // Row 0 has no predecessor in the evaluated range and stays NaN. For example, 100 at t =
        // 1000 and 130 at t = 1500 give 30 * 1000 / 500 = 60 per second.
        for (std::size_t i = 1; i < n; ++i) {
            const qint64 dt = rows.Time(i) - rows.Time(i - 1);
            // dt <= 0 also keeps two records with the same time from dividing by zero.
            if (rows.breakBefore[i] || dt <= 0)
                continue;
            rate[i] = Clean((out[i] - out[i - 1]) * 1000.0 / double(dt));
        }
        return rate;
    }
    return out;
}

} // namespace

// Any single engine channel decides the choice: an expression reading one ADC channel and one
// engine channel is valued at the engine records, and a constant-only expression is too.
const RecordTable& ExpressionSeries::BaseTable(const Drive& drive, const Expression& expression) {
    const std::vector<int> channels = expression.Channels();
    if (channels.empty())
        return drive.engine;
    for (int c : channels)
        if (WorkbenchChannels::All()[std::size_t(c)].table == WorkbenchChannel::Table::Engine)
            return drive.engine;
    return drive.adc;
}

ExpressionSeries ExpressionSeries::Evaluate(const Drive& drive, const Expression& expression,
                                            const RecordTable* on, std::size_t first,
                                            std::size_t end) {
    ExpressionSeries series;
    series.table = on ? on : &BaseTable(drive, expression);
    // Clamping makes the default end of size_t(-1) mean the last row, and turns a `first` past the
    // end into an empty series.
    end = std::min(end, series.table->Rows());
    first = std::min(first, end);
    series.firstRow = first;
    // An empty series keeps its table and firstRow, so At gives NaN for every row and ValueAt
    // gives empty.
    if (first == end || !expression.Root())
        return series;

    // The lookback is limited by `first`. With first = 10 and depth 2, rows 8 onward are
    // evaluated. With first = 0 there is no earlier row, so the first rate is NaN.
    const std::size_t lookback =
        std::min<std::size_t>(first, std::size_t(RateDepth(*expression.Root())));
    Rows rows{&drive, series.table, first - lookback, end - first + lookback, &drive.Gaps(), {}};
    // Where a record does not follow on from the one before: only a rate asks.
    if (RateDepth(*expression.Root()) > 0) {
        rows.breakBefore.assign(rows.count, 0);
        // The first evaluated row always counts as a break, so a rate never reaches before the
        // range.
        rows.breakBefore[0] = 1;
        for (std::size_t i = 1; i < rows.count; ++i)
            rows.breakBefore[i] = char(!rows.gaps->Carries(rows.Time(i - 1), rows.Time(i)));
    }
    std::vector<double> values = Eval(rows, *expression.Root());
    // Dropping the lookback makes values[0] belong to row `first`, which matches firstRow.
    series.values.assign(values.begin() + std::ptrdiff_t(lookback), values.end());
    // Rounds up: 33 values with kBlock 16 give 3 blocks, and the last block holds one value.
    const std::size_t blocks = (series.values.size() + kBlock - 1) / kBlock;
    series.blockMin.assign(blocks, std::numeric_limits<double>::infinity());
    series.blockMax.assign(blocks, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < series.values.size(); ++i) {
        const double v = series.values[i];
        // NaNs are skipped, so a block with no value keeps +inf and -inf, which the min/max fold
        // in MinMax ignores.
        if (std::isnan(v))
            continue;
        series.blockMin[i / kBlock] = std::min(series.blockMin[i / kBlock], v);
        series.blockMax[i / kBlock] = std::max(series.blockMax[i / kBlock], v);
    }
    return series;
}

// Returns empty when there is no table, when no row is at or before t, when the row's value does
// not carry to t, or when the value is NaN. A row outside the evaluated range also reads as NaN
// through At.
std::optional<double> ExpressionSeries::ValueAt(const Drive& drive, qint64 t) const {
    if (!table)
        return std::nullopt;
    const qint64 row = table->RowAtOrBefore(double(t));
    if (row < 0)
        return std::nullopt;
    if (!drive.Gaps().Carries(table->Times()[std::size_t(row)], t))
        return std::nullopt;
    const double v = At(std::size_t(row));
    if (std::isnan(v))
        return std::nullopt;
    return v;
}

// Converts table rows into indices into values, then works in three phases. Single values run up
// to a block boundary, whole blocks are read from blockMin and blockMax, and single values cover
// the tail. With first = 5, end = 40 and kBlock 16: values 5 to 15, then block 1, then values 32
// to 39.
std::pair<double, double> ExpressionSeries::MinMax(std::size_t first, std::size_t end) const {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    // A start before firstRow is raised to it. For example, firstRow 100 and a request of [90,
    // 150) become [0, 50).
    first = std::max(first, firstRow) - firstRow;
    // Subtracting min(end, firstRow) keeps the unsigned subtraction from wrapping when end is
    // below firstRow, which gives an empty range.
    end = std::min(end - std::min(end, firstRow), values.size());
    auto take = [&](std::size_t i) {
        if (!std::isnan(values[i])) {
            low = std::min(low, values[i]);
            high = std::max(high, values[i]);
        }
    };
    std::size_t i = first;
    for (; i < end && i % kBlock != 0; ++i)
        take(i);
    // Blocks count from values[0] and i is an index into values, so i / kBlock lands on the block
    // that begins at i.
    for (; i + kBlock <= end; i += kBlock) {
        low = std::min(low, blockMin[i / kBlock]);
        high = std::max(high, blockMax[i / kBlock]);
    }
    for (; i < end; ++i)
        take(i);
    return {low, high};
}

bool ExpressionSeries::Has(std::size_t row) const {
    return !std::isnan(At(row));
}

double ExpressionSeries::At(std::size_t row) const {
    // firstRow is checked first, so the subtraction cannot wrap below zero.
    if (row < firstRow || row - firstRow >= values.size())
        return kNone;
    return values[row - firstRow];
}
