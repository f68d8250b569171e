#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/QtUserPrompts.h"
#include "app/StartOptions.h"
#include "app/TMainForm.h"
#include "common/Clock.h"
#include "sim/EcuEmulator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    KelvoApp::SetUpApplication();

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Kelvo: K-line diagnostics"));
    args.addHelpOption();
    StartOptions::AddTo(args);
    args.process(app);
    const StartOptions options = StartOptions::From(args);

    SystemClock clock;
    QtUserPrompts prompts;
    EcuEmulator::Options demoOptions;
    if (options.russia83)
        demoOptions.layout = EcuEmulator::Layout::Russia83;
    auto demoEcu = std::make_shared<EcuEmulator>(demoOptions);
    KelvoApp kelvo(clock, prompts, MakePortLines(clock, demoEcu));
    prompts.SetParent(&kelvo.MainForm());
    kelvo.MainForm().show();

    QTimer::singleShot(0, &kelvo.MainForm(), [&kelvo, options] { StartUp(kelvo, options); });
    return app.exec();
}
