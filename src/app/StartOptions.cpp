#include "app/StartOptions.h"

#include "app/KelvoApp.h"
#include "app/TMainForm.h"
#include "async/Task.h"
#include "link/protocol/DiagnosticLink.h"
#include "recordingmenu/RecordingMenu.h"
#include "sim/SimPortBackend.h"
#include "workbench/WorkbenchMenu.h"

#include <QCommandLineParser>

namespace {
const QString kDemo = QStringLiteral("demo");
const QString kRussia83 = QStringLiteral("russia83");
const QString kElm327 = QStringLiteral("elm327");
const QString kRecord = QStringLiteral("record");
const QString kReplay = QStringLiteral("replay");
const QString kAnalyse = QStringLiteral("analyse");
} // namespace

void StartOptions::AddTo(QCommandLineParser& parser) {
    parser.addOption({kDemo, QStringLiteral("Connect to the built-in emulated controller.")});
    parser.addOption(
        {kRussia83, QStringLiteral("With --demo: the emulated controller sends the 31-byte "
                                   "record.")});
    parser.addOption(
        {kElm327, QStringLiteral("With --demo: the emulated controller is reached through an "
                                 "emulated ELM327.")});
    parser.addOption({kRecord,
                      QStringLiteral("Record the session into FILE (as \"Файл → Записывать "
                                     "сеанс\" does)."),
                      QStringLiteral("FILE")});
    parser.addOption({kReplay,
                      QStringLiteral("Connect to the session recording FILE as if it were a "
                                     "controller."),
                      QStringLiteral("FILE")});
    parser.addOption({kAnalyse,
                      QStringLiteral("Open the session recording or air-flow log FILE in the "
                                     "workbench (as \"Файл → Анализ записи…\" does)."),
                      QStringLiteral("FILE")});
}

StartOptions StartOptions::From(const QCommandLineParser& parser) {
    StartOptions o;
    o.demo = parser.isSet(kDemo);
    o.russia83 = parser.isSet(kRussia83);
    o.elm327 = parser.isSet(kElm327);
    o.record = parser.value(kRecord);
    o.replay = parser.value(kReplay);
    o.analyse = parser.value(kAnalyse);
    return o;
}

Task<void> StartUp(KelvoApp& app, StartOptions options) {
    RecordingMenu& recording = app.MainForm().Recording();
    const std::weak_ptr<const int> alive = recording.Lifetime();
    // The port is chosen first, so a recording's first line names it.
    bool replay = false;
    if (!options.replay.isEmpty()) {
        const bool loaded = co_await recording.LoadReplay(options.replay);
        if (alive.expired()) // the window was closed meanwhile
            co_return;
        replay = loaded && recording.OfferReplay(options.replay);
    } else if (options.demo) {
        ConnectionSettings demo = app.Link().Settings();
        if (options.elm327)
            demo.adapterType = ConnectionSettings::kElm327;
        demo.SetPortText(options.elm327 ? kDemoElmPortName : kDemoPortName);
        app.Link().ApplySettings(demo);
    }
    // The recording asked to replay is never recorded onto, even when it could not be read.
    if (!options.record.isEmpty())
        recording.StartRecording(options.record, options.replay);
    if (replay)
        co_await recording.ConnectReplay();
    else if (options.demo)
        app.MainForm().dxBarConnectClick();
    if (!options.analyse.isEmpty())
        if (auto* workbench = app.MainForm().findChild<WorkbenchMenu*>())
            workbench->Analyse(options.analyse);
}
