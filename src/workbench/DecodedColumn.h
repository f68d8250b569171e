#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The decoded values of one quantity, one per record, in two bytes each: every quantity comes
// from one byte or one 16-bit word of a record, so it takes at most 65,536 distinct values.
// Each distinct value is kept once, exactly as the page's decoder computed it, and a record
// holds its index; a missing value (the record's layout lacks it, or its bytes) is a code of
// its own.
class DecodedColumn {
public:
    static constexpr std::uint16_t kMissing = 0xFFFF;
    // Distinct values a column can tell apart; a further one is kept as missing.
    static constexpr std::size_t kMaxValues = kMissing;

    void Append(std::optional<double> value);
    void Reserve(std::size_t rows) { codes_.reserve(rows); }
    void ShrinkToFit() { codes_.shrink_to_fit(); }
    std::size_t Size() const { return codes_.size(); }

    std::optional<double> At(std::size_t row) const {
        const std::uint16_t code = codes_[row];
        if (code == kMissing)
            return std::nullopt;
        return values_[code];
    }
    const std::uint16_t* Codes() const { return codes_.data(); }
    const double* Values() const { return values_.data(); }
    std::size_t DistinctValues() const { return values_.size(); }
    // Values that arrived after kMaxValues distinct ones were in (kept as missing).
    std::size_t Overflowed() const { return overflowed_; }

    // Rows from `from` on take the order of `order` (indices relative to `from`).
    void Reorder(std::size_t from, const std::vector<std::uint32_t>& order);
    void Truncate(std::size_t rows) { codes_.resize(rows); }

    std::size_t MemoryBytes() const;

private:
    std::uint16_t CodeOf(double value);
    void Grow();

    std::vector<std::uint16_t> codes_;
    std::vector<double> values_;
    // Open-addressed index from a value's bits to its code; kMissing marks a free slot.
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint16_t> slots_;
    std::uint64_t lastKey_ = 0;
    std::uint16_t lastCode_ = kMissing;
    std::size_t overflowed_ = 0;
};
