#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

// Every line a traffic history was given, kept compactly: the lines' UTF-8 bytes one after
// another in blocks of a fixed number of lines, each line found by its end offset. A usual
// history line ("- start recieving -") costs its own bytes plus four, against several hundred
// in a text document; appending never moves the lines already held.
class HistoryLines {
public:
    static constexpr qsizetype kLinesPerBlock = 1024;
    // Longer lines are cut here, which keeps a block's offsets within 32 bits; the transport's
    // lines are a few dozen characters and a line editor takes at most 32767.
    static constexpr qsizetype kMaxLineChars = 65536;

    void Append(const QString& line);
    // Replaces line i (0 <= i < Count()).
    void SetLine(qsizetype i, const QString& line);
    QString Line(qsizetype i) const;
    qsizetype Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    // Forgets every line and gives their memory back.
    void Clear();

    // The lines read as one text, each line ended by a line feed but the last, as a memo's
    // text reads: its length in UTF-16 code units, and the line holding a position of it.
    qint64 TextLength() const;
    // The line at `offset` (0 <= offset <= TextLength()), and where that line starts in the
    // text; a line feed belongs to the line it ends.
    qsizetype LineAtOffset(qint64 offset, qint64* lineStart) const;
    // Where line i starts in the text.
    qint64 OffsetOfLine(qsizetype i) const;

    // Heap bytes the lines hold (reserved capacity included, allocator overhead not).
    std::size_t Bytes() const;

private:
    struct Block {
        std::string text;
        std::vector<quint32> ends; // ends[k]: offset just past line k in text
        qint64 chars = 0;          // its lines' length in UTF-16 code units, line feeds aside
    };

    std::vector<Block> blocks_;
    qsizetype count_ = 0;
};
