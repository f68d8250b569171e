/*
 * Presents a HistoryView to Qt accessibility as one read-only text whose lines are joined by line
 * feeds, with no feed after the last line. Every offset is a position in that joined text, turned
 * into a line through the store's OffsetOfLine and LineAtOffset. Selection and the cursor are
 * whole lines: reading them gives line starts and ends, and setting them selects the lines the
 * offsets fall in. Piece finds the unit around an offset inside a single line, and the before and
 * after queries step from that unit's edges. Offsets leave as int, so Clamp caps them.
 */
#include "link/widgets/HistoryViewAccessible.h"

#include "link/widgets/HistoryView.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {

// Qt hands every factory the class name of the object it wants an interface for; matching the
// exact name is what makes the static_cast below land on a HistoryView, and returning nullptr
// leaves other objects to Qt's own interfaces.
QAccessibleInterface* MakeForHistoryView(const QString& className, QObject* object) {
    if (className == QLatin1String("HistoryView") && object && object->isWidgetType())
        return new HistoryViewAccessible(static_cast<HistoryView*>(object));
    return nullptr;
}

// Store offsets are qint64 but the interface speaks int: a history longer than INT_MAX characters
// reports INT_MAX, and negatives become 0.
int Clamp(qint64 v) {
    return int(std::clamp<qint64>(v, 0, INT_MAX));
}

} // namespace

HistoryViewAccessible::HistoryViewAccessible(HistoryView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void HistoryViewAccessible::Register() {
    // The static local runs its initializer once, so the factory is installed a single time
    // however many pages call Register.
    static const bool registered = [] {
        QAccessible::installFactory(MakeForHistoryView);
        return true;
    }();
    (void)registered;
}

HistoryView* HistoryViewAccessible::View() const {
    return static_cast<HistoryView*>(widget());
}

void* HistoryViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State HistoryViewAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.readOnly = true;
    s.selectableText = true;
    return s;
}

QString HistoryViewAccessible::text(QAccessible::Text t) const {
    // A view with no accessible name falls back to its object name, so each history still has
    // something to announce, for example "Memo2".
    if (t == QAccessible::Name)
        return QAccessibleWidget::text(t).isEmpty() ? widget()->objectName()
                                                    : QAccessibleWidget::text(t);
    return QAccessibleWidget::text(t);
}

// Whole lines are selected in the view: the selection is the text from the first of them to
// the end of the last.
void HistoryViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const HistoryView* v = View();
    if (selectionIndex != 0 || !v->HasSelection())
        return;
    // The end offset is the end of the last line's own text, without its line feed.
    const auto [first, last] = v->SelectedRange();
    const HistoryLines& lines = v->Store();
    *startOffset = Clamp(lines.OffsetOfLine(first));
    *endOffset = Clamp(lines.OffsetOfLine(last) + lines.Line(last).size());
}

int HistoryViewAccessible::selectionCount() const {
    return View()->HasSelection() ? 1 : 0;
}

void HistoryViewAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void HistoryViewAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        View()->SelectLines(-1, -1);
}

void HistoryViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0)
        return;
    const HistoryLines& lines = View()->Store();
    const qint64 length = lines.TextLength();
    const qsizetype first = lines.LineAtOffset(std::clamp<qint64>(startOffset, 0, length), nullptr);
    const qsizetype last = lines.LineAtOffset(
        std::clamp<qint64>(std::max(endOffset - 1, startOffset), 0, length), nullptr);
    View()->SelectLines(first, last);
}

int HistoryViewAccessible::cursorPosition() const {
    const HistoryView* v = View();
    // The cursor is reported at the start of the current line, or 0 when no line is current.
    return v->CurrentLine() < 0 ? 0 : Clamp(v->Store().OffsetOfLine(v->CurrentLine()));
}

void HistoryViewAccessible::setCursorPosition(int position) {
    const HistoryLines& lines = View()->Store();
    if (lines.IsEmpty())
        return;
    // Moving the cursor selects just that line and scrolls it into sight.
    const qsizetype line =
        lines.LineAtOffset(std::clamp<qint64>(position, 0, lines.TextLength()), nullptr);
    View()->SelectLines(line, line);
    View()->ScrollToLine(line);
}

// Only the lines the range covers are read.
QString HistoryViewAccessible::text(int startOffset, int endOffset) const {
    const HistoryLines& lines = View()->Store();
    const qint64 length = lines.TextLength();
    const qint64 from = std::clamp<qint64>(startOffset, 0, length);
    const qint64 to = std::clamp<qint64>(endOffset, from, length);
    if (from == to)
        return {};
    qint64 lineStart = 0;
    qsizetype line = lines.LineAtOffset(from, &lineStart);
    QString out;
    out.reserve(qsizetype(to - from));
    for (qint64 at = lineStart; at < to && line < lines.Count(); ++line) {
        QString piece = lines.Line(line);
        if (line + 1 < lines.Count())
            piece += QLatin1Char('\n');
        const qint64 begin = std::max(from, at) - at;
        const qint64 end = std::min(to, at + piece.size()) - at;
        out += piece.mid(qsizetype(begin), qsizetype(end - begin));
        at += piece.size();
    }
    return out;
}

QString HistoryViewAccessible::Piece(int offset, QAccessible::TextBoundaryType type, int* start,
                                     int* end) const {
    *start = *end = -1;
    const HistoryLines& lines = View()->Store();
    const qint64 length = lines.TextLength();
    // An offset equal to the length is accepted, as the position after the last character.
    if (offset < 0 || offset > length || lines.IsEmpty())
        return {};
    if (type == QAccessible::NoBoundary) {
        *start = 0;
        *end = Clamp(length);
        return text(0, *end);
    }
    if (type == QAccessible::CharBoundary) {
        // Char pieces are single UTF-16 units; at the end of the text there is none.
        if (offset == length)
            return {};
        *start = offset;
        *end = offset + 1;
        return text(offset, offset + 1);
    }
    qint64 lineStart = 0;
    const qsizetype line = lines.LineAtOffset(offset, &lineStart);
    QString whole = lines.Line(line);
    if (line + 1 < lines.Count())
        whole += QLatin1Char('\n');
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
        *start = Clamp(lineStart);
        *end = Clamp(lineStart + whole.size());
        return whole;
    }
    const auto finderType = type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                              : QTextBoundaryFinder::Sentence;
    // Word and sentence boundaries are looked for only inside the line, feed included, so neither
    // kind spans two lines.
    QTextBoundaryFinder finder(finderType, whole);
    const qsizetype inLine = qsizetype(offset - lineStart);
    finder.setPosition(std::min(inLine, whole.size()));
    const qsizetype before =
        finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    // toPreviousBoundary moved the finder, so it is put back before searching forward.
    finder.setPosition(std::min(inLine, whole.size()));
    const qsizetype after = finder.toNextBoundary();
    const qsizetype from = std::max<qsizetype>(before, 0);
    // When the finder has no boundary on one side, the piece runs to that edge of the line.
    const qsizetype to = after < 0 ? whole.size() : after;
    *start = Clamp(lineStart + from);
    *end = Clamp(lineStart + to);
    return whole.mid(from, to - from);
}

QString HistoryViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                            int* startOffset, int* endOffset) const {
    return Piece(offset, type, startOffset, endOffset);
}

QString HistoryViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                                int* startOffset, int* endOffset) const {
    int start = 0, end = 0;
    Piece(offset, type, &start, &end);
    // A start at 0 means no piece lies before; -1 means none was found at all.
    if (start <= 0) {
        *startOffset = *endOffset = -1;
        return {};
    }
    // start - 1 is the last character of the previous piece, so that piece is the one returned.
    return Piece(start - 1, type, startOffset, endOffset);
}

QString HistoryViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* startOffset, int* endOffset) const {
    int start = 0, end = 0;
    Piece(offset, type, &start, &end);
    // The piece reaching the end of the text has nothing after it.
    if (end < 0 || end >= characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return Piece(end, type, startOffset, endOffset);
}

int HistoryViewAccessible::characterCount() const {
    return Clamp(View()->Store().TextLength());
}

QRect HistoryViewAccessible::characterRect(int offset) const {
    const HistoryView* v = View();
    const HistoryLines& lines = v->Store();
    if (lines.IsEmpty() || offset < 0 || offset > lines.TextLength())
        return {};
    qint64 lineStart = 0;
    const qsizetype line = lines.LineAtOffset(offset, &lineStart);
    const QRect row = v->LineRect(line);
    const QString before = lines.Line(line).left(qsizetype(offset - lineStart));
    const QFontMetrics metrics = v->fontMetrics();
    const int x = row.left() + metrics.horizontalAdvance(before);
    // At a line's end, where its feed sits, the box takes a space's width so it is not empty.
    const QChar c = offset - lineStart < lines.Line(line).size()
                        ? lines.Line(line).at(qsizetype(offset - lineStart))
                        : QLatin1Char(' ');
    const QRect local(x, row.top(), metrics.horizontalAdvance(c), row.height());
    // The interface wants screen coordinates, so the viewport-local box is mapped to global ones.
    return QRect(v->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int HistoryViewAccessible::offsetAtPoint(const QPoint& point) const {
    const HistoryView* v = View();
    const HistoryLines& lines = v->Store();
    const QPoint local = v->viewport()->mapFromGlobal(point);
    const qsizetype line = v->LineAtPoint(local);
    if (line < 0 || line >= lines.Count())
        return -1;
    const QString text = lines.Line(line);
    const QFontMetrics metrics = v->fontMetrics();
    const int x = local.x() - v->LineRect(line).left();
    qsizetype column = 0;
    // Counts the characters whose prefix still fits left of the point, so a point inside the first
    // character gives column 0; each step measures the whole prefix again.
    while (column < text.size() && metrics.horizontalAdvance(text.left(column + 1)) <= x)
        ++column;
    return Clamp(lines.OffsetOfLine(line) + column);
}

// Only the start is used: the line holding it is scrolled into sight.
void HistoryViewAccessible::scrollToSubstring(int startIndex, int) {
    const HistoryLines& lines = View()->Store();
    if (lines.IsEmpty())
        return;
    View()->ScrollToLine(
        lines.LineAtOffset(std::clamp<qint64>(startIndex, 0, lines.TextLength()), nullptr));
}

QString HistoryViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;
    return {};
}
