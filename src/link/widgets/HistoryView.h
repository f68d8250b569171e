#pragma once

#include "link/widgets/HistoryLines.h"

#include <QAbstractScrollArea>
#include <QStringList>

#include <algorithm>
#include <utility>

class QLineEdit;

// A traffic history on screen: lines of one fixed height, of which only those in sight are
// drawn, so a history of millions of lines scrolls and grows as quickly as a short one. It
// follows the end while the user is at the bottom, as a memo appended to does. Whole lines
// are selected (mouse, Shift+click, arrows, Page Up/Down, Home/End, Ctrl+A) and copied
// (Ctrl+C, "Копировать"); one line at a time can be edited (double-click or F2, Enter keeps
// the change, Esc drops it).
class HistoryView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HistoryView(QWidget* parent = nullptr);

    void AppendLine(const QString& line);
    void Clear();

    qsizetype LineCount() const { return lines_.Count(); }
    QString Line(qsizetype i) const { return lines_.Line(i); }
    QStringList Lines() const;
    // The lines joined by line feeds, as a memo's text reads.
    QString PlainText() const;
    const HistoryLines& Store() const { return lines_; }

    // Selects the lines from anchor to current, both included; current gets the keyboard.
    void SelectLines(qsizetype anchor, qsizetype current);
    void SelectAll();
    bool HasSelection() const { return current_ >= 0; }
    qsizetype CurrentLine() const { return current_; }
    QString SelectedText() const;
    void Copy() const;

    // Opens the line editor on line i; Enter (or leaving the editor) stores the change.
    void EditLine(qsizetype i);
    // The open line editor, or nullptr.
    QLineEdit* LineEditor() const;

    // The first and last selected line (first <= last); meaningful when HasSelection().
    std::pair<qsizetype, qsizetype> SelectedRange() const {
        return {std::min(anchor_, current_), std::max(anchor_, current_)};
    }
    // Scrolls as little as needed to show line i.
    void ScrollToLine(qsizetype i) { EnsureVisible(i); }
    // Where line i is drawn, in the viewport's coordinates, and the line at a viewport point.
    QRect LineRect(qsizetype i) const;
    qsizetype LineAtPoint(const QPoint& p) const { return LineAt(p.y()); }

    // The scroll position catches up with appended lines when the event loop next runs.
    int LineHeight() const;
    qsizetype FirstVisibleLine() const;
    bool IsFollowingEnd() const;
    // How many lines the last paint drew.
    int LinesPainted() const { return linesPainted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    int PageLines() const;
    qsizetype LineAt(int y) const;
    bool IsSelected(qsizetype i) const;
    void MoveTo(qsizetype line, bool extend);
    void EnsureVisible(qsizetype line);
    void NoteWidth(const QString& line);
    void ScheduleSync();
    void Settle();
    void SyncScrollBars();
    void PlaceEditor();
    void CloseEditor(bool keep);

    HistoryLines lines_;
    qsizetype anchor_ = -1;
    qsizetype current_ = -1;
    qsizetype edited_ = -1;
    QLineEdit* editor_ = nullptr;
    qsizetype widestChars_ = 0;
    int widestPx_ = 0;
    int linesPainted_ = 0;
    bool syncPending_ = false;
    bool followAfterEdit_ = false;
};
