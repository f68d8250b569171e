/*
 * Drives the link test page of the main form through its push buttons and memos, over the
 * application fixture's scripted line and log. Each test starts with the page shown. It then
 * checks the layout, the bytes written to the line, the log rows, and the three history views. The
 * transmit history is Memo2, the receive history is Memo3 and the error history is Memo4. Memo1
 * holds the request text typed by hand. The histories keep filling while the page is hidden, and
 * the accessibility layer must read each of them as its own text.
 */
#include "support/AppFixture.h"

#include "link/widgets/HistoryView.h"
#include "link/widgets/LinkTestPage.h"
#include "link/widgets/TFConnectionLog.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

class LinkTestPageTest : public AppFixture {
protected:
    LinkTestPageTest() {
        Start();
        // Start must run before the side-bar click; the click on item 60 is what leaves PanelDTEST
        // as the only visible page, as the first test asserts.
        Form().dxSideBarItemClick(60);
    }
    LinkTestPage& Page() { return *Form().LinkTest(); }
    QStringList Lines(HistoryView* memo) { return memo->Lines(); }
    // Finds the button by object name anywhere on the form and clicks it synchronously, so the
    // name must belong to an existing QPushButton.
    void Click(const char* button) { Form().findChild<QPushButton*>(button)->click(); }
};

TEST_F(LinkTestPageTest, ControlsSitWhereTheBenchHasThem) {
    EXPECT_EQ(VisiblePages(), QStringList{"PanelDTEST"});
    const struct {
        const char* name;
        const char* caption;
        QRect geometry;
    } cases[] = {{"Button2", "Memo query", {8, 8, 75, 25}},
                 {"ButtonHexQuery", "Hex query", {88, 8, 75, 25}},
                 {"Button10", "Open Port", {168, 8, 75, 25}},
                 {"Button12", "TesterPresents", {392, 8, 89, 25}},
                 {"Button5", "StartDiagnostic", {296, 72, 185, 25}},
                 {"Button9", "Clear ALL", {416, 504, 75, 25}}};
    // ASSERT stops the loop at the first missing button; text and geometry must then both match
    // exactly.
    for (const auto& c : cases) {
        auto* b = Form().findChild<QPushButton*>(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->text(), c.caption);
        EXPECT_EQ(b->geometry(), c.geometry) << c.name;
    }
    const struct {
        const char* name;
        QRect geometry;
    } histories[] = {{"Memo2", {8, 184, 225, 89}},
                     {"Memo3", {264, 184, 217, 89}},
                     {"Memo4", {8, 336, 481, 161}}};
    for (const auto& h : histories) {
        auto* view = Find<HistoryView>(h.name);
        ASSERT_NE(view, nullptr) << h.name;
        EXPECT_EQ(view->geometry(), h.geometry) << h.name;
    }
    // The panel has a lowered bevel.
    EXPECT_EQ(Page().frameShape(), QFrame::Panel);
    EXPECT_EQ(Page().frameShadow(), QFrame::Sunken);
    // A zero frame width would draw no bevel even with the right shape and shadow.
    EXPECT_GT(Page().frameWidth(), 0);
}

// No Button10 click, so the port stays closed; the request still leaves four log rows, one
// transmit line and two receive lines, compared character for character, spaces included.
TEST_F(LinkTestPageTest, MemoQueryOnAClosedPortLeavesFourRowsAndTheHistories) {
    Page().Memo1()->setPlainText("!");
    Click("Button2");
    EXPECT_EQ(LogRows().size(), 4);
    EXPECT_EQ(Lines(Page().Memo2()), QStringList{"- start transmiting - "});
    EXPECT_EQ(Lines(Page().Memo3()), (QStringList{"- start recieving -", "- start recieving -"}));
}

TEST_F(LinkTestPageTest, MemoQuerySendsOneBytePerCharacterAndHexQueryReadsPairs) {
    Click("Button10"); // open the port by hand
    // '!' is character 0x21 and QChar(0x01) becomes byte 01, so the data bytes 21 01 sit inside
    // the frame; startsWith checks only the frame and accepts anything written after it.
    Page().Memo1()->setPlainText(QString("!") + QChar(0x01));
    Click("Button2");
    EXPECT_TRUE(line->written.startsWith(Hex("8210F12101A5")));
    // Cleared so that the hex query's frame is checked from the start of the buffer; its data 21
    // 03 comes from the digit pairs, and the trailing line feed does not change the frame.
    line->written.clear();
    Page().Memo1()->setPlainText("21 03\n");
    Click("ButtonHexQuery");
    EXPECT_TRUE(line->written.startsWith(Hex("8210F12103A7")));
}

TEST_F(LinkTestPageTest, RequestsThatCannotBeFramedAreRefusedWithOneRow) {
    Click("Button10");
    const struct {
        const char* button;
        QString text;
    } cases[] = {{"Button2", ""},
                 {"Button2", QString(64, 'a')},
                 {"ButtonHexQuery", "21 0"},
                 {"ButtonHexQuery", "zz"},
                 {"ButtonHexQuery", ""}};
    // Rows are counted across cases: each refused request (empty text, 64 characters, an odd digit
    // count, non-hex digits, empty hex) must add exactly one row.
    int rows = 0;
    for (const auto& c : cases) {
        Page().Memo1()->setPlainText(c.text);
        Click(c.button);
        EXPECT_EQ(LogRows().size(), ++rows) << c.button << " " << c.text.toStdString();
    }
    // A refused request writes nothing and puts no line in the transmit history.
    EXPECT_TRUE(line->written.isEmpty());
    EXPECT_TRUE(Lines(Page().Memo2()).isEmpty());
}

TEST_F(LinkTestPageTest, ServicesAndClearing) {
    Click("Button10");
    Click("Button6"); // StopDiagnostic without a session sends nothing
    EXPECT_TRUE(line->written.isEmpty());
    // The replies are consumed in order, the first by Button4's request and the second by
    // Button5's.
    line->replies = {KwpFrame(Hex("C16B8F")), KwpFrame(Hex("5081"))};
    Click("Button4");
    Click("Button5");
    EXPECT_TRUE(Link().State().DiagSessionActive);
    Click("Button11"); // closing the port leaves the session flag alone
    EXPECT_FALSE(Link().Port().Connected());
    EXPECT_TRUE(Link().State().DiagSessionActive);

    Form().dxSideBarItemClick(30); // histories grow while the page is hidden
    Link().Transport().KwpQuery(Hex("2101"));
    EXPECT_FALSE(Lines(Page().Memo2()).isEmpty());
    Page().Memo1()->setPlainText("kept");
    // Called directly rather than through Click; it must clear all three histories while leaving
    // the request text in Memo1 untouched.
    Page().Button9Click();
    EXPECT_TRUE(Lines(Page().Memo2()).isEmpty());
    EXPECT_TRUE(Lines(Page().Memo3()).isEmpty());
    EXPECT_TRUE(Lines(Page().Memo4()).isEmpty());
    EXPECT_EQ(Page().Memo1()->toPlainText(), "kept");
}

TEST_F(LinkTestPageTest, EachClearButtonEmptiesItsOwnHistory) {
    const struct {
        const char* button;
        bool transmit, receive, errors; // what is left afterwards
    } cases[] = {{"Button1", false, true, true},
                 {"Button3", true, false, true},
                 {"Button8", true, true, false},
                 {"Button9", false, false, false}};
    Click("Button10");
    for (const auto& c : cases) {
        line->replies = {KwpFrame(Hex("55"))}; // a first byte that matches nothing
        Link().Transport().KwpQuery(Hex("2101"));
        ASSERT_EQ(Lines(Page().Memo4()), QStringList{"Несоответствие первого байта"});
        ASSERT_EQ(Lines(Page().Memo3()).size(), 4);
        Click(c.button);
        EXPECT_EQ(Lines(Page().Memo2()).size(), c.transmit ? 3 : 0) << c.button;
        EXPECT_EQ(Lines(Page().Memo3()).size(), c.receive ? 4 : 0) << c.button;
        EXPECT_EQ(Lines(Page().Memo4()).size(), c.errors ? 1 : 0) << c.button;
        // Clearing everything between cases makes each case start from empty histories, so the
        // counts of 3, 4 and 1 hold again.
        Click("Button9");
    }
}

// Assistive technology reads the page as it read the four memos: each history is a text of
// its own, its lines joined by line feeds, read in any range.
TEST_F(LinkTestPageTest, HistoriesAreTextsForAssistiveTechnology) {
    Page().Memo1()->setPlainText("!");
    Click("Button2"); // on a closed port: one transmit line, two receive lines, no error line
    struct Expected {
        HistoryView* memo;
        QString text;
    };
    // Lines are joined by a single line feed with no trailing one; Memo4 is left out because the
    // closed-port query writes no error line.
    const Expected memos[] = {
        {Page().Memo2(), "- start transmiting - "},
        {Page().Memo3(), "- start recieving -\n- start recieving -"},
    };
    for (const Expected& e : memos) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.memo);
        ASSERT_NE(a, nullptr) << e.memo->objectName().toStdString();
        QAccessibleTextInterface* t = a->textInterface();
        ASSERT_NE(t, nullptr) << e.memo->objectName().toStdString();
        EXPECT_EQ(a->role(), QAccessible::EditableText);
        EXPECT_TRUE(a->state().multiLine);
        EXPECT_EQ(t->characterCount(), e.text.size());
        EXPECT_EQ(t->text(0, t->characterCount()), e.text);
    }
    // The page offers four texts again: the request memo and the three histories.
    int texts = 0;
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(&Page());
    // Only direct children that offer a text interface are counted: Memo1 and the three histories.
    for (int i = 0; i < page->childCount(); ++i)
        texts += page->child(i)->textInterface() != nullptr;
    EXPECT_EQ(texts, 4);
}

} // namespace
