#pragma once

#include "workbench/ColumnEnvelope.h"
#include "workbench/DecodedColumn.h"

#include <QtGlobal>
#include <vector>

// The records of one kind (engine data or ADC) of a drive: their times on the drive's timeline
// and one decoded column per quantity, each with its envelope for drawing.
class RecordTable {
public:
    explicit RecordTable(int columns = 0);

    std::size_t Rows() const { return times_.size(); }
    int Columns() const { return int(columns_.size()); }
    const std::vector<qint64>& Times() const { return times_; }
    // The time of every ColumnEnvelope::kBlock-th row: where the envelope's blocks begin.
    const std::vector<qint64>& BlockTimes() const { return blockTimes_; }
    const DecodedColumn& Column(int c) const { return columns_[std::size_t(c)]; }
    const ColumnEnvelope& Envelope(int c) const { return envelopes_[std::size_t(c)]; }
    // The column holds at least one value (an air-flow log has only a few quantities).
    bool HasValues(int c) const { return present_[std::size_t(c)]; }

    // A record: its time, then every column's value in order.
    void AppendTime(qint64 timeMs) { times_.push_back(timeMs); }
    void AppendValue(int c, std::optional<double> value);
    void Reserve(std::size_t rows);
    // Gives back what growing reserved (a file read whole grows no more until followed).
    void ShrinkToFit();

    // Sets a row's time (an air-flow log spreads its samples anew).
    void SetTime(std::size_t row, qint64 timeMs) { times_[row] = timeMs; }
    // Puts rows from `from` on in time order (equal times keep their order).
    void SortFrom(std::size_t from);
    // Brings the envelopes up to date for rows changed or added from `from` on.
    void RefreshFrom(std::size_t from);
    // Rows updated so far; rows after it await RefreshFrom().
    std::size_t Refreshed() const { return refreshed_; }

    // The first row at or after t; Rows() when none.
    std::size_t LowerBound(double t) const;
    // The latest row at or before t, or -1.
    qint64 RowAtOrBefore(double t) const;

    std::size_t MemoryBytes() const;   // columns and envelopes
    std::size_t TimelineBytes() const; // times

private:
    std::vector<qint64> times_;
    std::vector<qint64> blockTimes_;
    std::vector<DecodedColumn> columns_;
    std::vector<ColumnEnvelope> envelopes_;
    std::vector<bool> present_;
    std::size_t refreshed_ = 0;
};
