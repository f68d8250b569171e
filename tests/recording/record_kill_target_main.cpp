// kelvo-record-kill-target DIR: the program recording a session against the emulated controller
// into DIR/rec.txt without end, for a test to kill at an arbitrary moment. After every poll of
// the engine page it prints how many exchanges it has handed to the recording so far.

#include "async/RunTask.h"
#include "support/ScriptedPrompts.h"

#include "app/KelvoApp.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "pages/EngineParamPage.h"
#include "recordingmenu/RecordingMenu.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {
int Fail(const char* what) {
    std::fprintf(stderr, "kelvo-record-kill-target: %s\n", what);
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() != 2)
        return Fail("usage: kelvo-record-kill-target DIR");
    const QString dir = args.at(1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    if (!QDir::setCurrent(dir))
        return Fail("cannot enter the directory");

    ManualClock clock;
    ScriptedPrompts prompts;
    auto ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
    KelvoApp app(clock, prompts, [ecu, &clock](const QString&) {
        return std::make_unique<SimPortBackend>(ecu, clock);
    });
    TMainForm& form = app.MainForm();
    DiagnosticLink& link = app.Link();
    form.show();
    Await(form.dxBarConnectClick());
    if (!link.State().DiagSessionActive)
        return Fail("no session with the emulated controller");
    if (!form.Recording().StartRecording(QDir::current().filePath("rec.txt")))
        return Fail("the recording did not start");
    form.dxSideBarItemClick(30);
    form.TimerMainTimer();
    for (;;) {
        Await(form.EngineParam()->TimerEngineParamTimer());
        std::printf("%lld\n", form.Recording().Recorder().ExchangesWritten());
        std::fflush(stdout);
        // A few hundred exchanges a second: more than a real line carries.
        QThread::msleep(2);
    }
}
