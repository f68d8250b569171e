// kelvo-quit-target: the program set up as main() sets it up, connected to the emulated
// controller, with the session log window open beside the main window. Then the main window is
// closed while another window of the program is up; the process must end by itself, with
// status 0, having closed the session and saved the sets.
//   alt-x DIR      Alt+X on the main window
//   close-box DIR  the window system's close request for the main window
//   about DIR      "Выход" while the about box is up
//   message DIR    "Выход" while a message box is up
//   captions DIR   (an X display) prints the X11 titles of the main window, the session log,
//                  the connection dialog and the about box, and the dialog's client size, each
//                  as "<what>|<text>"; then "Выход"
// It prints "closing" right before the main window is closed.

#include "app/KelvoApp.h"
#include "app/QtUserPrompts.h"
#include "app/TAboutForm.h"
#include "app/TMainForm.h"
#include "async/RunTask.h"
#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>

#ifdef KELVO_QUIT_TARGET_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "kelvo-quit-target: %s\n", what);
    std::fflush(stderr);
    return 1;
}

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Runs `then` once a modal box is up, from inside its event loop.
void WhenModal(std::function<void()> then) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, then] {
        if (!QApplication::activeModalWidget())
            return;
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start();
}

void Exit(TMainForm& form) {
    Say(QStringLiteral("closing"));
    form.findChild<QAction*>(QStringLiteral("dxBarFileExit"))->trigger();
}

#ifdef KELVO_QUIT_TARGET_X11
// The window's two title properties as the window system holds them, and its client size.
bool SayX11(const char* what, QWidget* w, bool size = false) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const Window id = Window(w->winId());
    XSync(display, False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString net;
    if (XGetWindowProperty(display, id, netName, 0, 4096, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        net = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    Say(QStringLiteral("%1 _NET_WM_NAME|%2").arg(QLatin1String(what), net));
    QString wm;
    XTextProperty text;
    if (XGetWMName(display, id, &text)) {
        char** list = nullptr;
        int n = 0;
        if (Xutf8TextPropertyToTextList(display, &text, &list, &n) >= Success && n > 0) {
            wm = QString::fromUtf8(list[0]);
            XFreeStringList(list);
        }
        XFree(text.value);
    }
    Say(QStringLiteral("%1 WM_NAME|%2").arg(QLatin1String(what), wm));
    if (size) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, id, &a))
            Say(QStringLiteral("%1 client|%2x%3")
                    .arg(QLatin1String(what))
                    .arg(a.width)
                    .arg(a.height));
    }
    return true;
}
#endif

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    KelvoApp::SetUpApplication();
    const QStringList args = qapp.arguments();
    const QStringList modes = {"alt-x", "close-box", "about", "message", "captions"};
    if (args.size() != 3 || !modes.contains(args.at(1)))
        return Fail("usage: kelvo-quit-target alt-x|close-box|about|message|captions DIR");
    const QString mode = args.at(1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, args.at(2));
    if (!QDir::setCurrent(args.at(2)))
        return Fail("cannot enter the directory");

    ManualClock clock;
    QtUserPrompts prompts;
    auto ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
    KelvoApp app(clock, prompts, [ecu, &clock](const QString&) {
        return std::make_unique<SimPortBackend>(ecu, clock);
    });
    TMainForm& form = app.MainForm();
    DiagnosticLink& link = app.Link();
    prompts.SetParent(&form);
    form.show();
    Await(form.dxBarConnectClick());
    if (!link.State().DiagSessionActive)
        return Fail("no session with the emulated controller");
    form.dxBarConnectionLogClick();

    int status = 0;
    QTimer::singleShot(0, &form, [&] {
        if (mode == "alt-x") {
            form.activateWindow();
            if (!QTest::qWaitForWindowActive(&form)) {
                status = Fail("the main window never became active");
                QApplication::exit(status);
                return;
            }
            Say(QStringLiteral("closing"));
            QTest::keyClick(&form, Qt::Key_X, Qt::AltModifier);
        } else if (mode == "close-box") {
            Say(QStringLiteral("closing"));
            form.windowHandle()->close();
        } else if (mode == "about") {
            WhenModal([&form] { Exit(form); });
            form.dxBarHelpAboutClick();
        } else if (mode == "message") {
            WhenModal([&form] { Exit(form); });
            prompts.Error(QStringLiteral("Ошибка при обнаружении адаптера."));
        } else {
#ifdef KELVO_QUIT_TARGET_X11
            if (!SayX11("main", &form) || !SayX11("log", &app.FConnectionLog())) {
                status = Fail("no X display");
                QApplication::exit(status);
                return;
            }
            WhenModal([&] {
                SayX11("dialog", &app.CParams(), true);
                app.CParams().ButtonCancelClick();
            });
            form.dxBarConnectionParamClick();
            WhenModal([&] {
                SayX11("about", &app.AboutForm());
                app.AboutForm().reject();
            });
            form.dxBarHelpAboutClick();
            Exit(form);
#else
            status = Fail("built without X11");
            QApplication::exit(status);
#endif
        }
    });
    const int result = qapp.exec();
    return status != 0 ? status : result;
}
