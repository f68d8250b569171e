#pragma once

#include <QAccessibleWidget>

class HistoryView;

// A traffic history as assistive technology reads it (screen readers, UI automation): a
// read-only multi-line text, the lines joined by line feeds, as the memos it replaced were.
// Every range is read from the history's store when asked for, so a history of a million
// lines costs nothing until somebody reads it.
class HistoryViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit HistoryViewAccessible(HistoryView* view);

    // Makes Qt's accessibility use this for every HistoryView; done once, when the first view
    // is made.
    static void Register();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    HistoryView* View() const;
    // The piece of text of the given kind around `offset`, found within its line (a line
    // is a line, a paragraph and the widest piece a boundary can span here).
    QString Piece(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const;
};
