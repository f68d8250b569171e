#pragma once

#include "async/RunTask.h"
#include "support/ListText.h"
#include "support/ScriptedPrompts.h"
#include "support/TapLine.h"
#include "support/UseSettings.h"

#include "app/KelvoApp.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/protocol/ExchangeObserver.h"
#include "link/protocol/KwpTransport.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QComboBox>
#include <QDir>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// The whole program on the real clock and the real event loop, talking to the emulated
// controller with the real line's timing (bytes at 10400 baud, 25 to 50 ms before each
// answer): what the demo does. Exchanges really wait here, so ordering, hand-over and
// lifetime faults that a manual clock hides can happen.
class RealClockApp : public ::testing::Test {
protected:
    // An exchange as the link saw it, dated on the link's clock.
    struct Seen {
        QString request; // "21 01"
        ExchangeRecord::Outcome outcome;
        qint64 sentUs;
    };
    // Tells the test of every exchange as it ends; `then` runs there too (it must not start
    // another exchange).
    struct Watcher : IExchangeObserver {
        std::vector<Seen> seen;
        std::function<void(const ExchangeRecord&)> then;
        void ExchangeDone(const ExchangeRecord& e) override {
            seen.push_back({QString::fromLatin1(e.request.toHex(' ')), e.outcome, e.sentUs});
            if (then)
                then(e);
        }
    };

    RealClockApp() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QDir::setCurrent(dir.path());
    }
    ~RealClockApp() override {
        if (app)
            Link().Transport().RemoveObserver(&watcher);
        app.reset();
        QDir::setCurrent(QDir::tempPath());
    }

    void Start(EcuEmulator::Options options = {}) {
        ecu = std::make_shared<EcuEmulator>(options);
        PortBackendFactory lines = [this](const QString&) {
            return std::make_unique<SimPortBackend>(ecu, clock);
        };
        app = std::make_unique<KelvoApp>(clock, prompts, Tapped(std::move(lines), tap));
        Form().show();
        UseSettings(app->Link(), [](ConnectionSettings& s) { s.queryTimeOut = 100; });
        Link().Transport().AddObserver(&watcher);
    }
    // The connection procedure to its end; true when the session came up.
    bool Connect() {
        Task<void> connecting = Form().dxBarConnectClick();
        if (!RunUntilDone(connecting, 15000)) {
            ADD_FAILURE() << "the connection did not end within 15 s";
            return false;
        }
        return Link().State().DiagSessionActive && Link().Port().Connected();
    }
    // Lets the program run by itself for a while.
    void RunFor(int ms) {
        RunEventsUntil([] { return false; }, ms);
    }
    bool RunUntil(std::function<bool()> done, int ms) {
        return RunEventsUntil(std::move(done), ms);
    }

    TMainForm& Form() { return app->MainForm(); }
    DiagnosticLink& Link() { return app->Link(); }
    LinkConnection& Connection() { return app->Connection(); }
    QStringList LogRows() { return ColumnTexts(app->FConnectionLog().LvDiagLog()); }
    QStringList VisiblePages() {
        QStringList shown;
        for (QWidget* page : Form().PanelWork()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (page->isVisible())
                shown << page->objectName();
        return shown;
    }

    QTemporaryDir dir;
    SystemClock clock;
    ScriptedPrompts prompts;
    std::shared_ptr<Tap> tap = std::make_shared<Tap>();
    std::shared_ptr<EcuEmulator> ecu;
    Watcher watcher;
    std::unique_ptr<KelvoApp> app;
};
