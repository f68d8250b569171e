/*
 * Keeps a pyramid of per-block minima and maxima for a DecodedColumn. Update rebuilds the base
 * level from the block holding `from` onward, then only the parents of those blocks, level by
 * level. MinMax scans the loose rows at both ends of a range and covers the rest with as few
 * blocks as the levels allow. MinMax relies on Update having run over the column's current rows.
 */
#include "workbench/ColumnEnvelope.h"

#include "workbench/DecodedColumn.h"

#include <algorithm>

namespace {

using Range = ColumnEnvelope::Range;

void AddRow(Range& r, const DecodedColumn& column, std::size_t row) {
    const auto code = column.Codes()[row];
    // Missing rows add nothing, so a block of only missing rows stays empty (infinity, minus
    // infinity).
    if (code != DecodedColumn::kMissing)
        r.Add(float(column.Values()[code]));
}

Range Block(const std::vector<float>& level, std::size_t block) {
    return Range{level[2 * block], level[2 * block + 1]};
}

} // namespace

void ColumnEnvelope::Update(const DecodedColumn& column, std::size_t from) {
    const std::size_t rows = column.Size();
    // For example, 100 rows make 4 blocks. With `from` 70, firstBlock is 2, so blocks 2 and 3 are
    // redone, block 2 because it may have grown.
    std::size_t blocks = (rows + kBlock - 1) / kBlock;
    std::size_t firstBlock = std::min(from / kBlock, blocks);
    if (levels_.empty())
        levels_.emplace_back();
    std::vector<float>& base = levels_[0];
    base.resize(2 * blocks);
    for (std::size_t b = firstBlock; b < blocks; ++b) {
        Range r;
        const std::size_t end = std::min(rows, (b + 1) * kBlock);
        for (std::size_t row = b * kBlock; row < end; ++row)
            AddRow(r, column, row);
        base[2 * b] = r.min;
        base[2 * b + 1] = r.max;
    }
    // Each level above pairs the blocks of the one below, until one block is left.
    std::size_t level = 1;
    while (blocks > 1) {
        const std::size_t upper = (blocks + 1) / 2;
        firstBlock /= 2;
        if (levels_.size() <= level)
            levels_.emplace_back();
        std::vector<float>& below = levels_[level - 1];
        std::vector<float>& here = levels_[level];
        here.resize(2 * upper);
        for (std::size_t b = firstBlock; b < upper; ++b) {
            Range r = Block(below, 2 * b);
            // With an odd count, the last parent has one child: 5 blocks give 3 parents, the third
            // taking block 4 alone.
            if (2 * b + 1 < blocks)
                r.Add(Block(below, 2 * b + 1));
            here[2 * b] = r.min;
            here[2 * b + 1] = r.max;
        }
        blocks = upper;
        ++level;
    }
    // Drops levels left over from a longer column; at least the base level stays.
    levels_.resize(std::max<std::size_t>(level, 1));
}

ColumnEnvelope::Range ColumnEnvelope::MinMax(const DecodedColumn& column, std::size_t first,
                                             std::size_t last) const {
    Range r;
    last = std::min(last, column.Size());
    // Loose rows at both ends, then whole blocks, climbing a level whenever a block's
    // neighbour pairs with it.
    while (first < last && first % kBlock != 0)
        AddRow(r, column, first++);
    while (last > first && last % kBlock != 0)
        AddRow(r, column, --last);
    std::size_t b = first / kBlock;
    std::size_t e = last / kBlock;
    for (std::size_t level = 0; b < e && level < levels_.size(); ++level) {
        const std::vector<float>& blocks = levels_[level];
        if (b % 2 == 1)
            r.Add(Block(blocks, b++));
        // e > b keeps a block that b has just taken from being added a second time.
        if (e % 2 == 1 && e > b)
            r.Add(Block(blocks, --e));
        b /= 2;
        e /= 2;
    }
    return r;
}

std::size_t ColumnEnvelope::MemoryBytes() const {
    std::size_t bytes = 0;
    for (const std::vector<float>& level : levels_)
        bytes += level.capacity() * sizeof(float);
    return bytes;
}
