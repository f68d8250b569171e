#include "async/RunTask.h"
#include "support/ListText.h"
#include "support/ScriptedPrompts.h"
#include "support/UseSettings.h"

#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/widgets/HistoryView.h"
#include "link/widgets/LinkTestPage.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "pages/EngineParamPage.h"
#include "recordingmenu/RecordingMenu.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <csignal>

#ifdef KELVO_ECUSIM_PATH

namespace {

// The whole program on the real clock talking to kelvo-ecusim's emulated ELM327 (with the
// real line's timing) through the system's serial line on a pseudo-terminal or through a TCP
// connection on the loopback address, as to a USB or a Wi-Fi dongle.
class ElmEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QDir::setCurrent(dir.path());
    }
    void TearDown() override {
        app.reset();
        StopSim();
        QDir::setCurrent(QDir::tempPath());
    }

    // Starts the tool and returns the port it serves ("/dev/pts/N" or "tcp://127.0.0.1:P").
    QString StartSim(const QStringList& args) {
        sim = std::make_unique<QProcess>();
        sim->start(QStringLiteral(KELVO_ECUSIM_PATH), QStringList{"--elm327"} + args);
        EXPECT_TRUE(sim->waitForStarted(5000)) << "kelvo-ecusim did not start";
        EXPECT_TRUE(sim->waitForReadyRead(5000)) << "kelvo-ecusim named no port";
        return QString::fromLocal8Bit(sim->readLine()).trimmed();
    }
    void StopSim() {
        if (!sim)
            return;
        sim->terminate();
        sim->waitForFinished(3000);
        sim.reset();
    }
    void Signal(int signal) { ::kill(pid_t(sim->processId()), signal); }

    void StartApp(const QString& port) {
        app = std::make_unique<KelvoApp>(clock, prompts,
                                         MakePortLines(clock, std::make_shared<EcuEmulator>()));
        Form().show();
        UseSettings(app->Link(), [](ConnectionSettings& s) { s.queryTimeOut = 100; });
        UseSettings(app->Link(),
                    [](ConnectionSettings& s) { s.adapterType = ConnectionSettings::kElm327; });
        UseSettings(app->Link(), [&](ConnectionSettings& s) { s.SetPortText(port); });
    }
    bool Connect() {
        Task<void> connecting = Form().dxBarConnectClick();
        if (!RunUntilDone(connecting, 15000)) {
            ADD_FAILURE() << "the connection did not end within 15 s";
            return false;
        }
        return Link().State().DiagSessionActive && Link().Port().Connected();
    }
    bool RunUntil(std::function<bool()> done, int ms) {
        return RunEventsUntil(std::move(done), ms);
    }
    void RunFor(int ms) {
        RunEventsUntil([] { return false; }, ms);
    }
    bool Up() { return Link().State().DiagSessionActive && Link().Port().Connected(); }
    // Engine-record requests sent to the dongle so far.
    int EnginePolls() {
        int n = 0;
        for (const QString& l : Form().LinkTest()->Memo2()->Lines())
            n += l.startsWith(QLatin1String("2101")) ? 1 : 0;
        return n;
    }
    QString Rpm() {
        const QTreeWidget* list = Form().EngineParam()->LvEngineParam();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            for (int c = 0; c < list->columnCount(); ++c)
                if (list->topLevelItem(i)->text(c).endsWith(QStringLiteral(" об/мин")))
                    return list->topLevelItem(i)->text(c);
        return {};
    }
    QStringList Rows() { return ColumnTexts(app->FConnectionLog().LvDiagLog()); }
    std::string Text(const QStringList& rows) { return rows.join('\n').toStdString(); }
    TMainForm& Form() { return app->MainForm(); }
    DiagnosticLink& Link() { return app->Link(); }
    LinkConnection& Connection() { return app->Connection(); }

    QTemporaryDir dir;
    std::unique_ptr<QProcess> sim;
    SystemClock clock;
    ScriptedPrompts prompts;
    std::unique_ptr<KelvoApp> app;
};

// Over the system's serial line, as to a USB or Bluetooth dongle. With the ignition off the
// dongle says NO DATA: the session ends, and comes back by itself with the ignition, with at
// most three rows in the session log for the whole event (the dongle's NO DATA once, the
// controller gone, the first try that failed). A page that polls meanwhile says of each empty
// answer itself, over either adapter, until the session has ended.
TEST_F(ElmEndToEndTest, OverAPseudoTerminalNoDataIsSurvived) {
    const QString pty = StartSim({"--ignition-off-for", "5"});
    ASSERT_TRUE(pty.startsWith("/dev/")) << pty.toStdString();
    StartApp(pty);
    ASSERT_TRUE(Connect()) << Text(Rows()) << Text(prompts.errors);
    EXPECT_TRUE(Rows().isEmpty()) << Text(Rows());

    auto survives = [&](const char* where) {
        const int before = int(Rows().size());
        Signal(SIGUSR1);
        ASSERT_TRUE(RunUntil([&] { return !Link().State().DiagSessionActive; }, 10000))
            << where << ": the silent controller was not noticed";
        ASSERT_TRUE(RunUntil([&] { return Link().State().DiagSessionActive; }, 20000))
            << where << ": the session did not come back by itself: " << Text(Rows());
        QStringList link = Rows().mid(before);
        link.removeIf([](const QString& row) {
            return row.contains(QStringLiteral("Пустой ответ на запрос параметров двигателя"));
        });
        EXPECT_GE(link.size(), 1) << where;
        EXPECT_LE(link.size(), 3) << where << ": " << Text(link);
        EXPECT_TRUE(link.value(0).contains("ELM327: Контроллер не ответил на запрос: NO DATA"))
            << where << ": " << Text(link);
    };
    // Only the keep-alive goes out on the information page.
    survives("keep-alive");
    EXPECT_LE(Rows().size(), 3) << Text(Rows());

    Form().dxSideBarItemClick(30);
    ASSERT_TRUE(RunUntil([&] { return EnginePolls() >= 4 && !Rpm().isEmpty(); }, 10000))
        << "the engine page was not polled through the dongle: " << EnginePolls() << " polls, "
        << Text(Rows());
    EXPECT_EQ(Form().findChild<QLabel*>("dxBarStatic8")->text(), "Евро-II");
    survives("polling");
    const int polls = EnginePolls();
    EXPECT_TRUE(RunUntil([&] { return EnginePolls() >= polls + 3; }, 10000))
        << "polling did not resume";
    EXPECT_TRUE(prompts.errors.isEmpty()) << Text(prompts.errors);

    Await(Form().dxBarDisconnectClick());
    EXPECT_FALSE(Link().Port().Connected());
}

// Over a TCP connection, as to a Wi-Fi dongle: the dongle closing its socket, and the dongle
// going away and coming back on the same address, are each one row of the link's (the page
// says of the poll the break cut short); the session comes back by itself and the recording
// goes on in the same file.
TEST_F(ElmEndToEndTest, OverLoopbackTcpADroppedSocketIsSurvived) {
    const QString address = StartSim({"--tcp", "127.0.0.1:0"});
    ASSERT_TRUE(address.startsWith("tcp://127.0.0.1:")) << address.toStdString();
    StartApp(address);
    ASSERT_TRUE(Connect()) << Text(Rows()) << Text(prompts.errors);
    const QString recording = dir.filePath("session.txt");
    ASSERT_TRUE(Form().Recording().StartRecording(recording));
    Form().dxSideBarItemClick(30);
    ASSERT_TRUE(RunUntil([&] { return EnginePolls() >= 4 && !Rpm().isEmpty(); }, 10000));
    EXPECT_TRUE(Rows().isEmpty()) << Text(Rows());

    auto recorded = [&] {
        QFile f(recording);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : qsizetype(0);
    };
    auto survives = [&](const char* what, std::function<void()> event) {
        const int before = int(Rows().size());
        event();
        ASSERT_TRUE(RunUntil([&] { return !Up(); }, 8000)) << what << ": not noticed";
        ASSERT_TRUE(RunUntil([&] { return Up(); }, 20000))
            << what << ": the session did not come back by itself: " << Text(Rows());
        const qsizetype lines = recorded();
        const int polls = EnginePolls();
        EXPECT_TRUE(RunUntil([&] { return EnginePolls() >= polls + 3; }, 10000)) << what;
        EXPECT_GT(recorded(), lines) << what << ": the recording stopped";
        const QStringList rows = Rows().mid(before);
        EXPECT_LE(rows.size(), 3) << what << ": " << Text(rows);
        EXPECT_TRUE(rows.value(0).contains("Adapter: Адаптер на порту " + address + " пропал"))
            << what << ": " << Text(rows);
        EXPECT_EQ(rows.filter("Адаптер на порту").size(), 1) << what << ": " << Text(rows);
        EXPECT_TRUE(rows.filter("ELM327:").isEmpty()) << what << ": " << Text(rows);
    };
    survives("the socket closed", [&] { Signal(SIGUSR2); });
    survives("the dongle away and back", [&] {
        StopSim();
        RunFor(2500); // nobody listens meanwhile
        const QString again = StartSim({"--tcp", address.mid(QStringLiteral("tcp://").size())});
        EXPECT_EQ(again, address);
    });
    EXPECT_TRUE(Form().Recording().IsRecording());
    EXPECT_TRUE(prompts.errors.isEmpty()) << Text(prompts.errors);
}

// The adapter check over the network names the dongle; with nobody listening it says why.
TEST_F(ElmEndToEndTest, TheAdapterCheckOverTheNetwork) {
    const QString address = StartSim({"--tcp", "127.0.0.1:0"});
    StartApp(address);
    ASSERT_TRUE(RunUntilDone(Form().dxBarKLineTestClick(), 10000));
    EXPECT_EQ(prompts.infos, QStringList{"Адаптер обнаружен.\nELM327 v1.5"});
    StopSim();
    ASSERT_TRUE(RunUntilDone(Form().dxBarKLineTestClick(), 10000));
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors.first().startsWith(
        "Ошибка при обнаружении адаптера.\nНе удалось открыть порт " + address + " ("))
        << prompts.errors.first().toStdString();
}

} // namespace

#else

TEST(ElmEndToEndTest, NeedsTheEmulatorTool) {
    GTEST_SKIP() << "kelvo-ecusim is not built here: the dongle is not tried over a "
                    "pseudo-terminal or TCP";
}
#endif
