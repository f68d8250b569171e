/*
 * Tests of the main window built on AppFixture, with a fake clock and a scripted line: each test
 * starts the application in the fixture's constructor, then finds widgets, actions and timers by
 * object name and checks their state. Most tests call TimerMainTimer by hand instead of waiting
 * for the real one-second timer, because each tick refreshes the menu, the status bar, the polling
 * timers and the keep-alive. Several checks rely on how many ticks have run, since some states
 * follow the previous tick rather than the current one.
 */
#include "support/AppFixture.h"
#include "support/AppTitle.h"
#include "support/ScopedLocale.h"

#include "app/TAboutForm.h"
#include "app/TSideBar.h"
#include "app/WorkInfoPage.h"
#include "link/protocol/ExchangeObserver.h"
#include "link/protocol/KwpTransport.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

class MainFormTest : public AppFixture {
protected:
    // Start runs before any test body, so every test begins with the form already built and shown.
    MainFormTest() { Start(); }
    bool Enabled(const char* action) { return Find<QAction>(action)->isEnabled(); }
    bool TimerOn(const char* timer) { return Find<QTimer>(timer)->isActive(); }
    // Counts how often the framed keep-alive request (service 3E 01, addressed 0x10 from 0xF1)
    // appears in everything the fake line has written.
    int KeepAlivesSent() { return line->written.count(KwpFrame(Hex("3E01"), 0x10, 0xF1)); }
};

TEST_F(MainFormTest, StartsOnTheInformationPageWithNothingPolling) {
    EXPECT_EQ(Form().windowTitle(), kExpectedAppTitle);
    EXPECT_EQ(VisiblePages(), QStringList{"PanelWorkInfo"});
    for (const char* t : {"TimerStatusEcuPorts", "TimerEngineParam", "TimerLogAir", "TimerLogDet",
                          "TimerLogDK", "TimerLogCharts"})
        EXPECT_FALSE(TimerOn(t)) << t;
    EXPECT_TRUE(TimerOn("TimerMain"));
    EXPECT_EQ(Find<QTimer>("TimerMain")->interval(), 1000);
    EXPECT_EQ(Find<QTimer>("TimerLogCharts")->interval(), 100);
    // A 1 ms interval lets the engine poll run as often as the event loop allows once it is
    // switched on.
    EXPECT_EQ(Find<QTimer>("TimerEngineParam")->interval(), 1);
    EXPECT_FALSE(Enabled("dxBarDisconnect"));
    EXPECT_FALSE(Enabled("dxBarHelpContents"));
    EXPECT_EQ(Text("dxBarLogStatus"), "idle");
    // The connection field is only filled by a tick, so one is run before it is read.
    Form().TimerMainTimer();
    EXPECT_EQ(Text("dxBarStatic1"), "Disconnected");
    EXPECT_TRUE(Text("dxBarStatic8").isEmpty());
}

TEST_F(MainFormTest, SideBarShowsOnePageAndResetsTheLogStatus) {
    const struct {
        int tag;
        const char* page;
    } cases[] = {{10, "PanelDINFO"},        {20, "PanelDStatusEcuPorts"}, {30, "PanelDEngineParam"},
                 {40, "PanelDCheckEngine"}, {60, "PanelDTEST"},           {100, "PanelLogAir"},
                 {110, "PanelLogDet"},      {120, "PanelLogDK"},          {130, "PanelLogVParam"}};
    for (const auto& c : cases) {
        // A non-idle status is set before each click, so the idle check afterwards proves the
        // click itself reset it.
        Form().SetLogStatus("Стоп");
        ASSERT_TRUE(Form().SideBar()->ClickTag(c.tag)) << c.tag;
        EXPECT_EQ(VisiblePages(), QStringList{c.page}) << c.tag;
        EXPECT_EQ(Text("dxBarLogStatus"), "idle");
    }
    Form().SetLogStatus("Стоп");
    // Tag 99 is not among the page tags, so the last page shown stays visible, yet the log status
    // is still reset.
    Form().dxSideBarItemClick(99);
    EXPECT_EQ(VisiblePages(), QStringList{"PanelLogVParam"});
    EXPECT_EQ(Text("dxBarLogStatus"), "idle");

    Form().SetLogStatus("Стоп");
    // Unlike the side bar, this action shows the information page but leaves the log status as it
    // was.
    Find<QAction>("dxBarFileBegin")->trigger();
    EXPECT_EQ(VisiblePages(), QStringList{"PanelWorkInfo"});
    EXPECT_EQ(Text("dxBarLogStatus"), "Стоп");

    Form().ShowWorkPanel("panelworkinfo"); // names are case-sensitive
    // A name that matches no page hides all of them and shows none.
    EXPECT_TRUE(VisiblePages().isEmpty());
}

TEST_F(MainFormTest, SideBarGroupsHoldTheItemsInOrder) {
    auto items = [this](const char* name) {
        QStringList out;
        auto* list = Find<QListWidget>(name);
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text() + "|" + list->item(i)->toolTip();
        return out;
    };
    EXPECT_EQ(items("SideBarItems0"),
              (QStringList{"Информация ECU|Информация ECU", "Состояние / АЦП|Состояние / АЦП",
                           "Параметры двигателя|Параметры двигателя",
                           "Неисправности / Reset|Коды неисправностей", "PanelTest|PanelTest",
                           "Приборная панель|Приборная панель"}));
    EXPECT_EQ(items("SideBarItems1"),
              (QStringList{"Расход воздуха|Расход воздуха", "Детонация|Детонация",
                           "Регулирование по ДК|Регулирование по ДК",
                           "Наборы визуальных пок-й|Наборы визуальных пок-й"}));
    EXPECT_TRUE(Find<QListWidget>("SideBarItems0")->isVisible());
    EXPECT_FALSE(Find<QListWidget>("SideBarItems1")->isVisible());
}

TEST_F(MainFormTest, MenuFollowsTheLinkWithTheAdapterCheckOneTickLate) {
    Form().TimerMainTimer();
    LinkUp();
    Form().TimerMainTimer();
    EXPECT_FALSE(Enabled("dxBarConnect"));
    EXPECT_TRUE(Enabled("dxBarDisconnect"));
    EXPECT_FALSE(Enabled("dxBarConnectionParam"));
    // The connect, disconnect and parameters actions follow the link on this tick, while the
    // K-line test still reflects the link as the previous tick saw it.
    EXPECT_TRUE(Enabled("dxBarKLineTest")); // still follows the previous tick
    Form().TimerMainTimer();
    EXPECT_FALSE(Enabled("dxBarKLineTest"));

    Link().Port().Disconnect(); // closing the port alone takes the link down
    Form().TimerMainTimer();
    EXPECT_TRUE(Enabled("dxBarConnect"));
    EXPECT_FALSE(Enabled("dxBarDisconnect"));
    EXPECT_TRUE(Enabled("dxBarConnectionParam"));
    EXPECT_FALSE(Enabled("dxBarKLineTest"));
    EXPECT_EQ(Text("dxBarStatic1"), "Disconnected");
    Form().TimerMainTimer();
    // Again one tick late: the test action comes back only on the tick after the link went down.
    EXPECT_TRUE(Enabled("dxBarKLineTest"));
}

TEST_F(MainFormTest, StatusBarShowsPortSpeedStandardAndElapsedTime) {
    const ScopedLocale russian(QLocale(QLocale::Russian, QLocale::Russia));
    clock.SetTimeOfDay(QTime(23, 59, 50));
    LinkUp();
    Link().State().ConnectStartTime = clock.TimeOfDay();
    // The clock counts in microseconds, so this is 25 s: from 23:59:50 to 00:00:15 the next day,
    // and the field must show 25 s elapsed, not a negative time.
    clock.Advance(25 * 1000 * 1000); // past midnight
    Form().TimerMainTimer();
    EXPECT_EQ(Text("dxBarStatic1"), "COM1: 10400 8,N,1 ");
    EXPECT_EQ(Text("dxBarStatic8"), "Евро-II");
    EXPECT_EQ(Text("dxBarStatic6"), "00:00:25");
    // Only this flag changes between the two ticks, so it alone picks the standard shown in the
    // last field.
    Link().State().IsRussia83 = true;
    Form().TimerMainTimer();
    EXPECT_EQ(Text("dxBarStatic8"), "Россия-83");
}

// Brought up from the link test page, the link has no connection time: it counts as 0, so the
// field shows the time of day.
TEST_F(MainFormTest, ElapsedTimeWithoutAConnectionProcedureIsTheTimeOfDay) {
    const ScopedLocale russian(QLocale(QLocale::Russian, QLocale::Russia));
    clock.SetTimeOfDay(QTime(14, 3, 27));
    LinkUp();
    // A precondition: LinkUp leaves no start time, which the tick treats as zero, so elapsed time
    // equals the time of day.
    ASSERT_FALSE(Link().State().ConnectStartTime.isValid());
    Form().TimerMainTimer();
    EXPECT_EQ(Text("dxBarStatic6"), "14:03:27");
}

// "LOG:" and "Нормы:" each start a group: a visible line stands right before each of them.
TEST_F(MainFormTest, StatusBarGroupsStartAtLogAndNorms) {
    // Lets the status bar lay out its widgets so their positions and visibility are final before
    // they are read.
    QApplication::processEvents();
    QList<QWidget*> fields;
    for (QWidget* w : Form().statusBar()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            fields << w;
    // Sorting by x turns the widgets into their left-to-right order on screen.
    std::sort(fields.begin(), fields.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    QStringList order;
    for (QWidget* w : fields) {
        auto* line = qobject_cast<QFrame*>(w);
        // QLabel derives from QFrame, so labels are ruled out first; only a bare frame drawn as a
        // vertical line counts as a separator.
        if (line && !qobject_cast<QLabel*>(w) && line->frameShape() == QFrame::VLine)
            order << "|";
        else if (auto* label = qobject_cast<QLabel*>(w))
            order << (label->text().isEmpty() ? w->objectName() : label->text());
    }
    EXPECT_EQ(order, (QStringList{"dxBarStatic1", "|", "LOG:", "idle", "FILE:", "dxBarStatic2",
                                  "Online:", "dxBarStatic6", "|", "Нормы:", "dxBarStatic8"}));
}

// The main window starts in the middle of its screen (frame included); on a screen too small
// for it, its top left corner stays on the screen.
TEST_F(MainFormTest, StartsCentredOnTheScreen) {
    const QRect screen = Form().screen()->geometry();
    const QRect frame = Form().frameGeometry();
    // The client area has a fixed starting size; the frame around it is checked separately below.
    EXPECT_EQ(Form().size(), QSize(921, 652));
    auto centred = [](int start, int length, int areaStart, int areaLength) {
        const int free = areaLength - length;
        // With free space, twice the offset must equal the free space within 1, allowing for odd
        // sizes: 989 free pixels accept offsets 494 (2*494-989 = -1) and 495 (+1). With none, the
        // corner must sit at the area's start.
        return free >= 0 ? std::abs(2 * (start - areaStart) - free) <= 1 : start == areaStart;
    };
    EXPECT_TRUE(centred(frame.x(), frame.width(), screen.x(), screen.width()))
        << frame.x() << " in " << screen.width();
    EXPECT_TRUE(centred(frame.y(), frame.height(), screen.y(), screen.height()))
        << frame.y() << " in " << screen.height();
}

// Each window's caption is its own, the main window's the application title.
TEST_F(MainFormTest, EveryWindowHasItsOwnCaption) {
    EXPECT_EQ(Form().windowTitle(), kExpectedAppTitle);
    EXPECT_EQ(app->FConnectionLog().windowTitle(), "Состояние диагностической сессии");
    EXPECT_EQ(app->CParams().windowTitle(), "Параметры соединения");
    EXPECT_EQ(app->AboutForm().windowTitle(), "О программе");
}

TEST_F(MainFormTest, AboutBoxIsFixedWithOnlyTheCloseBox) {
    TAboutForm& about = app->AboutForm();
    EXPECT_EQ(about.minimumSize(), QSize(246, 198));
    EXPECT_EQ(about.maximumSize(), QSize(246, 198));
    const Qt::WindowFlags flags = about.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // With this hint Qt shows only the buttons asked for, so the close box is the only one.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint); // nothing but what is asked for
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowContextHelpButtonHint));
}

TEST_F(MainFormTest, KeepAliveOnlyWhileNoPollingTimerRuns) {
    LinkUp();
    line->echo = true;
    // No polling timer is running, so this tick sends exactly one keep-alive.
    Form().TimerMainTimer();
    EXPECT_EQ(KeepAlivesSent(), 1);

    Form().SideBar()->ClickTag(30); // a polling page
    Form().TimerMainTimer();        // sees no timer yet: keep-alive, then enables the poll
    EXPECT_EQ(KeepAlivesSent(), 2);
    EXPECT_TRUE(TimerOn("TimerEngineParam"));
    Form().TimerMainTimer();
    EXPECT_EQ(KeepAlivesSent(), 2);
    // The engine poll is running now, which is what holds back the keep-alive on the previous
    // tick.
    EXPECT_FALSE(Form().OtherTimersIdle());

    Form().SideBar()->ClickTag(10); // back to a page that polls nothing
    Form().TimerMainTimer();        // still sees the poll enabled: no keep-alive
    EXPECT_EQ(KeepAlivesSent(), 2);
    EXPECT_FALSE(TimerOn("TimerEngineParam"));
    Form().TimerMainTimer();
    // This tick sees the poll stopped and sends the keep-alive again.
    EXPECT_EQ(KeepAlivesSent(), 3);

    Link().State().QueryBusy = true;
    // A query still in progress also holds back the keep-alive, even though every poll is idle.
    Form().TimerMainTimer();
    EXPECT_EQ(KeepAlivesSent(), 3);
}

TEST_F(MainFormTest, PollingTimersStayAsTheyWereWhileTheLinkIsDown) {
    LinkUp();
    Form().SideBar()->ClickTag(20);
    Form().TimerMainTimer();
    EXPECT_TRUE(TimerOn("TimerStatusEcuPorts"));
    // The session is marked down without closing the port; leaving the page and ticking then
    // leaves the status poll running, so timers are only switched while the session is active.
    Link().State().DiagSessionActive = false;
    Form().SideBar()->ClickTag(10);
    Form().TimerMainTimer();
    EXPECT_TRUE(TimerOn("TimerStatusEcuPorts"));
}

TEST_F(MainFormTest, InformationPageFollowsTheWindowWidth) {
    auto* page = Find<WorkInfoPage>("PanelWorkInfo");
    auto* image = Find<QLabel>("Image1");
    auto* memo = Find<QPlainTextEdit>("Memo5");
    auto* title = Find<QLabel>("Label9");
    auto* credit = Find<QLabel>("Label5");
    const int w = page->width();
    EXPECT_EQ(image->x(), w - 85);
    EXPECT_EQ(memo->width(), w - 105);
    // The image sits 85 px from the page's right edge, the memo is 105 px narrower than the page,
    // and the credit label is 27 px above its bottom.
    EXPECT_EQ(credit->y(), page->height() - 27);
    const QPoint titleAt = title->pos();
    const int imageX = image->x(), memoW = memo->width(), creditX = credit->x();
    // Widening by 100 px must move or stretch each right-anchored widget by exactly 100 px while
    // the title stays put.
    Form().resize(Form().width() + 100, Form().height());
    QApplication::processEvents();
    EXPECT_EQ(image->x(), imageX + 100);
    EXPECT_EQ(memo->width(), memoW + 100);
    EXPECT_EQ(credit->x(), creditX + 100);
    EXPECT_EQ(title->pos(), titleAt);
}

// Closing stops the session at the link's pace: StopCommunication goes out the query interval
// after StopDiagnosticSession at the soonest, as every request after the one before it.
TEST_F(MainFormTest, ClosingDisconnects) {
    // Records the send time of each exchange, to measure the gap between the two requests sent on
    // closing.
    struct Dates : IExchangeObserver {
        std::vector<qint64> sentUs;
        void ExchangeDone(const ExchangeRecord& e) override { sentUs.push_back(e.sentUs); }
        void LinkEventHappened(const LinkEvent&) override {}
    } dates;
    LinkUp();
    Link().Transport().AddObserver(&dates);
    // In KWP2000, 60 and C2 are the positive replies to StopDiagnosticSession (20) and
    // StopCommunication (82), in the order they are sent.
    line->replies = {KwpFrame(Hex("60")), KwpFrame(Hex("C2"))};
    Form().close();
    Link().Transport().RemoveObserver(&dates);
    EXPECT_FALSE(Link().Port().Connected());
    EXPECT_FALSE(Link().State().DiagSessionActive);
    EXPECT_TRUE(line->written.startsWith(KwpFrame(Hex("20"), 0x10, 0xF1)));
    ASSERT_EQ(dates.sentUs.size(), 2u);
    // Send times are in microseconds, so the second request must go out at least 220 ms after the
    // first.
    EXPECT_GE(dates.sentUs[1] - dates.sentUs[0], 220'000);
}

} // namespace
