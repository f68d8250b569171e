/*
 * Stores one kind of a drive's records column by column: a time vector, one DecodedColumn per
 * quantity, an envelope per column and the time at each envelope block's start. A record is
 * appended as its time and then its column values. After rows are added or SortFrom reorders them,
 * RefreshFrom must run to update envelopes and block times; refreshed_ tracks how far that has
 * got. Lookups by time use binary search and rely on sorted times.
 */
#include "workbench/RecordTable.h"

#include <algorithm>
#include <numeric>

RecordTable::RecordTable(int columns)
    : columns_(std::size_t(columns)), envelopes_(std::size_t(columns)),
      present_(std::size_t(columns), false) {}

// present_ only ever turns on, marking that the column holds some value.
void RecordTable::AppendValue(int c, std::optional<double> value) {
    if (value)
        present_[std::size_t(c)] = true;
    columns_[std::size_t(c)].Append(value);
}

void RecordTable::Reserve(std::size_t rows) {
    times_.reserve(rows);
    for (DecodedColumn& c : columns_)
        c.Reserve(rows);
}

void RecordTable::ShrinkToFit() {
    times_.shrink_to_fit();
    blockTimes_.shrink_to_fit();
    for (DecodedColumn& c : columns_)
        c.ShrinkToFit();
}

void RecordTable::SortFrom(std::size_t from) {
    if (std::is_sorted(times_.begin() + qsizetype(from), times_.end()))
        return;
    // Sorting indices gives one permutation to apply to the times and every column. The stable
    // sort keeps equal times in their order, and uint32 indices cap the sorted tail at 2^32 rows.
    std::vector<std::uint32_t> order(times_.size() - from);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this, from](std::uint32_t a, std::uint32_t b) {
        return times_[from + a] < times_[from + b];
    });
    std::vector<qint64> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        sorted[i] = times_[from + order[i]];
    std::copy(sorted.begin(), sorted.end(), times_.begin() + qsizetype(from));
    for (DecodedColumn& c : columns_)
        c.Reorder(from, order);
    // The reordered rows need new envelopes, so the refreshed mark drops back to `from`.
    refreshed_ = std::min(refreshed_, from);
}

void RecordTable::RefreshFrom(std::size_t from) {
    // Starting no later than refreshed_ means rows still pending before `from` are covered too.
    from = std::min(from, refreshed_);
    for (std::size_t c = 0; c < columns_.size(); ++c)
        envelopes_[c].Update(columns_[c], from);
    // Rounded up, so a partly filled last block gets its own start time.
    const std::size_t blocks =
        (times_.size() + ColumnEnvelope::kBlock - 1) / ColumnEnvelope::kBlock;
    blockTimes_.resize(blocks);
    for (std::size_t b = from / ColumnEnvelope::kBlock; b < blocks; ++b)
        blockTimes_[b] = times_[b * ColumnEnvelope::kBlock];
    refreshed_ = times_.size();
}

std::size_t RecordTable::LowerBound(double t) const {
    // Compared as doubles so a fractional t works: LowerBound(10.5) on times {10, 11} gives row 1.
    return std::size_t(std::lower_bound(times_.begin(), times_.end(), t,
                                        [](qint64 a, double b) { return double(a) < b; }) -
                       times_.begin());
}

qint64 RecordTable::RowAtOrBefore(double t) const {
    // One before the first later row: with times {10, 20}, t = 15 gives 0 and t = 5 gives -1.
    const auto it = std::upper_bound(times_.begin(), times_.end(), t,
                                     [](double a, qint64 b) { return a < double(b); });
    return qint64(it - times_.begin()) - 1;
}

std::size_t RecordTable::MemoryBytes() const {
    std::size_t bytes = 0;
    for (std::size_t c = 0; c < columns_.size(); ++c)
        bytes += columns_[c].MemoryBytes() + envelopes_[c].MemoryBytes();
    return bytes;
}

std::size_t RecordTable::TimelineBytes() const {
    // Capacity, not size, so reserved but unused space is counted.
    return (times_.capacity() + blockTimes_.capacity()) * sizeof(qint64);
}
