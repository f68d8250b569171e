#include "link/widgets/HistoryView.h"
#include "link/widgets/HistoryViewAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr int kRowsInSight = 10;

// Installed before the view exists, as the link test page does: Qt asks the factories when an
// interface is first needed, and showing and focusing the view may need one.
struct AccessibleHistories {
    AccessibleHistories() { HistoryViewAccessible::Register(); }
};

class HistoryViewTest : public ::testing::Test, private AccessibleHistories {
protected:
    HistoryViewTest() {
        view.resize(300, kRowsInSight * view.LineHeight() + 2 * view.frameWidth());
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        QApplication::clipboard()->clear();
    }
    void Fill(qsizetype n) {
        for (qsizetype i = view.LineCount(), end = view.LineCount() + n; i < end; ++i)
            view.AppendLine(QStringLiteral("line ") + QString::number(i));
        QApplication::processEvents(); // the view lays out new lines when the loop runs
    }
    // The middle of a line as it sits on screen.
    QPoint At(qsizetype line) const {
        return {20,
                int(line - view.FirstVisibleLine()) * view.LineHeight() + view.LineHeight() / 2};
    }
    QStringList Expected(qsizetype from, qsizetype to) {
        QStringList out;
        for (qsizetype i = from; i <= to; ++i)
            out << QStringLiteral("line ") + QString::number(i);
        return out;
    }
    int PaintNow() {
        view.viewport()->repaint();
        return view.LinesPainted();
    }

    HistoryView view;
};

TEST_F(HistoryViewTest, DrawsOnlyTheLinesInSightHoweverManyItHolds) {
    Fill(5);
    EXPECT_EQ(PaintNow(), 5);
    Fill(200000 - 5);
    // The view follows the end: the last line is in sight, and only a screenful is drawn.
    EXPECT_EQ(view.FirstVisibleLine(), 200000 - kRowsInSight);
    EXPECT_EQ(PaintNow(), kRowsInSight);
    view.verticalScrollBar()->setValue(123456);
    EXPECT_EQ(PaintNow(), kRowsInSight);
    EXPECT_EQ(view.Line(199999), QStringLiteral("line 199999"));
}

TEST_F(HistoryViewTest, FollowsTheEndOnlyWhileTheUserIsThere) {
    Fill(100);
    EXPECT_TRUE(view.IsFollowingEnd());
    EXPECT_EQ(view.FirstVisibleLine(), 100 - kRowsInSight);

    view.verticalScrollBar()->setValue(40); // the user scrolls up to read
    Fill(50);
    EXPECT_EQ(view.FirstVisibleLine(), 40);
    EXPECT_FALSE(view.IsFollowingEnd());

    QTest::keyClick(&view, Qt::Key_End); // back at the bottom, it follows again
    Fill(50);
    EXPECT_EQ(view.FirstVisibleLine(), 200 - kRowsInSight);
    EXPECT_TRUE(view.IsFollowingEnd());
}

TEST_F(HistoryViewTest, MouseSelectsLinesAndCopyGivesTheirText) {
    Fill(30);
    view.verticalScrollBar()->setValue(5);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, At(7));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, At(9));
    EXPECT_EQ(view.SelectedText(), Expected(7, 9).join('\n'));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), Expected(7, 9).join('\n'));

    // Shift+click above the anchor selects upwards from it; a plain click starts afresh.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, At(6));
    EXPECT_EQ(view.SelectedText(), Expected(6, 7).join('\n'));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, At(12));
    EXPECT_EQ(view.SelectedText(), QStringLiteral("line 12"));

    // Dragging past the bottom edge scrolls and extends the selection.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, At(10));
    QTest::mouseMove(view.viewport(), At(5 + kRowsInSight + 2));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, At(5 + kRowsInSight + 2));
    EXPECT_EQ(view.SelectedText(), Expected(10, 5 + kRowsInSight + 2).join('\n'));
    EXPECT_EQ(view.FirstVisibleLine(), 5 + 3);

    // A click below the last line selects nothing.
    view.Clear();
    Fill(3);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, At(0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, At(6));
    EXPECT_FALSE(view.HasSelection());
}

TEST_F(HistoryViewTest, KeysMoveAndExtendTheSelection) {
    const struct {
        const char* what;
        qsizetype current; // -1: nothing selected yet
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        qsizetype from, to;
    } cases[] = {
        {"down from nothing takes the top line in sight", -1, Qt::Key_Down, {}, 20, 20},
        {"down", 25, Qt::Key_Down, {}, 26, 26},
        {"up", 25, Qt::Key_Up, {}, 24, 24},
        {"shift+down", 25, Qt::Key_Down, Qt::ShiftModifier, 25, 26},
        {"shift+up", 25, Qt::Key_Up, Qt::ShiftModifier, 24, 25},
        {"page down", 25, Qt::Key_PageDown, {}, 25 + kRowsInSight, 25 + kRowsInSight},
        {"shift+page up", 25, Qt::Key_PageUp, Qt::ShiftModifier, 25 - kRowsInSight, 25},
        {"home", 25, Qt::Key_Home, {}, 0, 0},
        {"shift+end", 25, Qt::Key_End, Qt::ShiftModifier, 25, 99},
        {"up at the first line stays", 0, Qt::Key_Up, {}, 0, 0},
        {"ctrl+a", 25, Qt::Key_A, Qt::ControlModifier, 0, 99},
    };
    Fill(100);
    for (const auto& c : cases) {
        view.verticalScrollBar()->setValue(20);
        view.SelectLines(c.current, c.current);
        QTest::keyClick(&view, c.key, c.modifiers);
        EXPECT_EQ(view.SelectedText(), Expected(c.from, c.to).join('\n')) << c.what;
        if (c.key != Qt::Key_A) { // the line the keys moved to is in sight
            EXPECT_LE(view.FirstVisibleLine(), view.CurrentLine()) << c.what;
            EXPECT_LT(view.CurrentLine(), view.FirstVisibleLine() + kRowsInSight) << c.what;
        }
    }
}

TEST_F(HistoryViewTest, ContextMenuCopiesTheSelection) {
    Fill(20);
    view.SelectLines(12, 14);
    QString offered;
    bool enabled = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            offered += action->text();
            if (action->text() == QStringLiteral("Копировать")) {
                enabled = action->isEnabled();
                action->trigger();
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, At(13), view.viewport()->mapToGlobal(At(13)));
    QApplication::sendEvent(view.viewport(), &event);
    EXPECT_EQ(offered, QStringLiteral("Копировать"));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(QApplication::clipboard()->text(), Expected(12, 14).join('\n'));
}

TEST_F(HistoryViewTest, ClearForgetsLinesSelectionAndEditor) {
    Fill(50);
    view.SelectLines(3, 8);
    view.EditLine(5);
    ASSERT_NE(view.LineEditor(), nullptr);
    view.LineEditor()->setText(QStringLiteral("never stored"));
    view.Clear();
    EXPECT_EQ(view.LineCount(), 0);
    EXPECT_TRUE(view.Lines().isEmpty());
    EXPECT_FALSE(view.HasSelection());
    EXPECT_EQ(view.LineEditor(), nullptr);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(PaintNow(), 0);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());

    Fill(3); // the cleared history fills again from its first line
    EXPECT_EQ(view.Lines(), Expected(0, 2));
    EXPECT_TRUE(view.IsFollowingEnd());
}

TEST_F(HistoryViewTest, EditsOneLineAtATime) {
    Fill(20);
    view.verticalScrollBar()->setValue(0);

    // Double-click opens the editor on that line; Enter keeps the change.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, At(3));
    QLineEdit* editor = view.LineEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("line 3"));
    editor->selectAll();
    editor->insert(QStringLiteral("правка"));
    view.AppendLine(QStringLiteral("appended while editing"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(view.LineEditor(), nullptr);
    EXPECT_EQ(view.Line(3), QStringLiteral("правка"));
    EXPECT_EQ(view.Line(20), QStringLiteral("appended while editing"));
    EXPECT_TRUE(view.hasFocus());

    // Enter on the current line opens it too; Esc drops the change.
    view.SelectLines(4, 4);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_NE(view.LineEditor(), nullptr);
    QTest::keyClicks(view.LineEditor(), QStringLiteral("xyz"));
    QTest::keyClick(view.LineEditor(), Qt::Key_Escape);
    EXPECT_EQ(view.LineEditor(), nullptr);

    // Clicking another line keeps the edit in progress, as leaving an item editor does.
    view.EditLine(6);
    view.LineEditor()->setText(QStringLiteral("kept by the click"));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, At(9));
    EXPECT_EQ(view.LineEditor(), nullptr);

    QStringList expected = Expected(0, 19);
    expected[3] = QStringLiteral("правка");
    expected[6] = QStringLiteral("kept by the click");
    expected << QStringLiteral("appended while editing");
    EXPECT_EQ(view.Lines(), expected);
    EXPECT_EQ(view.SelectedText(), QStringLiteral("line 9"));
}

TEST_F(HistoryViewTest, HoldsStillUnderTheEditorAndFollowsTheEndAgainAfterwards) {
    Fill(20);
    ASSERT_TRUE(view.IsFollowingEnd());
    const qsizetype top = view.FirstVisibleLine();
    view.EditLine(17);
    QLineEdit* editor = view.LineEditor();
    ASSERT_NE(editor, nullptr);
    const int placed = editor->y();
    Fill(30); // the keep-alive's lines keep coming while the user types
    EXPECT_EQ(view.FirstVisibleLine(), top);
    EXPECT_EQ(editor->y(), placed);
    EXPECT_EQ(placed, int(17 - top) * view.LineHeight());
    editor->setText(QStringLiteral("edited"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(view.Line(17), QStringLiteral("edited"));
    EXPECT_EQ(view.FirstVisibleLine(), 50 - kRowsInSight);
    Fill(5);
    EXPECT_EQ(view.FirstVisibleLine(), 55 - kRowsInSight);
}

// Read through the accessibility interface, a history is its lines joined by line feeds: any
// range, the line at an offset, and the selection, read from the store when asked, even with a
// million lines held.
TEST_F(HistoryViewTest, AssistiveTechnologyReadsAnyRangeOfTheLines) {
    Fill(1000000);
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(&view)->textInterface();
    ASSERT_NE(t, nullptr);
    // "line 0" .. "line 9": 6 characters and a line feed each; then 7 + 1 up to line 99, and so
    // on: the text's length worked out by hand.
    const qint64 length = 10 * 7 + 90 * 8 + 900 * 9 + 9000 * 10 + 90000 * 11 + 900000 * 12 - 1;
    EXPECT_EQ(t->characterCount(), length);
    const int line12 = 10 * 7 + 2 * 8; // where "line 12" starts
    EXPECT_EQ(t->text(line12, line12 + 15), "line 12\nline 13");
    EXPECT_EQ(t->text(int(length) - 11, int(length)), "line 999999");

    int start = 0, end = 0;
    EXPECT_EQ(t->textAtOffset(line12 + 3, QAccessible::LineBoundary, &start, &end), "line 12\n");
    EXPECT_EQ(start, line12);
    EXPECT_EQ(end, line12 + 8);
    EXPECT_EQ(t->textAtOffset(line12 + 1, QAccessible::WordBoundary, &start, &end), "line");
    EXPECT_EQ(t->textAfterOffset(line12, QAccessible::LineBoundary, &start, &end), "line 13\n");
    EXPECT_EQ(t->textBeforeOffset(line12, QAccessible::LineBoundary, &start, &end), "line 11\n");

    view.SelectLines(13, 12);
    ASSERT_EQ(t->selectionCount(), 1);
    t->selection(0, &start, &end);
    EXPECT_EQ(t->text(start, end), "line 12\nline 13");
    t->setSelection(0, line12 + 8 + 2, line12 + 8 + 3); // inside "line 13"
    EXPECT_EQ(view.SelectedText(), "line 13");
}

} // namespace
