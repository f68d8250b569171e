#include "app/KelvoApp.h"
#include "app/PortLines.h"
#include "app/QtUserPrompts.h"
#include "app/TMainForm.h"
#include "link/Clock.h"
#include "link/TCParams.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    KelvoApp::SetUpApplication();

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Kelvo: K-line diagnostics"));
    args.addHelpOption();
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Connect to the built-in emulated controller."));
    const QCommandLineOption russia83(
        QStringLiteral("russia83"),
        QStringLiteral("With --demo: the emulated controller sends the 31-byte record."));
    args.addOption(demo);
    args.addOption(russia83);
    args.process(app);

    SystemClock clock;
    QtUserPrompts prompts;
    EcuEmulator::Options demoOptions;
    if (args.isSet(russia83))
        demoOptions.layout = EcuEmulator::Layout::Russia83;
    auto demoEcu = std::make_shared<EcuEmulator>(demoOptions);
    KelvoApp kelvo(clock, prompts, MakePortLines(clock, demoEcu));
    prompts.SetParent(&kelvo.MainForm());
    kelvo.MainForm().show();

    if (args.isSet(demo)) {
        QTimer::singleShot(0, &kelvo.MainForm(), [&kelvo] {
            kelvo.CParams().PortComboBox()->setCurrentText(kDemoPortName);
            kelvo.MainForm().dxBarConnectClick();
        });
    }
    return app.exec();
}
