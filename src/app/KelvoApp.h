#pragma once

#include "link/lines/PortBackend.h"

#include <memory>

class DiagnosticLink;
class IClock;
class IUserPrompts;
class LinkConnection;
class TAboutForm;
class TCParams;
class TFConnectionLog;
class TMainForm;

// The program: the link and its connection first, then the four windows (main window, about
// box, connection dialog, session log), wired together. The connection dialog's value goes to
// the link when the dialog closes.
class KelvoApp {
public:
    KelvoApp(IClock& clock, IUserPrompts& prompts, PortBackendFactory lines);
    ~KelvoApp();

    // What the program sets on the application before its windows exist.
    static void SetUpApplication();

    DiagnosticLink& Link() { return *link_; }
    LinkConnection& Connection() { return *connection_; }
    TMainForm& MainForm() { return *mainForm_; }
    TAboutForm& AboutForm() { return *aboutForm_; }
    TCParams& CParams() { return *cParams_; }
    TFConnectionLog& FConnectionLog() { return *fConnectionLog_; }

private:
    std::unique_ptr<DiagnosticLink> link_;
    std::unique_ptr<LinkConnection> connection_;
    std::unique_ptr<TMainForm> mainForm_;
    std::unique_ptr<TAboutForm> aboutForm_;
    std::unique_ptr<TCParams> cParams_;
    std::unique_ptr<TFConnectionLog> fConnectionLog_;
};
