#include "async/RunTask.h"
#include "support/AnswerBelongs.h"
#include "support/EmulatorIdent.h"
#include "support/ListText.h"
#include "support/ScriptedPrompts.h"
#include "support/UseSettings.h"

#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/protocol/LinkState.h"
#include "link/widgets/HistoryView.h"
#include "link/widgets/LinkTestPage.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "pages/InfoEcuPage.h"
#include "recordingmenu/RecordingMenu.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <csignal>

#ifdef KELVO_ECUSIM_PATH

namespace {

const QString kError = QStringLiteral("--- ошибка ---");

// The whole program on the real clock against kelvo-ecusim on a pseudo-terminal whose
// adapter misbehaves as real ones do, with the pages visited and the session recorded.
class MisbehavingDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QDir::setCurrent(dir.path());
    }
    void TearDown() override {
        app.reset();
        if (sim) {
            sim->terminate();
            sim->waitForFinished(3000);
        }
        QDir::setCurrent(QDir::tempPath());
    }

    // Starts the tool and the program on its terminal, connected and recording.
    bool Start(const QStringList& simArgs, bool dongle) {
        sim = std::make_unique<QProcess>();
        sim->start(QStringLiteral(KELVO_ECUSIM_PATH), simArgs);
        if (!sim->waitForStarted(5000) || !sim->waitForReadyRead(5000)) {
            ADD_FAILURE() << "kelvo-ecusim named no port";
            return false;
        }
        const QString pty = QString::fromLocal8Bit(sim->readLine()).trimmed();
        app = std::make_unique<KelvoApp>(clock, prompts,
                                         MakePortLines(clock, std::make_shared<EcuEmulator>()));
        Form().show();
        UseSettings(app->Link(), [](ConnectionSettings& s) { s.queryTimeOut = 100; });
        if (dongle)
            UseSettings(app->Link(),
                        [](ConnectionSettings& s) { s.adapterType = ConnectionSettings::kElm327; });
        UseSettings(app->Link(), [&](ConnectionSettings& s) { s.SetPortText(pty); });
        if (!RunUntilDone(Form().dxBarConnectClick(), 15000) || !Link().State().DiagSessionActive) {
            ADD_FAILURE() << "no session: " << Text(Rows());
            return false;
        }
        return Form().Recording().StartRecording(recording);
    }

    // Shows "Информация ECU" and waits until it has read every row (or 20 s); the rows.
    QStringList ReadInfoPage() {
        Form().dxSideBarItemClick(10);
        const QTreeWidget* list = Form().InfoEcu()->LvIdent();
        RunEventsUntil(
            [&] { return !ColumnTexts(list, 1).value(12).isEmpty() && !Link().State().QueryBusy; },
            20000);
        return ColumnTexts(list, 1);
    }
    // Every row shows its own value or the error text, never another row's.
    void ExpectOwnValues(const QStringList& rows, const char* where) {
        ASSERT_EQ(rows.size(), kEmulatorIdent.size()) << where;
        for (int i = 0; i < rows.size(); ++i) {
            if (kEmulatorIdent.at(i).isEmpty())
                continue;
            EXPECT_TRUE(rows.at(i) == kEmulatorIdent.at(i) || rows.at(i) == kError)
                << where << ", row " << i << ": " << rows.at(i).toStdString();
        }
    }
    // The recording's exchanges: each positive or negative answer belongs to its request. The
    // number of answers.
    int ExpectRecordedAnswersBelong() {
        Form().Recording().StopRecording();
        QFile f(recording);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return ::ExpectRecordedAnswersBelong(f.readAll());
    }

    QStringList Rows() { return ColumnTexts(app->FConnectionLog().LvDiagLog()); }
    std::string Text(const QStringList& rows) { return rows.join('\n').toStdString(); }
    TMainForm& Form() { return app->MainForm(); }
    DiagnosticLink& Link() { return app->Link(); }
    LinkConnection& Connection() { return app->Connection(); }

    QTemporaryDir dir;
    QString recording = dir.filePath("session.txt");
    std::unique_ptr<QProcess> sim;
    SystemClock clock;
    ScriptedPrompts prompts;
    std::unique_ptr<KelvoApp> app;
};

// A Bluetooth dongle whose output stalls 1.5 s on every ninth request (longer than the wait for
// an answer): the page shows each row's own value or the error, the recording pairs no
// request with another's answer, and reading goes on after each stall.
TEST_F(MisbehavingDevicesTest, ADongleThatStallsPutsNoAnswerOnAnotherRow) {
    ASSERT_TRUE(Start({"--elm327", "--elm-stall-every", "9", "--elm-stall-ms", "1500"}, true));
    int read = 0;
    for (int visit = 0; visit < 3; ++visit) {
        const QStringList rows = ReadInfoPage();
        ExpectOwnValues(rows, "info page");
        read += int(rows.count() - rows.count(kError));
        Form().dxSideBarItemClick(30);
        RunEventsUntil([] { return false; }, 2500);
    }
    EXPECT_GE(read, 20) << Text(Rows());
    EXPECT_GE(ExpectRecordedAnswersBelong(), 40) << Text(Rows());
}

// The plain adapter, a controller that answers every seventh request 700 ms late: never the
// request's echo or a late answer in place of the answer.
TEST_F(MisbehavingDevicesTest, AControllerThatAnswersLatePutsNoAnswerOnAnotherRow) {
    ASSERT_TRUE(Start({"--late-every", "7", "--late-ms", "700"}, false));
    int read = 0;
    for (int visit = 0; visit < 3; ++visit) {
        const QStringList rows = ReadInfoPage();
        ExpectOwnValues(rows, "info page");
        read += int(rows.count() - rows.count(kError));
        Form().dxSideBarItemClick(20);
        RunEventsUntil([] { return false; }, 2500);
    }
    EXPECT_GE(read, 20) << Text(Rows());
    EXPECT_GE(ExpectRecordedAnswersBelong(), 40) << Text(Rows());
}

// A clone that calls itself "OBDII_v1.5" and prints "BUSINIT: ...OK": every page reads
// exactly, with nothing in the session log.
TEST_F(MisbehavingDevicesTest, ACloneWithItsOwnNameAndSpellingReadsEveryPage) {
    ASSERT_TRUE(Start({"--elm327", "--elm-name", "OBDII_v1.5", "--elm-businit"}, true));
    EXPECT_EQ(ReadInfoPage(), kEmulatorIdent);
    Form().dxSideBarItemClick(40);
    RunEventsUntil([] { return false; }, 3000);
    Form().dxSideBarItemClick(30);
    RunEventsUntil([] { return false; }, 2000);
    EXPECT_TRUE(Rows().isEmpty()) << Text(Rows());
    EXPECT_GE(ExpectRecordedAnswersBelong(), 15);
}

// A controller that says "response pending" (7F xx 78) on every fifth request and answers two
// seconds later: the real answer is waited for and taken, over either adapter.
TEST_F(MisbehavingDevicesTest, APendingAnswerIsWaitedForOverEitherAdapter) {
    for (bool dongle : {false, true}) {
        QStringList args{"--pending-every", "5", "--pending-ms", "2000"};
        if (dongle)
            args << "--elm327";
        recording = dir.filePath(dongle ? "dongle.txt" : "plain.txt");
        ASSERT_TRUE(Start(args, dongle)) << "dongle " << dongle;
        EXPECT_EQ(ReadInfoPage(), kEmulatorIdent) << "dongle " << dongle;
        EXPECT_TRUE(Rows().isEmpty()) << "dongle " << dongle << ": " << Text(Rows());
        EXPECT_GE(ExpectRecordedAnswersBelong(), 13) << "dongle " << dongle;
        TearDown();
        SetUp();
    }
}

// A controller that answers StartCommunication with the wrong key bytes, behind a dongle: the
// tries come at the query interval for ten seconds (not as fast as the dongle answers), with
// one row for the attempt; and a controller that does not answer at all (the ignition off) is
// woken between the tries with the dongle's own fast init.
TEST_F(MisbehavingDevicesTest, TriesOverADongleArePacedAndWakeTheControllerItsWay) {
    sim = std::make_unique<QProcess>();
    sim->start(QStringLiteral(KELVO_ECUSIM_PATH), {"--elm327", "--wrong-key-bytes"});
    ASSERT_TRUE(sim->waitForStarted(5000) && sim->waitForReadyRead(5000));
    const QString pty = QString::fromLocal8Bit(sim->readLine()).trimmed();
    app = std::make_unique<KelvoApp>(clock, prompts,
                                     MakePortLines(clock, std::make_shared<EcuEmulator>()));
    Form().show();
    UseSettings(app->Link(), [](ConnectionSettings& s) { s.queryTimeOut = 100; });
    UseSettings(app->Link(),
                [](ConnectionSettings& s) { s.adapterType = ConnectionSettings::kElm327; });
    UseSettings(app->Link(), [&](ConnectionSettings& s) { s.SetPortText(pty); });
    ASSERT_TRUE(RunUntilDone(Form().dxBarConnectClick(), 20000));
    EXPECT_FALSE(Link().State().DiagSessionActive);
    int starts = 0;
    for (const QString& l : Form().LinkTest()->Memo2()->Lines())
        starts += l.startsWith(QLatin1String("81")) ? 1 : 0;
    // Ten seconds at one try per 100 ms, a little less for the tries' own time.
    EXPECT_GE(starts, 60);
    EXPECT_LE(starts, 102);
    EXPECT_EQ(Rows().filter("233 143|Должно быть: 6B 8F|").size(), 1) << Text(Rows());
    EXPECT_EQ(prompts.errors.size(), 1);

    sim->terminate();
    sim->waitForFinished(3000);
    sim->start(QStringLiteral(KELVO_ECUSIM_PATH), {"--elm327", "--link", dir.filePath("k")});
    ASSERT_TRUE(sim->waitForStarted(5000) && sim->waitForReadyRead(5000));
    ::kill(pid_t(sim->processId()), SIGUSR1); // the ignition off for ten seconds
    UseSettings(app->Link(), [&](ConnectionSettings& s) { s.SetPortText(dir.filePath("k")); });
    Form().LinkTest()->Memo2()->Clear();
    const int before = int(Rows().size());
    ASSERT_TRUE(RunUntilDone(Form().dxBarConnectClick(), 20000));
    const QStringList sent = Form().LinkTest()->Memo2()->Lines();
    EXPECT_GE(sent.count("ATFI"), 3) << Text(sent);
    EXPECT_EQ(sent.count("ATFI"), sent.count("ATPC")) << Text(sent);
    const QStringList rows = Rows().mid(before);
    EXPECT_LE(rows.size(), 3) << Text(rows);
}

} // namespace

#else

TEST(MisbehavingDevicesTest, NeedsTheEmulatorTool) {
    GTEST_SKIP() << "kelvo-ecusim is not built here: the misbehaving adapters are not tried";
}
#endif
