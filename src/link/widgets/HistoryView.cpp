#include "link/widgets/HistoryView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {
constexpr int kMargin = 4; // the gap a plain-text edit leaves round its text

// Control characters (a length byte of 0x0A is one) drawn as their visible pictures, so a
// line never breaks or loses a character on screen; copying gives the line as it is.
QString Shown(QString line) {
    for (QChar& c : line) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            c = QChar(0x2421);
    }
    return line;
}
} // namespace

HistoryView::HistoryView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    SyncScrollBars();
}

void HistoryView::AppendLine(const QString& line) {
    lines_.Append(line);
    NoteWidth(line);
    ScheduleSync();
}

void HistoryView::Clear() {
    CloseEditor(false);
    lines_.Clear();
    anchor_ = current_ = -1;
    widestChars_ = 0;
    widestPx_ = 0;
    SyncScrollBars();
    viewport()->update();
}

QStringList HistoryView::Lines() const {
    QStringList out;
    out.reserve(lines_.Count());
    for (qsizetype i = 0; i < lines_.Count(); ++i)
        out << lines_.Line(i);
    return out;
}

QString HistoryView::PlainText() const {
    return Lines().join(QLatin1Char('\n'));
}

void HistoryView::SelectLines(qsizetype anchor, qsizetype current) {
    const qsizetype last = lines_.Count() - 1;
    if (last < 0 || current < 0) {
        anchor_ = current_ = -1;
    } else {
        anchor_ = std::clamp<qsizetype>(anchor, 0, last);
        current_ = std::clamp<qsizetype>(current, 0, last);
    }
    viewport()->update();
}

void HistoryView::SelectAll() {
    SelectLines(0, lines_.Count() - 1);
}

QString HistoryView::SelectedText() const {
    if (!HasSelection())
        return QString();
    QStringList out;
    for (qsizetype i = std::min(anchor_, current_); i <= std::max(anchor_, current_); ++i)
        out << lines_.Line(i);
    return out.join(QLatin1Char('\n'));
}

void HistoryView::Copy() const {
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

void HistoryView::EditLine(qsizetype i) {
    if (i < 0 || i >= lines_.Count())
        return;
    CloseEditor(true);
    if (!editor_) {
        editor_ = new QLineEdit(viewport());
        editor_->setObjectName(QStringLiteral("LineEditor"));
        editor_->setFrame(false);
        editor_->installEventFilter(this);
    }
    // The view holds still under the editor while lines come in, and follows the end again
    // afterwards if it did before.
    Settle();
    followAfterEdit_ = IsFollowingEnd();
    MoveTo(i, false);
    edited_ = i;
    editor_->setText(lines_.Line(i));
    PlaceEditor();
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
}

QLineEdit* HistoryView::LineEditor() const {
    return edited_ >= 0 ? editor_ : nullptr;
}

QRect HistoryView::LineRect(qsizetype i) const {
    const int height = LineHeight();
    return QRect(kMargin - horizontalScrollBar()->value(), int(i - FirstVisibleLine()) * height,
                 viewport()->width(), height);
}

int HistoryView::LineHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

qsizetype HistoryView::FirstVisibleLine() const {
    return verticalScrollBar()->value();
}

bool HistoryView::IsFollowingEnd() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void HistoryView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QFontMetrics metrics = fontMetrics();
    const int height = LineHeight();
    const int width = viewport()->width();
    const qsizetype top = FirstVisibleLine();
    const QRect area = event->rect();
    const qsizetype first = top + std::max(0, area.top()) / height;
    const qsizetype last = std::min(lines_.Count() - 1, top + area.bottom() / height);
    const int x = kMargin - horizontalScrollBar()->value();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    int widest = 0;
    linesPainted_ = 0;
    for (qsizetype i = first; i <= last; ++i) {
        const int y = int(i - top) * height;
        const bool selected = IsSelected(i);
        if (selected)
            painter.fillRect(0, y, width, height, palette().brush(group, QPalette::Highlight));
        painter.setPen(
            palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QString text = Shown(lines_.Line(i));
        painter.drawText(x, y + metrics.ascent(), text);
        widest = std::max(widest, metrics.horizontalAdvance(text));
        ++linesPainted_;
    }
    if (hasFocus() && current_ >= first && current_ <= last) {
        painter.setPen(QPen(palette().color(group, QPalette::Text), 1, Qt::DotLine));
        painter.drawRect(0, int(current_ - top) * height, width - 1, height - 1);
    }
    // Lines are measured when first seen; a wider one widens the scroll range once painting
    // is over.
    if (widest > widestPx_) {
        widestPx_ = widest;
        ScheduleSync();
    }
}

void HistoryView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    SyncScrollBars();
    PlaceEditor();
}

void HistoryView::scrollContentsBy(int, int) {
    viewport()->update();
    PlaceEditor();
}

void HistoryView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        widestChars_ = 0;
        widestPx_ = 0;
        SyncScrollBars();
        PlaceEditor();
        viewport()->update();
    }
}

void HistoryView::mousePressEvent(QMouseEvent* event) {
    CloseEditor(true);
    const qsizetype line = LineAt(event->position().toPoint().y());
    const bool onLine = line >= 0 && line < lines_.Count();
    if (event->button() == Qt::LeftButton) {
        if (onLine)
            MoveTo(line, event->modifiers().testFlag(Qt::ShiftModifier));
        else
            SelectLines(-1, -1);
    } else if (event->button() == Qt::RightButton && onLine && !IsSelected(line)) {
        MoveTo(line, false);
    }
}

void HistoryView::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton) || !HasSelection())
        return;
    MoveTo(std::clamp<qsizetype>(LineAt(event->position().toPoint().y()), 0, lines_.Count() - 1),
           true);
}

void HistoryView::mouseReleaseEvent(QMouseEvent* event) {
    event->setAccepted(event->button() == Qt::LeftButton); // the press selected already
}

void HistoryView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        EditLine(LineAt(event->position().toPoint().y()));
}

void HistoryView::keyPressEvent(QKeyEvent* event) {
    Settle();
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    // Without a current line the keys start from the top of the view.
    const qsizetype at = current_ >= 0 ? current_ : FirstVisibleLine();
    const qsizetype step = current_ >= 0 ? 1 : 0;
    switch (event->key()) {
    case Qt::Key_Up:
        MoveTo(at - step, extend);
        break;
    case Qt::Key_Down:
        MoveTo(at + step, extend);
        break;
    case Qt::Key_PageUp:
        MoveTo(at - step * PageLines(), extend);
        break;
    case Qt::Key_PageDown:
        MoveTo(at + step * PageLines(), extend);
        break;
    case Qt::Key_Home:
        MoveTo(0, extend);
        break;
    case Qt::Key_End:
        MoveTo(lines_.Count() - 1, extend);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EditLine(current_);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void HistoryView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Копировать"), this, [this] { Copy(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(HasSelection());
    menu.exec(event->globalPos());
}

bool HistoryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && edited_ >= 0) {
        // Taken here: a line editor passes Enter on, which would open it again.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                CloseEditor(key != Qt::Key_Escape);
                return true;
            }
        }
        // Leaving the editor keeps the change, as an item view's editor does; a popup (the
        // editor's own menu) or another window taking the focus does not end the editing.
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                CloseEditor(true);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool HistoryView::event(QEvent* event) {
    // Copy and select-all stay the view's own even if the window gets shortcuts for them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

int HistoryView::PageLines() const {
    return std::max(1, viewport()->height() / LineHeight());
}

qsizetype HistoryView::LineAt(int y) const {
    const int height = LineHeight();
    return FirstVisibleLine() + (y >= 0 ? y / height : (y - height + 1) / height);
}

bool HistoryView::IsSelected(qsizetype i) const {
    return HasSelection() && i >= std::min(anchor_, current_) && i <= std::max(anchor_, current_);
}

void HistoryView::MoveTo(qsizetype line, bool extend) {
    if (lines_.IsEmpty())
        return;
    line = std::clamp<qsizetype>(line, 0, lines_.Count() - 1);
    SelectLines(extend && HasSelection() ? anchor_ : line, line);
    EnsureVisible(line);
}

void HistoryView::EnsureVisible(qsizetype line) {
    Settle();
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value())
        bar->setValue(int(line));
    else if (line >= bar->value() + PageLines())
        bar->setValue(int(line - PageLines() + 1));
}

void HistoryView::NoteWidth(const QString& line) {
    // Measuring every line would cost more than keeping it; the longest so far is measured
    // here and the rest when they are painted.
    if (line.size() <= widestChars_)
        return;
    widestChars_ = line.size();
    widestPx_ = std::max(widestPx_, fontMetrics().horizontalAdvance(Shown(line)));
}

void HistoryView::ScheduleSync() {
    // Once per turn of the event loop: a scroll area posts an event for every change of its
    // range, which a burst of appends (seven lines an exchange) would pile up.
    if (syncPending_)
        return;
    syncPending_ = true;
    QMetaObject::invokeMethod(this, &HistoryView::Settle, Qt::QueuedConnection);
}

void HistoryView::Settle() {
    if (!syncPending_)
        return;
    SyncScrollBars(); // a view that follows the end scrolls here
    viewport()->update();
}

void HistoryView::SyncScrollBars() {
    syncPending_ = false;
    QScrollBar* v = verticalScrollBar();
    const bool follow = edited_ < 0 && v->value() >= v->maximum();
    const int page = PageLines();
    v->setRange(0,
                int(std::min<qsizetype>(INT_MAX, std::max<qsizetype>(0, lines_.Count() - page))));
    v->setPageStep(page);
    v->setSingleStep(1);
    if (follow)
        v->setValue(v->maximum());
    QScrollBar* h = horizontalScrollBar();
    const int width = viewport()->width();
    h->setRange(0, std::max(0, widestPx_ + 2 * kMargin - width));
    h->setPageStep(width);
    h->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

void HistoryView::PlaceEditor() {
    if (edited_ < 0)
        return;
    const int height = LineHeight();
    const qint64 row = edited_ - FirstVisibleLine();
    // A line scrolled out of sight keeps its editor open, just out of the way.
    const int y = row < 0 || row > PageLines() ? -4 * height : int(row) * height;
    const int x = kMargin - 2 - horizontalScrollBar()->value(); // the editor's own text margin
    editor_->setGeometry(x, y, std::max(viewport()->width() - x, widestPx_ + 4 * kMargin), height);
}

void HistoryView::CloseEditor(bool keep) {
    if (edited_ < 0)
        return;
    const qsizetype line = edited_;
    edited_ = -1; // before the focus moves: the editor's focus-out comes back here
    if (keep && line < lines_.Count()) {
        // The line as typed (the editor echoes normally, so it is what is shown).
        const QString text = editor_->displayText();
        lines_.SetLine(line, text);
        NoteWidth(text);
    }
    SyncScrollBars();
    if (followAfterEdit_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (editor_->hasFocus())
        setFocus(Qt::OtherFocusReason);
    editor_->hide();
    viewport()->update();
}
