// The session on the real clock and the real event loop, as the demo and a replay run it
// (SimPortBackend waking the loop when its bytes are due): what goes over the line, what the
// pages show, and the user's hand (closing, disconnecting, connecting, switching pages) at
// moments a manual clock never reaches.
#include "support/RealClockApp.h"
#include "support/RecordingLines.h"

#include "recording/ReplayTimeline.h"
#include "recordingmenu/RecordingMenu.h"
#include "recovery/LinkSupervisor.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Revolutions as the engine page shows them.
const QString k800 = QStringLiteral("800 об/мин");
const QString k2000 = QStringLiteral("2000 об/мин");

class RealClockSessionTest : public RealClockApp {
protected:
    int CountOf(const QString& request) const { return int(tap->Requests().count(request)); }
    QString Rpm() {
        const auto* list = Form().findChild<QTreeWidget*>("LvEngineParam");
        return list->topLevelItemCount() > 4 ? list->topLevelItem(4)->text(1) : QString();
    }
    QString Status() { return Form().findChild<QLabel*>("dxBarStatic1")->text(); }
    void ExpectAlternation() {
        const QString fault = tap->AlternationFault();
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
    }
    // The replay's line tapped as the others are.
    void TapTheReplay() {
        PortBackendFactory sim = [this](const QString&) {
            return std::make_unique<SimPortBackend>(ecu, clock);
        };
        Link().Port().SetBackendFactory(Tapped(Form().Recording().Lines(sim), tap));
    }
    // Closes the window as the user does and waits, at most `ms`, for it to be gone.
    bool CloseWithin(int ms) {
        Form().close();
        return RunUntil([this] { return !Form().isVisible(); }, ms);
    }
    // The program is destroyed and the event loop runs on: whatever was still waiting when it
    // went must not wake (sanitizers and memcheck see a resumed coroutine of a gone program),
    // and nothing more goes out on the line.
    void ExpectNothingAfterDestruction() {
        const QByteArray written = tap->written;
        Link().Transport().RemoveObserver(&watcher);
        app.reset();
        RunFor(600);
        EXPECT_EQ(tap->written, written) << "bytes went out after the program was gone";
    }
};

// The demo and a replay, on the real clock: every request waits for the previous answer,
// keep-alives go out only while no page polls, and the engine page follows what the controller
// (or the recording) says now.
TEST_F(RealClockSessionTest, TheDemoAndAReplayAlternateAndRefresh) {
    for (const bool replay : {false, true}) {
        SCOPED_TRACE(replay ? "replay" : "demo");
        tap = std::make_shared<Tap>();
        Start();
        const QByteArray slow = EngineRecordAt(EcuEmulator::Layout::Euro2, 800);
        const QByteArray fast = EngineRecordAt(EcuEmulator::Layout::Euro2, 2000);
        if (replay) {
            TapTheReplay();
            const QString path =
                WriteRecording(dir.filePath("drive.txt"), RecordLines(0, 2000, 200, slow) +
                                                              RecordLines(2000, 30000, 200, fast));
            prompts.files.push_back(path);
            Form().findChild<QAction*>("dxBarFileReplay")->trigger();
            ASSERT_TRUE(RunUntil([this] { return Form().Recording().Replaying(); }, 10000))
                << "the replay never connected";
        } else {
            ecu->SetEngineRecordOverride(slow);
            ASSERT_TRUE(Connect());
        }
        Form().dxSideBarItemClick(30);
        EXPECT_TRUE(RunUntil([this] { return Rpm() == k800; }, 2000))
            << "the first values never came: " << Rpm().toStdString();
        if (!replay)
            QTimer::singleShot(500, &Form(),
                               [ecu = ecu, fast] { ecu->SetEngineRecordOverride(fast); });
        EXPECT_TRUE(RunUntil([this] { return Rpm() == k2000; }, 4000))
            << "the page did not follow the new values: " << Rpm().toStdString();

        // While the page polls, its exchanges keep the session alive: no TesterPresent.
        const int polls = CountOf("21 01"), alive = CountOf("3e 01");
        RunFor(2200);
        EXPECT_GE(CountOf("21 01") - polls, 4) << "the page does not poll on";
        EXPECT_EQ(CountOf("3e 01"), alive) << "a keep-alive went out between polls";

        // On a page that asks nothing the keep-alive goes out once a second, and nothing else.
        Form().dxSideBarItemClick(60);
        ASSERT_TRUE(RunUntil([&] { return CountOf("3e 01") > alive; }, 2500))
            << "no keep-alive on a page that asks nothing";
        const int pollsThen = CountOf("21 01"), aliveThen = CountOf("3e 01");
        RunFor(3500);
        EXPECT_EQ(CountOf("21 01"), pollsThen) << "a hidden page polled";
        EXPECT_NEAR(CountOf("3e 01") - aliveThen, 3, 1) << "keep-alives are not a second apart";
        EXPECT_TRUE(Link().State().DiagSessionActive);
        ExpectAlternation();
        EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
        Link().Transport().RemoveObserver(&watcher);
        app.reset();
    }
}

// The window closed while something waits on the line or the clock: closing ends within a
// bounded time, stops the session only when one is open, and nothing wakes after the program
// is gone.
TEST_F(RealClockSessionTest, ClosingMidWaitIsBoundedAndNothingWakesAfterwards) {
    enum class Waiting { PollInterval, ConnectionRetry, SilentController };
    const struct {
        const char* what;
        Waiting waiting;
        bool sessionOpen;
    } cases[] = {
        {"a poll sleeping between its request and the answer", Waiting::PollInterval, true},
        {"the connection retrying a silent controller", Waiting::ConnectionRetry, false},
        {"a poll waiting for a controller gone silent", Waiting::SilentController, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tap = std::make_shared<Tap>();
        Start();
        std::optional<Task<void>> connecting;
        if (c.waiting == Waiting::ConnectionRetry) {
            ecu->SetFault(EcuEmulator::Fault::SilentController);
            connecting.emplace(Form().dxBarConnectClick());
            ASSERT_TRUE(RunUntil([this] { return CountOf("81") >= 2; }, 5000))
                << "the connection is not retrying";
        } else {
            ASSERT_TRUE(Connect());
            Form().dxSideBarItemClick(30);
            ASSERT_TRUE(RunUntil([this] { return CountOf("21 01") >= 2; }, 5000))
                << "the engine page does not poll";
            if (c.waiting == Waiting::SilentController)
                ecu->SetFault(EcuEmulator::Fault::SilentController);
            // Closing is asked for the moment the next poll's request is whole on the line:
            // the poll then sleeps the query interval, or waits for an answer that never comes.
            // (The hook holds nothing of this loop's: it may outlive an iteration that fails.)
            auto asked = std::make_shared<bool>(false);
            const int delayMs = c.waiting == Waiting::SilentController ? 40 : 0;
            tap->afterWrite = [this, asked, delayMs] {
                if (*asked || !tap->written.endsWith(QByteArray::fromHex("82 10 f1 21 01 a5")))
                    return;
                *asked = true;
                QTimer::singleShot(delayMs, &Form(), [this] { Form().close(); });
            };
            ASSERT_TRUE(RunUntil([&] { return *asked; }, 3000)) << "no poll went out";
            tap->afterWrite = nullptr;
        }
        const int stopsBefore = CountOf("20") + CountOf("82");
        if (c.waiting == Waiting::ConnectionRetry)
            Form().close();
        EXPECT_TRUE(RunUntil([this] { return !Form().isVisible(); }, 4000))
            << "closing did not end within 4 s";
        const QStringList sent = tap->Requests();
        if (c.sessionOpen) {
            ASSERT_GE(sent.size(), 2);
            EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"20", "82"}))
                << "the open session is stopped";
        } else {
            EXPECT_EQ(CountOf("20") + CountOf("82"), stopsBefore)
                << "stop frames for a session that never opened";
            EXPECT_TRUE(connecting->Done()) << "the connection goes on after the window closed";
        }
        EXPECT_FALSE(Link().Port().Connected());
        ExpectAlternation();
        ExpectNothingAfterDestruction();
    }
}

// Closing with the session open keeps the link's pace to its end: StopCommunication goes out
// no sooner after StopDiagnosticSession than any request after the one before it, the query
// interval. A line that stops answering altogether does not keep the window: it goes after
// its bound, and the box says the session was not closed.
TEST_F(RealClockSessionTest, ClosingKeepsTheQueryIntervalAndIsBoundedOnAStuckLine) {
    Start();
    ASSERT_TRUE(Connect());
    Form().dxSideBarItemClick(30);
    ASSERT_TRUE(RunUntil([this] { return CountOf("21 01") >= 2; }, 5000));
    ASSERT_TRUE(CloseWithin(4000));
    ASSERT_GE(watcher.seen.size(), 3u);
    const Seen& stopSession = watcher.seen[watcher.seen.size() - 2];
    const Seen& stopCommunication = watcher.seen.back();
    ASSERT_EQ(stopSession.request, "20");
    ASSERT_EQ(stopCommunication.request, "82");
    EXPECT_GE(stopCommunication.sentUs - stopSession.sentUs, 100'000)
        << "StopCommunication came before the query interval had passed";
    EXPECT_TRUE(prompts.warnings.isEmpty()) << prompts.warnings.join('\n').toStdString();
    ExpectNothingAfterDestruction();

    // The controller's answers held back for good: the exchange under way never ends.
    tap = std::make_shared<Tap>();
    Start();
    ASSERT_TRUE(Connect());
    tap->Hold();
    Form().dxSideBarItemClick(30);
    ASSERT_TRUE(RunUntil([this] { return tap->waiting.size() > 0; }, 3000)) << "no read waits";
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(CloseWithin(TMainForm::kCloseLinkMs + 2000));
    EXPECT_GE(closing.elapsed(), TMainForm::kCloseLinkMs - 100);
    EXPECT_EQ(prompts.warnings,
              QStringList{"Kelvo закрыт, не дождавшись конца работы:\nсеанс с контроллером не "
                          "закрыт: адаптер не ответил за 5 с"});
    // What still waits ends, so that nothing of the program is left suspended for good.
    tap->Open();
    RunFor(1500);
    Link().Transport().RemoveObserver(&watcher);
    app.reset();
    RunFor(200);
}

// "Разорвать соединение" or "Установить соединение" while a reconnection try is on the wire:
// disconnecting ends the try and the tries; connecting brings one session up, never two, and
// no try runs beside it.
TEST_F(RealClockSessionTest, TheUsersHandWhileARecoveryTryIsOnTheWire) {
    for (const bool connect : {false, true}) {
        SCOPED_TRACE(connect ? "connect" : "disconnect");
        tap = std::make_shared<Tap>();
        Start();
        ASSERT_TRUE(Connect());
        Form().dxSideBarItemClick(30);
        ASSERT_TRUE(RunUntil([this] { return CountOf("21 01") >= 2; }, 5000));
        ecu->SetFault(EcuEmulator::Fault::SilentController);
        ASSERT_TRUE(RunUntil([this] { return !Link().State().DiagSessionActive; }, 4000))
            << "the silence was not taken for a lost controller";
        // The try's StartCommunication is whole on the line and waits for its answer.
        const int starts = CountOf("81");
        ASSERT_TRUE(RunUntil(
            [&] { return CountOf("81") > starts && Connection().Supervisor().AttemptRunning(); },
            5000))
            << "no reconnection try went out";
        const int rows = int(LogRows().size());
        if (!connect) {
            Task<void> disconnecting = Form().dxBarDisconnectClick();
            EXPECT_TRUE(RunUntil([&] { return disconnecting.Done(); }, 3000))
                << "disconnecting did not end within 3 s";
            const int startsThen = CountOf("81");
            RunFor(4500);
            EXPECT_EQ(CountOf("81"), startsThen) << "tries go on after the user disconnected";
            EXPECT_FALSE(Link().Port().Connected());
            EXPECT_FALSE(Link().State().DiagSessionActive);
            EXPECT_EQ(Status(), "Disconnected");
            EXPECT_TRUE(Form().findChild<QAction*>("dxBarConnect")->isEnabled());
        } else {
            ecu->SetFault(EcuEmulator::Fault::SilentController, false);
            Task<void> connecting = Form().dxBarConnectClick();
            ASSERT_TRUE(RunUntil([&] { return connecting.Done(); }, 12000))
                << "the connection did not end within 12 s";
            EXPECT_TRUE(Link().State().DiagSessionActive);
            EXPECT_TRUE(Link().Port().Connected());
            const int startsThen = CountOf("81");
            const int polls = CountOf("21 01");
            RunFor(3000);
            EXPECT_EQ(CountOf("81"), startsThen) << "a second session was started";
            EXPECT_FALSE(Connection().Supervisor().AttemptRunning());
            EXPECT_GE(CountOf("21 01") - polls, 4) << "the engine page does not poll again";
        }
        EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
        EXPECT_LE(LogRows().size() - rows, 3) << LogRows().mid(rows).join('\n').toStdString();
        ExpectAlternation();
        Link().Transport().RemoveObserver(&watcher);
        app.reset();
    }
}

// The 1 s main timer and the pages' 1 ms timers fire from the event loop while the user
// switches pages in the middle of exchanges: never two exchanges at once, and an answer that
// comes after its page was left never lands on it.
TEST_F(RealClockSessionTest, SwitchingPagesMidExchangeNeverMixesOrLandsOnAHiddenPage) {
    Start();
    ASSERT_TRUE(Connect());
    // Every list of the pages that show the controller's state now reports a change made
    // while its page is hidden. (The log pages keep every answer that came: they are logs.)
    QStringList landedHidden;
    bool clicking = false; // what a page does as it is shown is not a late answer
    QObject watching;      // the watch ends with the test, before the program is closed
    for (const char* name : {"PanelDEngineParam", "PanelDStatusEcuPorts", "PanelDINFO",
                             "PanelDCheckEngine", "PanelLogDK"}) {
        QWidget* page = Form().PanelWork()->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(page, nullptr) << name;
        for (QAbstractItemView* view : page->findChildren<QAbstractItemView*>()) {
            QAbstractItemModel* model = view->model();
            auto hidden = [&landedHidden, &clicking, page, model](const QModelIndex& parent,
                                                                  int fromRow, int toRow) {
                if (clicking || page->isVisible())
                    return;
                for (int r = fromRow; r <= toRow; ++r)
                    for (int c = 0; c < model->columnCount(parent); ++c)
                        if (const QString text = model->index(r, c, parent).data().toString();
                            !text.isEmpty())
                            landedHidden << page->objectName() + ": " + text;
            };
            QObject::connect(model, &QAbstractItemModel::dataChanged, &watching,
                             [hidden](const QModelIndex& from, const QModelIndex& to) {
                                 hidden(from.parent(), from.row(), to.row());
                             });
            QObject::connect(model, &QAbstractItemModel::rowsInserted, &watching, hidden);
        }
    }
    // The engine page, the ports, the lambda table, the codes, identification, the air log,
    // the test page: mostly a glance, now and then long enough for the main timer to start the
    // page's own timer; the switches fall at moments unrelated to the exchanges.
    const struct {
        int tag, ms;
    } visits[] = {{30, 90},  {20, 70},   {120, 1100}, {40, 80},  {10, 130},  {20, 1100},
                  {100, 60}, {30, 1100}, {60, 110},   {120, 75}, {40, 1100}, {10, 65}};
    size_t next = 0;
    QTimer switching;
    QObject::connect(&switching, &QTimer::timeout, &Form(), [&] {
        const auto& visit = visits[next++ % std::size(visits)];
        clicking = true;
        Form().dxSideBarItemClick(visit.tag);
        clicking = false;
        switching.setInterval(visit.ms);
    });
    switching.start(70);
    RunFor(8000);
    switching.stop();
    EXPECT_GE(next, std::size(visits)) << "the event loop did not run the switching";
    RunFor(500);
    ExpectAlternation();
    EXPECT_TRUE(landedHidden.isEmpty()) << landedHidden.join('\n').toStdString();
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    const QStringList sent = tap->Requests();
    EXPECT_GE(sent.count("21 01"), 4) << "the engine page never polled";
    EXPECT_GE(sent.count("21 03"), 1) << "the ports page never polled";
    EXPECT_GE(sent.filter(QRegularExpression("^23 ")).size(), 1) << "the lambda page never polled";
}

} // namespace
