#include "app/KelvoApp.h"

#include "app/AppIcons.h"
#include "app/PortLines.h"
#include "app/TAboutForm.h"
#include "app/TMainForm.h"
#include "elm327/Elm327Protocol.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "recovery/LinkConnection.h"
#include "sim/SimPortBackend.h"

#include <QApplication>
#include <QIcon>

// The names place the settings file. No display name is set: the window system would append
// it to every window's caption, and each window's caption is its own.
void KelvoApp::SetUpApplication() {
    QApplication::setOrganizationName(QStringLiteral("Kelvo"));
    QApplication::setApplicationName(QStringLiteral("Kelvo"));
    QApplication::setWindowIcon(QIcon(AppIcons::Logo(64, 64)));
}

KelvoApp::KelvoApp(IClock& clock, IUserPrompts& prompts, PortBackendFactory lines) {
    link_ = std::make_unique<DiagnosticLink>(
        clock, std::move(lines),
        [](KwpTransport& transport) { return std::make_unique<Elm327Protocol>(transport); },
        LineIsElm327);
    link_->SetOfferedPorts({kDemoPortName, kDemoElmPortName});
    connection_ = std::make_unique<LinkConnection>(*link_);
    mainForm_ = std::make_unique<TMainForm>(*link_, *connection_, clock, prompts);
    aboutForm_ = std::make_unique<TAboutForm>(mainForm_.get());
    cParams_ = std::make_unique<TCParams>(prompts, mainForm_.get());
    DiagnosticLink* link = link_.get();
    cParams_->SetExtraPortSource([link] { return link->OfferedPorts(); });
    QObject::connect(cParams_.get(), &TCParams::SettingsLeft, mainForm_.get(),
                     [link](const ConnectionSettings& settings, bool applyNow) {
                         if (applyNow)
                             link->ApplySettings(settings);
                         else
                             link->SetSettings(settings);
                     });
    fConnectionLog_ = std::make_unique<TFConnectionLog>(clock);
    link_->SetSessionLog(fConnectionLog_.get());
    mainForm_->Attach(aboutForm_.get(), cParams_.get(), fConnectionLog_.get());
}

// The main window closes first (its close handler still uses the dialog and the log); the
// link goes last.
KelvoApp::~KelvoApp() {
    mainForm_->FormClose();
    link_->SetSessionLog(nullptr);
    fConnectionLog_.reset();
    cParams_.reset();
    aboutForm_.reset();
    mainForm_.reset();
    connection_.reset();
    link_.reset();
}
