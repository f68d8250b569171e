#include "app/KelvoApp.h"

#include "app/AppIcons.h"
#include "app/TAboutForm.h"
#include "app/TMainForm.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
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
    mainForm_ = std::make_unique<TMainForm>(clock, prompts, std::move(lines));
    aboutForm_ = std::make_unique<TAboutForm>(mainForm_.get());
    cParams_ = std::make_unique<TCParams>(mainForm_->CPDrv(), prompts, mainForm_.get());
    cParams_->SetExtraPorts({kDemoPortName, kDemoElmPortName});
    fConnectionLog_ = std::make_unique<TFConnectionLog>(clock);
    mainForm_->Attach(aboutForm_.get(), cParams_.get(), fConnectionLog_.get());
}

// The main window closes first (its close handler still uses the dialog and the log).
KelvoApp::~KelvoApp() {
    mainForm_->FormClose();
    fConnectionLog_.reset();
    cParams_.reset();
    aboutForm_.reset();
    mainForm_.reset();
}
