#pragma once

#include <cstddef>
#include <limits>
#include <vector>

class DecodedColumn;

// The smallest and largest value of a column over any range of rows, in time that does not
// grow with the column: blocks of kBlock rows, then blocks of two blocks, and so on. Drawing
// takes one range per pixel column, so every peak, a single record's included, reaches the
// picture at any zoom.
class ColumnEnvelope {
public:
    static constexpr std::size_t kBlock = 32;

    struct Range {
        float min = std::numeric_limits<float>::infinity();
        float max = -std::numeric_limits<float>::infinity();
        bool Empty() const { return min > max; }
        void Add(float v) {
            if (v < min)
                min = v;
            if (v > max)
                max = v;
        }
        void Add(const Range& r) {
            if (r.min < min)
                min = r.min;
            if (r.max > max)
                max = r.max;
        }
    };

    // Brings the blocks up to date with the column from row `from` on (rows before it are
    // unchanged since the last update).
    void Update(const DecodedColumn& column, std::size_t from);
    // Rows [first, last).
    Range MinMax(const DecodedColumn& column, std::size_t first, std::size_t last) const;

    std::size_t MemoryBytes() const;

private:
    // Per level, the minimum and the maximum of each block, one after the other.
    std::vector<std::vector<float>> levels_;
};
