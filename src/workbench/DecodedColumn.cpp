/*
 * Stores a column of optional doubles as 16-bit codes into a list of distinct values, found
 * through an open-addressed hash of each value's bits. CodeOf checks the last value seen, then
 * probes, and adds new values up to kMaxValues. Grow rebuilds the hash from values_.
 */
#include "workbench/DecodedColumn.h"

#include <cstring>

namespace {

std::uint64_t Bits(double v) {
    if (v == 0)
        v = 0; // -0.0 and 0.0 are one value
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Folds the high bits into the low ones, which the mask keeps.
std::size_t Hash(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return std::size_t(key);
}

} // namespace

void DecodedColumn::Append(std::optional<double> value) {
    codes_.push_back(value ? CodeOf(*value) : kMissing);
}

std::uint16_t DecodedColumn::CodeOf(double value) {
    const std::uint64_t key = Bits(value);
    // Consecutive records mostly repeat a value.
    if (lastCode_ != kMissing && key == lastKey_)
        return lastCode_;
    // Keeps the hash at most half full: 16 slots hold 8 values, and the ninth grows it to 32.
    if (keys_.empty() || (values_.size() + 1) * 2 > keys_.size())
        Grow();
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = Hash(key) & mask;
    // The half-full rule always leaves an empty slot for linear probing to stop on.
    while (slots_[i] != kMissing) {
        if (keys_[i] == key) {
            lastKey_ = key;
            lastCode_ = slots_[i];
            return lastCode_;
        }
        i = (i + 1) & mask;
    }
    // Past kMaxValues distinct values, a new value is counted in overflowed_ and its record gets
    // kMissing, like a missing one.
    if (values_.size() >= kMaxValues) {
        ++overflowed_;
        return kMissing;
    }
    const auto code = std::uint16_t(values_.size());
    values_.push_back(value);
    keys_[i] = key;
    slots_[i] = code;
    lastKey_ = key;
    lastCode_ = code;
    return code;
}

void DecodedColumn::Grow() {
    const std::size_t capacity = keys_.empty() ? 16 : keys_.size() * 2;
    keys_.assign(capacity, 0);
    slots_.assign(capacity, kMissing);
    const std::size_t mask = capacity - 1;
    for (std::size_t code = 0; code < values_.size(); ++code) {
        const std::uint64_t key = Bits(values_[code]);
        std::size_t i = Hash(key) & mask;
        while (slots_[i] != kMissing)
            i = (i + 1) & mask;
        keys_[i] = key;
        slots_[i] = std::uint16_t(code);
    }
}

// order gives, for each position from `from`, the offset of the code to take. The codes go through
// moved so that no source is overwritten before it is read.
void DecodedColumn::Reorder(std::size_t from, const std::vector<std::uint32_t>& order) {
    std::vector<std::uint16_t> moved(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        moved[i] = codes_[from + order[i]];
    std::memcpy(codes_.data() + from, moved.data(), moved.size() * sizeof(std::uint16_t));
}

std::size_t DecodedColumn::MemoryBytes() const {
    return codes_.capacity() * sizeof(std::uint16_t) + values_.capacity() * sizeof(double) +
           keys_.capacity() * sizeof(std::uint64_t) + slots_.capacity() * sizeof(std::uint16_t);
}
