/*
 * Runs the whole program on the system clock and the real serial port class against an emulated
 * controller that a separate kelvo-ecusim process serves on a pseudo-terminal. SetUp points
 * settings and the working directory at a temporary directory, starts the emulator, takes the
 * first line it prints as the terminal's path, then builds the app and gives it that port. The
 * tests drive the main form's connect, disconnect and adapter-check actions through Await and
 * count exchanges from the link test page's log. Without KELVO_ECUSIM_PATH only a skipping test is
 * built.
 */
#include "async/RunTask.h"
#include "support/ListText.h"
#include "support/ScriptedPrompts.h"
#include "support/UseSettings.h"

#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "link/lines/SerialDevicePaths.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/widgets/HistoryView.h"
#include "link/widgets/LinkTestPage.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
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
#include <QTest>
#include <gtest/gtest.h>

#ifdef KELVO_ECUSIM_PATH

namespace {

// The whole program on the real clock and the real serial port class, talking to the
// emulated controller served on a pseudo-terminal by kelvo-ecusim.
class PtyEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings and the current directory both go to the temporary directory, so the user's own
        // settings are untouched and files the program saves, such as the sets, land there.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QDir::setCurrent(dir.path());
        sim.start(QStringLiteral(KELVO_ECUSIM_PATH), {QStringLiteral("--fast")});
        ASSERT_TRUE(sim.waitForStarted(5000)) << "kelvo-ecusim starting";
        ASSERT_TRUE(sim.waitForReadyRead(5000)) << "kelvo-ecusim naming its terminal";
        // The emulator's first output line names its terminal; trimming drops the newline before
        // the /dev/ check.
        pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
        ASSERT_TRUE(pty.startsWith(QStringLiteral("/dev/"))) << pty.toStdString();
        app = std::make_unique<KelvoApp>(clock, prompts,
                                         MakePortLines(clock, std::make_shared<EcuEmulator>()));
        app->MainForm().show();
        UseSettings(app->Link(), [](ConnectionSettings& s) { s.queryTimeOut = 100; });
        UseSettings(app->Link(), [&](ConnectionSettings& s) { s.SetPortText(pty); });
    }
    void TearDown() override {
        // The app is destroyed before the emulator is stopped, and the working directory leaves
        // the temporary one before the fixture's QTemporaryDir member removes it.
        app.reset();
        sim.terminate();
        sim.waitForFinished(3000);
        QDir::setCurrent(QDir::tempPath());
    }
    TMainForm& Form() { return app->MainForm(); }
    DiagnosticLink& Link() { return app->Link(); }
    LinkConnection& Connection() { return app->Connection(); }
    // Counts the memo lines equal to the start marker, so the number grows by one for each
    // transmission the link test page logs.
    int Exchanges() {
        return int(
            Form().LinkTest()->Memo2()->Lines().count(QStringLiteral("- start transmiting - ")));
    }

    QTemporaryDir dir;
    QProcess sim;
    QString pty;
    SystemClock clock;
    ScriptedPrompts prompts;
    std::unique_ptr<KelvoApp> app;
};

TEST_F(PtyEndToEndTest, ConnectKeepAliveOnceASecondThenDisconnect) {
    Await(Form().dxBarConnectClick());
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    EXPECT_TRUE(Link().Port().Connected());
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_FALSE(Link().State().IsRussia83);

    const int before = Exchanges();
    // At one keep-alive a second, 3.3 s gives about three; the 2 to 4 bounds allow for timer
    // jitter on the real clock.
    QTest::qWait(3300); // the information page polls nothing: only keep-alives go out
    const int keepAlives = Exchanges() - before;
    EXPECT_GE(keepAlives, 2);
    EXPECT_LE(keepAlives, 4);
    EXPECT_EQ(Form().findChild<QLabel*>("dxBarStatic8")->text(), "Евро-II");
    EXPECT_EQ(Form().findChild<QLabel*>("dxBarStatic1")->text(),
              QFileInfo(pty).fileName() + ": 10400 8,N,1 ");

    Await(Form().dxBarDisconnectClick());
    EXPECT_FALSE(Link().Port().Connected());
    EXPECT_FALSE(Link().State().DiagSessionActive);
}

// A terminal program holds the emulator's terminal with a classic lock file (its PID in ten
// characters) and Kelvo is given a link to the device: F2 sends nothing, the box names the
// holder, and the holder's lock stays. Once the holder has gone, F2 connects.
TEST_F(PtyEndToEndTest, ADeviceHeldByALiveProgramIsNotTakenAndTheBoxNamesIt) {
    const QString link = dir.filePath("adapter");
    ASSERT_TRUE(QFile::link(pty, link));
    UseSettings(app->Link(), [&](ConnectionSettings& s) { s.SetPortText(link); });
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    // The PID is right-justified to ten characters, so PID 4321 is written as six spaces, "4321"
    // and a newline.
    const QByteArray lockText = QByteArray::number(holder.processId()).rightJustified(10) + '\n';
    // The lock is looked up for the terminal itself, not the link, so connecting through the link
    // must find this same lock.
    const QString lock = SerialDevicePaths::LockFileFor(pty);
    ASSERT_FALSE(lock.isEmpty());
    {
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lockText);
    }

    Await(Form().dxBarConnectClick());
    // No exchange at all means the port was refused before anything was written.
    EXPECT_EQ(Exchanges(), 0) << "something went out on a line another program holds";
    EXPECT_FALSE(Link().Port().Connected());
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].endsWith("занят другой программой: sleep (PID " +
                                           QString::number(holder.processId()) +
                                           "). Закройте её и повторите."))
        << prompts.errors[0].toStdString();
    QFile f(lock);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), lockText) << "the holder's lock is left as it was";
    f.close();

    // Once the holder is dead its lock names no live process, so the second connect succeeds, and
    // the disconnect leaves no lock file behind.
    holder.kill();
    holder.waitForFinished(3000);
    Await(Form().dxBarConnectClick());
    EXPECT_TRUE(Link().Port().Connected()) << prompts.errors.join('\n').toStdString();
    Await(Form().dxBarDisconnectClick());
    EXPECT_FALSE(QFile::exists(lock));
}

TEST_F(PtyEndToEndTest, AdapterCheckWithAndWithoutAnAdapter) {
    Await(Form().dxBarKLineTestClick());
    EXPECT_EQ(prompts.infos, QStringList{"Адаптер обнаружен."});
    const QString missing = dir.filePath("no-such-device");
    // A path inside the temporary directory that never exists, so the check fails with the
    // not-found reason.
    Link().Port().SetPortName(missing);
    Await(Form().dxBarKLineTestClick());
    const QString reason = "Устройство " + missing +
                           " не найдено: адаптер не подключён или имя порта указано неверно.";
    EXPECT_EQ(prompts.errors, QStringList{"Ошибка при обнаружении адаптера.\n" + reason});
    const QStringList rows = ColumnTexts(app->FConnectionLog().LvDiagLog());
    ASSERT_FALSE(rows.isEmpty());
    // The same reason is expected as the tail of the connection log's last row, after ") Port: ".
    EXPECT_TRUE(rows.last().endsWith(") Port: " + reason)) << rows.last().toStdString();
}

} // namespace

#else

// Built only when the emulator path is not defined, so the suite reports a skip instead of
// dropping these tests silently.
TEST(PtyEndToEndTest, NeedsTheEmulatorTool) {
    GTEST_SKIP() << "kelvo-ecusim is not built here: the program is not tried over a "
                    "pseudo-terminal";
}
#endif
