#pragma once

#include "workbench/Expression.h"

#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class Drive;
class RecordTable;

// An expression's value at each record of one table of a drive. A record without a value
// (an operand has none, a division by zero, a rate over a gap) holds NaN, which no caller
// shows as a number. A condition holds 1 where it is true, 0 where false, NaN where unknown.
struct ExpressionSeries {
    const RecordTable* table = nullptr;
    std::size_t firstRow = 0; // values[i] belongs to the table's row firstRow + i
    std::vector<double> values;
    // The smallest and largest value of every kBlock values from firstRow (+inf and -inf for a
    // block without any), so a long range's extremes cost a block read per kBlock rows.
    static constexpr std::size_t kBlock = 16;
    std::vector<double> blockMin;
    std::vector<double> blockMax;

    // The table whose records an expression is valued at: the engine records when it reads
    // any engine quantity (or none at all), the ADC records otherwise.
    static const RecordTable& BaseTable(const Drive& drive, const Expression& expression);

    // Over rows [first, end) of `on` (the expression's base table when null). A quantity of
    // the other table takes its latest value at or before the record while that value holds
    // (DriveGaps::Carries, the rule the cursor reads by): not from an earlier recording joined
    // to the file, not in a gap, nor across a loss of the session.
    static ExpressionSeries Evaluate(const Drive& drive, const Expression& expression,
                                     const RecordTable* on = nullptr, std::size_t first = 0,
                                     std::size_t end = std::size_t(-1));

    // The extremes over rows [first, end) of the table; min > max when none has a value.
    std::pair<double, double> MinMax(std::size_t first, std::size_t end) const;
    bool Has(std::size_t row) const;
    // The value at a row of the table; NaN outside the rows evaluated.
    double At(std::size_t row) const;
    // The value a cursor at t reads: that of the latest record at or before t while it holds
    // (as Drive::ValueAt reads a quantity); empty otherwise.
    std::optional<double> ValueAt(const Drive& drive, qint64 t) const;
    // A condition is true at the row.
    bool Passes(std::size_t row) const { return At(row) == 1.0; }
};
