#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/QtUserPrompts.h"
#include "app/StartOptions.h"
#include "app/TMainForm.h"
#include "async/Task.h"
#include "common/Clock.h"
#include "report/ReportCommand.h"
#include "sim/EcuEmulator.h"
#include "sim/Elm327Emulator.h"
#include "workbench/AnalysisCommand.h"
#include "workbench/PlotCommand.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
    // A picture, a table or a report written from the command line needs no display.
    if (PlotCommand::Headless(argc, argv) || AnalysisCommand::Headless(argc, argv) ||
        ReportCommand::Headless(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KelvoApp::SetUpApplication();

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Kelvo: K-line diagnostics"));
    args.addHelpOption();
    StartOptions::AddTo(args);
    PlotCommand::AddTo(args);
    AnalysisCommand::AddTo(args);
    ReportCommand::AddTo(args);
    if (PlotCommand::Headless(argc, argv) || AnalysisCommand::Headless(argc, argv) ||
        ReportCommand::Headless(argc, argv)) {
        // A script's mistake ends with status 2 and a Russian message, never Qt's own.
        QTextStream err(stderr);
        if (!PlotCommand::ParseArguments(args, app.arguments(), err))
            return 2;
        if (args.isSet(QStringLiteral("help")))
            args.showHelp(0);
    } else {
        args.process(app);
    }
    if (AnalysisCommand::Requested(args)) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return AnalysisCommand::Run(args, out, err);
    }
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
