#include "app/StartOptions.h"

#include "app/KelvoApp.h"
#include "app/RecordingMenu.h"
#include "app/TMainForm.h"
#include "link/TCParams.h"
#include "sim/SimPortBackend.h"

#include <QComboBox>
#include <QCommandLineParser>

namespace {
const QString kDemo = QStringLiteral("demo");
const QString kRussia83 = QStringLiteral("russia83");
const QString kElm327 = QStringLiteral("elm327");
const QString kRecord = QStringLiteral("record");
const QString kReplay = QStringLiteral("replay");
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
}

StartOptions StartOptions::From(const QCommandLineParser& parser) {
    StartOptions o;
    o.demo = parser.isSet(kDemo);
    o.russia83 = parser.isSet(kRussia83);
    o.elm327 = parser.isSet(kElm327);
    o.record = parser.value(kRecord);
    o.replay = parser.value(kReplay);
    return o;
}

void StartUp(KelvoApp& app, const StartOptions& options) {
    RecordingMenu& recording = app.MainForm().Recording();
    // The port is chosen first, so a recording's first line names it.
    bool replay = false;
    if (!options.replay.isEmpty()) {
        replay = recording.OfferReplay(options.replay);
    } else if (options.demo) {
        if (options.elm327)
            app.CParams().AdapterTypeComboBox()->setCurrentText(QStringLiteral("ELM327"));
        app.CParams().PortComboBox()->setCurrentText(options.elm327 ? kDemoElmPortName
                                                                    : kDemoPortName);
        app.CParams().ButtonOkClick();
    }
    if (!options.record.isEmpty())
        recording.StartRecording(options.record);
    if (replay)
        recording.ConnectReplay();
    else if (options.demo)
        app.MainForm().dxBarConnectClick();
}
