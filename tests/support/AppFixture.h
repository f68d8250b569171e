#pragma once

#include "async/RunTask.h"
#include "support/FakePort.h"
#include "support/RecordingLog.h"
#include "support/ScriptedPrompts.h"
#include "support/TapLine.h"

#include "app/KelvoApp.h"
#include "app/TMainForm.h"
#include "link/protocol/DiagnosticLink.h"
#include "recovery/LinkConnection.h"
#include "recovery/LinkSupervisor.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Polls in a row that go unanswered before the controller counts as gone ("не ответил на 3
// запроса подряд").
constexpr int kMissesForLoss = 3;

// The whole program's windows over a scripted line (or the emulated controller), tapped, with
// settings and data files kept in a temporary directory and time that moves only when waited
// on.
class AppFixture : public ::testing::Test {
protected:
    AppFixture() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QDir::setCurrent(dir.path());
        line->clock = &clock;
    }
    ~AppFixture() override { QDir::setCurrent(QDir::tempPath()); }

    void Start() {
        app = std::make_unique<KelvoApp>(
            clock, prompts, Tapped(ecu ? EmulatorFactory() : FakeFactory(line), lineTap));
        Form().show();
    }
    // The program with the emulated controller (no byte timing) on its port instead.
    void StartWithEmulator(EcuEmulator::Options options = EcuEmulator::FastOptions()) {
        ecu = std::make_shared<EcuEmulator>(options);
        Start();
    }
    PortBackendFactory EmulatorFactory() {
        return [this](const QString&) { return std::make_unique<SimPortBackend>(ecu, clock); };
    }
    // Runs the connection procedure; true when the session came up.
    bool Connect() {
        Form().dxBarConnectClick();
        return Link().State().DiagSessionActive && Link().Port().Connected();
    }
    void Restart() {
        app.reset();
        Start();
    }

    TMainForm& Form() { return app->MainForm(); }
    DiagnosticLink& Link() { return app->Link(); }
    LinkConnection& Connection() { return app->Connection(); }
    template <class T> T* Find(const char* name) {
        return Form().findChild<T*>(QLatin1String(name));
    }
    QString Text(const char* label);
    QStringList VisiblePages();
    // The session log's rows as the user reads them.
    QStringList LogRows();
    // Runs a reconnection try, or the TesterPresent confirming a silence, to its end: its
    // steps wait for the link's turn, handed over through the event loop. With time standing
    // still everything due is a posted event: those are delivered, and no timer fires.
    // Whatever the hand-overs let run next (a read queued behind them) runs too.
    void SettleRecovery() {
        for (int i = 0; i < 10000; ++i) {
            QCoreApplication::sendPostedEvents();
            if (!Connection().Supervisor().AttemptRunning())
                break;
        }
        QCoreApplication::sendPostedEvents();
        if (Connection().Supervisor().AttemptRunning())
            ADD_FAILURE() << "a reconnection try or a confirming TesterPresent never ended";
    }
    // Main-timer ticks a second apart, as the program runs them, until the session is back.
    bool RecoverByItself() {
        for (int i = 0; i < 10; ++i) {
            clock.Advance(1'000'000);
            Form().TimerMainTimer();
            SettleRecovery();
            if (Link().State().DiagSessionActive)
                return true;
        }
        return false;
    }
    void LinkUp() {
        Link().Port().Connect();
        Link().State().DiagSessionActive = true;
    }

    QTemporaryDir dir;
    ManualClock clock;
    ScriptedPrompts prompts;
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    std::shared_ptr<EcuEmulator> ecu;
    // What went over the program's line, whichever of the two it is on.
    std::shared_ptr<Tap> lineTap = std::make_shared<Tap>();
    std::unique_ptr<KelvoApp> app;
};
