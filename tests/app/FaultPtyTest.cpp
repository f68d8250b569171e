#include "AirLogBlock.h"
#include "async/RunTask.h"
#include "support/ScriptedPrompts.h"
#include "support/UseSettings.h"

#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "common/Cp1251.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "logs/LogAirPage.h"
#include "recovery/LinkConnection.h"
#include "recovery/LinkSupervisor.h"
#include "sim/EcuEmulator.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#ifdef KELVO_ECUSIM_PATH

namespace {

// The whole program on the real clock and the real serial port class, recording the air-flow
// log from kelvo-ecusim on a pseudo-terminal reached through a fixed link path, as a
// technician's adapter keeps its device name when it is plugged in again.
class FaultPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QDir::setCurrent(dir.path());
        link = dir.filePath("ttyKLINE");
        ASSERT_NO_FATAL_FAILURE(PlugIn());
        app = std::make_unique<KelvoApp>(clock, prompts,
                                         MakePortLines(clock, std::make_shared<EcuEmulator>()));
        Form().show();
        UseSettings(app->Link(), [](ConnectionSettings& s) { s.queryTimeOut = 100; });
        UseSettings(app->Link(), [&](ConnectionSettings& s) { s.SetPortText(link); });
    }
    void TearDown() override {
        app.reset();
        sim.kill();
        sim.waitForFinished(3000);
        QDir::setCurrent(QDir::tempPath());
    }

    void PlugIn() {
        sim.start(QStringLiteral(KELVO_ECUSIM_PATH),
                  {"--fast", "--link", link, "--ignition-off-for", "3"});
        ASSERT_TRUE(sim.waitForStarted(5000)) << "kelvo-ecusim starting";
        ASSERT_TRUE(sim.waitForReadyRead(5000)) << "kelvo-ecusim naming its terminal";
        ASSERT_TRUE(sim.readLine().startsWith("/dev/"));
    }
    // The adapter goes away in the middle of whatever the program is doing: its terminal
    // closes under the program while the polls run.
    // An unplugged adapter's device node goes away with it; the link path does too, so that
    // while it is out the path cannot lead to a terminal another test has just been given.
    void PullOut() {
        std::thread pull([pid = sim.processId(), path = link.toStdString()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(137));
            ::kill(pid_t(pid), SIGKILL);
            ::unlink(path.c_str());
        });
        QTest::qWait(300);
        pull.join();
        // The event loop may have seen it end already.
        ASSERT_TRUE(sim.state() == QProcess::NotRunning || sim.waitForFinished(5000));
    }

    TMainForm& Form() { return app->MainForm(); }
    DiagnosticLink& Link() { return app->Link(); }
    LinkConnection& Connection() { return app->Connection(); }
    QString Field(const char* name) { return Form().findChild<QLabel*>(name)->text(); }
    QTreeWidget* Samples() { return Form().findChild<QTreeWidget*>("LvLogAirDetail"); }
    int SampleRows() { return Samples()->topLevelItemCount(); }
    // Table rows whose knock flag was read: the ones that have their file line.
    int CompleteRows() {
        int n = 0;
        for (int r = 0; r < SampleRows(); ++r)
            n += !Samples()->topLevelItem(r)->text(6).isEmpty();
        return n;
    }
    int LogRows() { return app->FConnectionLog().LvDiagLog()->topLevelItemCount(); }
    // Runs the event loop until `done` or the time-out; the timers do the rest.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QTest::qWait(20);
        }
        return true;
    }
    QStringList FileLines() {
        QFile f(dir.filePath("air.log"));
        return f.open(QIODevice::ReadOnly)
                   ? Cp1251::Decode(f.readAll()).split(QStringLiteral("\r\n"))
                   : QStringList();
    }

    QTemporaryDir dir;
    QString link;
    QProcess sim;
    SystemClock clock;
    ScriptedPrompts prompts;
    std::unique_ptr<KelvoApp> app;
};

// The adapter's terminal goes away mid-recording and comes back on the same path: the program
// ends the session with few rows, carries the recording through and reconnects by itself.
TEST_F(FaultPtyTest, AdapterPulledOutWhileRecordingAndPluggedInAgain) {
    Await(Form().dxBarConnectClick());
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    prompts.files.push_back(dir.filePath("air.log"));
    Form().dxSideBarItemClick(100);
    Form().LogAir()->aFileAirLogExecute();
    ASSERT_TRUE(
        WaitFor([this] { return Form().findChild<QAction*>("aStartLog")->isEnabled(); }, 5000))
        << "the air-flow log's start enabled";
    Form().LogAir()->aStartLogExecute();
    ASSERT_TRUE(WaitFor([this] { return SampleRows() >= 3; }, 5000)) << "3 samples logged";

    const int logRowsBefore = LogRows();
    ASSERT_NO_FATAL_FAILURE(PullOut());
    const int rowsAtPull = SampleRows();
    const int completeAtPull = CompleteRows();
    ASSERT_TRUE(WaitFor([this] { return Field("dxBarStatic1") == "Disconnected"; }, 2000))
        << "the status bar saying Disconnected after the pull";
    EXPECT_FALSE(Link().Port().Connected());
    EXPECT_TRUE(Form().LogAir()->AirLogRecording);
    QTest::qWait(3000); // the adapter stays out; nothing polls, the log stays quiet
    EXPECT_EQ(SampleRows(), rowsAtPull);
    const int rowsWhileOut = LogRows() - logRowsBefore;
    EXPECT_GE(rowsWhileOut, 1);
    EXPECT_LE(rowsWhileOut, 3);

    // Every sample taken before the adapter went away is in the file already.
    const QStringList before = FileLines();
    ASSERT_GE(before.size(), 4);
    EXPECT_EQ(before.last(), QString());
    EXPECT_EQ(before.size() - 4, completeAtPull);

    ASSERT_NO_FATAL_FAILURE(PlugIn());
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(WaitFor([&] { return SampleRows() >= rowsAtPull + 3; }, 5000))
        << "3 more samples after the adapter was back";
    EXPECT_LT(back.elapsed(), 5000);
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    // At most one more: a try that finds the emulator still starting.
    EXPECT_LE(LogRows() - logRowsBefore, rowsWhileOut + 1);
    EXPECT_TRUE(WaitFor([this] { return Field("dxBarStatic1") != "Disconnected"; }, 2000))
        << "the status bar naming the port again";

    Form().LogAir()->aStopLogExecute();
    ExpectWholeAirLogBlock(FileLines(), CompleteRows());
}

// The ignition goes off for 3 s and the controller comes back without its session: the engine
// page shows fresh values again within 5 s of its return, with nobody touching anything.
TEST_F(FaultPtyTest, IgnitionOffAndOnAgain) {
    Await(Form().dxBarConnectClick());
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    Form().dxSideBarItemClick(30);
    auto* engine = Form().findChild<QTreeWidget*>("LvEngineParam");
    auto rpm = [engine] { return engine->topLevelItem(4)->text(1); };
    ASSERT_TRUE(WaitFor([&] { return !rpm().isEmpty(); }, 5000)) << "the first engine speed";

    ::kill(pid_t(sim.processId()), SIGUSR1);
    QElapsedTimer off;
    off.start();
    ASSERT_TRUE(WaitFor([this] { return !Link().State().DiagSessionActive; }, 3000))
        << "the session ended by the ignition going off";
    ASSERT_LT(off.elapsed(), 3000) << "lost before the controller is back";
    const int rowsAtLoss = LogRows();
    ASSERT_TRUE(WaitFor([&] { return off.elapsed() >= 3000; }, 4000)) << "the ignition back on";
    ASSERT_TRUE(WaitFor([&] { return Link().State().DiagSessionActive && !rpm().isEmpty(); }, 5000))
        << "the session back with fresh engine values";
    EXPECT_LT(off.elapsed() - 3000, 5000);
    EXPECT_LE(LogRows() - rowsAtLoss, 1) << "at most the first failed try";
}

// A USB adapter that resets while Kelvo holds its old device comes back under another name,
// and another device may take the old one meanwhile. Kelvo knows the adapter by its stable
// (by-id) name: it opens the adapter under its new name and never writes to the device that
// now has the old one. Pseudo-terminals stand in for the devices, links for their names.
TEST_F(FaultPtyTest, TheSameAdapterIsFoundUnderAnotherNameAndNoOtherDeviceIsTouched) {
    sim.kill();
    sim.waitForFinished(3000);
    QDir(dir.path()).mkpath("dev");
    QDir(dir.path()).mkpath("by-id");
    const QString oldName = dir.filePath("dev/ttyUSB0");
    const QString newName = dir.filePath("dev/ttyUSB1");
    const QString stable = dir.filePath("by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    auto serve = [this](QProcess& p, const QString& at) {
        p.start(QStringLiteral(KELVO_ECUSIM_PATH), {"--fast", "--link", at});
        EXPECT_TRUE(p.waitForStarted(5000) && p.waitForReadyRead(5000))
            << "kelvo-ecusim serving on " << at.toStdString();
        return QString::fromLocal8Bit(p.readLine()).trimmed();
    };
    QProcess adapter;
    const QString first = serve(adapter, oldName);
    ASSERT_TRUE(first.startsWith("/dev/"));
    ASSERT_TRUE(QFile::link(first, stable));
    Connection().Supervisor().SetAdapterRoots(
        {dir.filePath("by-id"), dir.filePath("no-sysfs"), dir.filePath("dev")});
    UseSettings(app->Link(), [&](ConnectionSettings& s) { s.SetPortText(oldName); });
    Await(Form().dxBarConnectClick());
    ASSERT_TRUE(Link().State().DiagSessionActive) << prompts.errors.join('\n').toStdString();
    EXPECT_EQ(Connection().Supervisor().Identity().byIdName, QFileInfo(stable).fileName());
    Form().dxSideBarItemClick(30);

    // The adapter goes; another device takes its old name; the adapter is back as ttyUSB1.
    adapter.kill();
    adapter.waitForFinished(3000);
    QFile::remove(stable);
    const int other = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::grantpt(other), 0);
    ASSERT_EQ(::unlockpt(other), 0);
    {
        termios raw{};
        const int slave = ::open(::ptsname(other), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::close(slave);
    }
    QFile::remove(oldName);
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(::ptsname(other)), oldName));
    ASSERT_TRUE(WaitFor([this] { return !Link().State().DiagSessionActive; }, 3000))
        << "the session ended by the adapter going";
    QProcess back;
    const QString second = serve(back, newName);
    ASSERT_TRUE(QFile::link(second, stable));

    ASSERT_TRUE(WaitFor([this] { return Link().State().DiagSessionActive; }, 8000))
        << "the adapter was not found under its new name";
    EXPECT_EQ(QFileInfo(Link().Port().PortName()).canonicalFilePath(),
              QFileInfo(second).canonicalFilePath());
    char c = 0;
    EXPECT_EQ(::read(other, &c, 1), -1) << "nothing is written to the device on the old name";
    ::close(other);
    Form().dxBarDisconnectClick();
    back.kill();
    back.waitForFinished(3000);
}

} // namespace

#else

TEST(FaultPtyTest, NeedsTheEmulatorTool) {
    GTEST_SKIP() << "kelvo-ecusim is not built here: the adapter pulled out of a pseudo-terminal "
                    "is not tried";
}
#endif
