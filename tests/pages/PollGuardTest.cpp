#include "support/AppFixture.h"
#include "support/TapLine.h"

#include "charts/ParamSetsPage.h"
#include "charts/TMyChart.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkTurn.h"
#include "logs/LogAirPage.h"
#include "logs/LogDKPage.h"
#include "logs/LogDetPage.h"
#include "pages/EngineParamPage.h"
#include "pages/StatusEcuPortsPage.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <string>

namespace {

// What a page's tick sends while something stands in its way.
enum class Sends {
    Nothing,
    Polls,        // the condition is not this page's to check
    AfterTheTurn, // nothing while another holds the link; it reads once the turn comes
    NotApplicable,
};

enum Condition {
    kPageHidden,
    kSessionClosed,
    kExchangeFlagged, // an exchange under way, as the link's busy flag says
    kTurnHeld,        // an exchange under way, as another holder of the link's turn
    kPageDisabled,
    kConditions
};
const char* const kConditionNames[kConditions] = {"page hidden", "session closed", "busy flag set",
                                                  "link turn held elsewhere", "page disabled"};

// Every page that reads from the controller. The identification and codes pages read once
// per showing rather than on a timer: their "tick" is the side-bar click, and their "hidden"
// is the user moving on while the read waits for the link.
struct PolledPage {
    const char* name;
    const char* panel;
    int sideBarTag;
    bool readsWhenShown;
    Sends sends[kConditions];
};

constexpr Sends N = Sends::Nothing;
constexpr Sends P = Sends::Polls;
constexpr Sends T = Sends::AfterTheTurn;
constexpr Sends X = Sends::NotApplicable;

const PolledPage kPages[] = {
    // What goes out when: hidden, session closed, busy flag set, turn held, disabled.
    {"engine data", "PanelDEngineParam", 30, false, {N, N, N, N, X}},
    // The main timer stops this page's timer when the page goes: the tick itself looks only
    // at whether the page is enabled.
    {"status and ports", "PanelDStatusEcuPorts", 20, false, {P, N, N, N, N}},
    {"identification", "PanelDINFO", 10, true, {N, N, X, T, X}},
    {"codes", "PanelDCheckEngine", 40, true, {N, N, X, T, X}},
    {"lambda table", "PanelLogDK", 120, false, {N, N, N, N, X}},
    {"air log", "PanelLogAir", 100, false, {N, N, N, N, X}},
    {"detonation log", "PanelLogDet", 110, false, {N, N, N, N, X}},
    {"charts", "PanelLogVParam", 130, false, {N, N, N, N, X}},
};

class PollGuardTest : public AppFixture, public ::testing::WithParamInterface<int> {
protected:
    const PolledPage& Page() const { return kPages[GetParam()]; }
    QWidget* Panel() { return Find<QWidget>(Page().panel); }

    void Open() {
        StartWithEmulator();
        Link().Port().SetBackendFactory(Tapped(EmulatorFactory(), tap));
        ASSERT_TRUE(Connect());
        Form().dxSideBarItemClick(Page().sideBarTag);
        if (Page().sideBarTag == 130) { // the charts poll only with a chart to feed
            Find<QAction>("aVPTreeAdd")->trigger();
            auto* picker = Find<QComboBox>("ListBoxVParam");
            picker->setCurrentIndex(picker->findData(QStringLiteral("3")));
            Find<QLineEdit>("MinY")->setText("0");
            Find<QLineEdit>("MaxY")->setText("8000");
            Form().ParamSets()->AddVParamClick();
            Find<QTabWidget>("PageControlVParam")->setCurrentWidget(Find<QWidget>("TabSheet2"));
        }
    }
    // Shown, enabled, with an open session and an idle link.
    void ClearTheWay() {
        Link().State().DiagSessionActive = true;
        Link().State().QueryBusy = false;
        Panel()->setEnabled(true);
        if (!Page().readsWhenShown)
            Form().dxSideBarItemClick(Page().sideBarTag);
    }
    void Tick() {
        switch (Page().sideBarTag) {
        case 20:
            Form().StatusEcuPorts()->TimerStatusEcuPortsTimer();
            break;
        case 30:
            Form().EngineParam()->TimerEngineParamTimer();
            break;
        case 100:
            Form().LogAir()->TimerLogAirTimer();
            break;
        case 110:
            Form().LogDet()->TimerLogDetTimer();
            break;
        case 120:
            Form().LogDK()->TimerLogDKTimer();
            break;
        case 130:
            Form().ParamSets()->TimerLogChartsTimer();
            break;
        default:
            Form().dxSideBarItemClick(Page().sideBarTag);
        }
    }
    // A waiter for the link's turn resumes from the event loop once it is let go.
    void SettleTurn() {
        for (int i = 0; i < 1000 && Link().Transport().TurnHeld(); ++i)
            QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        if (Link().Transport().TurnHeld())
            ADD_FAILURE() << "the link's turn was still held after 1000 rounds of posted events";
    }
    // What the page shows: every list's texts, and the points of every chart.
    QStringList Shown() {
        QStringList out;
        for (const QTreeWidget* list : Panel()->findChildren<QTreeWidget*>())
            for (int r = 0; r < list->topLevelItemCount(); ++r)
                for (int c = 0; c < list->columnCount(); ++c)
                    out << list->topLevelItem(r)->text(c);
        if (Page().sideBarTag == 130)
            for (const TMyChart* chart : Form().ParamSets()->Charts())
                out << QString::number(chart->PointCount());
        return out;
    }

    std::shared_ptr<Tap> tap = std::make_shared<Tap>();
};

TEST_P(PollGuardTest, TickSendsNothingWhileSomethingStandsInTheWay) {
    Open();
    for (int c = 0; c < kConditions; ++c) {
        const Sends expected = Page().sends[c];
        if (expected == Sends::NotApplicable)
            continue;
        SCOPED_TRACE(std::string(Page().name) + ", " + kConditionNames[c]);
        ClearTheWay();
        tap->written.clear();
        Tick();
        ASSERT_FALSE(tap->written.isEmpty()) << "the page does not poll even with the way clear";
        const QStringList shown = Shown();
        tap->written.clear();

        LinkTurn turn;
        switch (c) {
        case kPageHidden:
            if (Page().readsWhenShown) {
                ASSERT_TRUE(Link().Transport().TryTake(turn));
                Tick();
                Form().ShowWorkPanel("PanelWorkInfo");
                turn.Release();
                SettleTurn();
            } else {
                Form().ShowWorkPanel("PanelWorkInfo");
                Tick();
            }
            break;
        case kSessionClosed:
            Link().State().DiagSessionActive = false;
            Tick();
            break;
        case kExchangeFlagged:
            Link().State().QueryBusy = true;
            Tick();
            break;
        case kTurnHeld:
            ASSERT_TRUE(Link().Transport().TryTake(turn));
            Tick();
            EXPECT_EQ(tap->written.toHex(' '), QByteArray()) << "sent while the link was taken";
            turn.Release();
            SettleTurn();
            break;
        case kPageDisabled:
            Panel()->setEnabled(false);
            Tick();
            break;
        default:
            break;
        }

        if (expected == Sends::Nothing) {
            EXPECT_EQ(tap->written.toHex(' '), QByteArray()) << "bytes went out";
            // A page that reads once per showing clears its lists first, by design.
            if (!Page().readsWhenShown) {
                EXPECT_EQ(Shown(), shown) << "the page changed without a poll";
            }
        } else {
            EXPECT_FALSE(tap->written.isEmpty()) << "the page never read";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPolledPage, PollGuardTest,
                         ::testing::Range(0, int(std::size(kPages))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kPages[info.param].panel);
                         });

} // namespace
