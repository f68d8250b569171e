#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/QtUserPrompts.h"
#include "app/StartOptions.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "report/ReportCommand.h"
#include "sim/EcuEmulator.h"
#include "sim/Elm327Emulator.h"
#include "workbench/PlotCommand.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
    // A picture or a report written from the command line needs no display.
    if (PlotCommand::Headless(argc, argv) || ReportCommand::Headless(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KelvoApp::SetUpApplication();

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Kelvo: K-line diagnostics"));
    args.addHelpOption();
    StartOptions::AddTo(args);
    PlotCommand::AddTo(args);
    ReportCommand::AddTo(args);
    args.process(app);
    if (ReportCommand::Requested(args)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return ReportCommand::Run(args, out, err);
    }
    if (PlotCommand::Requested(args)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return PlotCommand::Run(args, out, err);
    }
    const StartOptions options = StartOptions::From(args);

    SystemClock clock;
    QtUserPrompts prompts;
    EcuEmulator::Options demoOptions;
    if (options.russia83)
        demoOptions.layout = EcuEmulator::Layout::Russia83;
    auto demoEcu = std::make_shared<EcuEmulator>(demoOptions);
    // The same controller behind an emulated ELM327, for --demo --elm327.
    auto demoElm = std::make_shared<Elm327Emulator>(demoEcu, Elm327Emulator::Options());
    KelvoApp kelvo(clock, prompts, MakePortLines(clock, demoEcu, demoElm));
    prompts.SetParent(&kelvo.MainForm());
    kelvo.MainForm().show();

    QTimer::singleShot(0, &kelvo.MainForm(), [&kelvo, options] { StartUp(kelvo, options); });
    return app.exec();
}
