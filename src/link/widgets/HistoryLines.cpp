/*
 * Keeps history lines as UTF-8 bytes in blocks of kLinesPerBlock lines, each line found through
 * its block's end offsets. Append fills the last block and starts a new one once it holds
 * kLinesPerBlock lines, so a line's block is i / kLinesPerBlock and its slot i % kLinesPerBlock.
 * SetLine rewrites a line in place and shifts the later offsets of its block. TextLength,
 * LineAtOffset and OffsetOfLine read the lines as one text joined by line feeds: each block's
 * chars total lets them skip whole blocks and decode lines of only one.
 */
#include "link/widgets/HistoryLines.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>

namespace {
// A UTF-16 unit takes at most three UTF-8 bytes, so a block holds at most 1024 × 65536 × 3, about
// 201 million bytes, within a quint32 offset.
QByteArray Encoded(const QString& line) {
    return line.left(HistoryLines::kMaxLineChars).toUtf8();
}

// The length the line has once stored (UTF-8 keeps a string's UTF-16 length).
qint64 StoredChars(const QString& line) {
    return std::min<qint64>(line.size(), HistoryLines::kMaxLineChars);
}
} // namespace

void HistoryLines::Append(const QString& line) {
    if (blocks_.empty() || qsizetype(blocks_.back().ends.size()) == kLinesPerBlock) {
        // A full block is never appended to again: give back what its growth over-reserved.
        if (!blocks_.empty())
            blocks_.back().text.shrink_to_fit();
        blocks_.emplace_back();
        blocks_.back().ends.reserve(std::size_t(kLinesPerBlock));
    }
    Block& block = blocks_.back();
    const QByteArray bytes = Encoded(line);
    block.text.append(bytes.constData(), std::size_t(bytes.size()));
    block.ends.push_back(quint32(block.text.size()));
    block.chars += StoredChars(line);
    ++count_;
}

void HistoryLines::SetLine(qsizetype i, const QString& line) {
    Q_ASSERT(i >= 0 && i < count_);
    Block& block = blocks_[std::size_t(i / kLinesPerBlock)];
    const std::size_t k = std::size_t(i % kLinesPerBlock);
    const quint32 begin = k == 0 ? 0 : block.ends[k - 1];
    const quint32 end = block.ends[k];
    const QByteArray bytes = Encoded(line);
    // Line(i) is read before the replace, while the block still holds the old bytes.
    block.chars += StoredChars(line) - Line(i).size();
    block.text.replace(begin, end - begin, bytes.constData(), std::size_t(bytes.size()));
    // Negative when the line shrinks: a 10-byte line replaced by 4 bytes gives -6, and ends[k]
    // onward each drop by 6.
    const qint64 grown = qint64(bytes.size()) - qint64(end - begin);
    for (std::size_t j = k; j < block.ends.size(); ++j)
        block.ends[j] = quint32(qint64(block.ends[j]) + grown);
}

QString HistoryLines::Line(qsizetype i) const {
    Q_ASSERT(i >= 0 && i < count_);
    const Block& block = blocks_[std::size_t(i / kLinesPerBlock)];
    const std::size_t k = std::size_t(i % kLinesPerBlock);
    const quint32 begin = k == 0 ? 0 : block.ends[k - 1];
    return QString::fromUtf8(block.text.data() + begin, qsizetype(block.ends[k] - begin));
}

qint64 HistoryLines::TextLength() const {
    qint64 chars = 0;
    for (const Block& block : blocks_)
        chars += block.chars;
    // Lines "ab" and "c" give 3 characters plus 1 line feed, 4.
    return count_ == 0 ? 0 : chars + count_ - 1;
}

qsizetype HistoryLines::LineAtOffset(qint64 offset, qint64* lineStart) const {
    qint64 start = 0;
    qsizetype line = 0;
    // Whole blocks first, then the lines of the one that holds the offset.
    for (const Block& block : blocks_) {
        const qsizetype lines = qsizetype(block.ends.size());
        const qint64 span = block.chars + lines; // with each line's line feed
        // The last block is never skipped, so an offset equal to TextLength still lands on a line.
        if (offset < start + span || line + lines == count_)
            break;
        start += span;
        line += lines;
    }
    // Stops at the last line, which takes any offset beyond the others.
    for (; line < count_ - 1; ++line) {
        const qint64 next = start + Line(line).size() + 1;
        if (offset < next)
            break;
        start = next;
    }
    if (lineStart)
        *lineStart = start;
    return std::max<qsizetype>(line, 0);
}

qint64 HistoryLines::OffsetOfLine(qsizetype i) const {
    qint64 start = 0;
    qsizetype line = 0;
    for (const Block& block : blocks_) {
        const qsizetype lines = qsizetype(block.ends.size());
        if (i < line + lines)
            break;
        start += block.chars + lines;
        line += lines;
    }
    for (; line < i; ++line)
        start += Line(line).size() + 1;
    return start;
}

void HistoryLines::Clear() {
    // Swapping with an empty vector gives the capacity back, which clear() would keep.
    std::vector<Block>().swap(blocks_);
    count_ = 0;
}

std::size_t HistoryLines::Bytes() const {
    std::size_t bytes = blocks_.capacity() * sizeof(Block);
    for (const Block& block : blocks_) {
        // A short string lives inside the block itself.
        if (block.text.capacity() > std::string().capacity())
            bytes += block.text.capacity() + 1;
        bytes += block.ends.capacity() * sizeof(quint32);
    }
    return bytes;
}
