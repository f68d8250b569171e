#pragma once

#include "link/lines/PortBackend.h"

#include <memory>

class IClock;
class IUserPrompts;
class TAboutForm;
class TCParams;
class TFConnectionLog;
class TMainForm;

// The program's four windows, created in order (main window, about box, connection dialog,
// session log) and wired together.
class KelvoApp {
public:
    KelvoApp(IClock& clock, IUserPrompts& prompts, PortBackendFactory lines);
    ~KelvoApp();

    // What the program sets on the application before its windows exist.
    static void SetUpApplication();

    TMainForm& MainForm() { return *mainForm_; }
    TAboutForm& AboutForm() { return *aboutForm_; }
    TCParams& CParams() { return *cParams_; }
    TFConnectionLog& FConnectionLog() { return *fConnectionLog_; }

private:
    std::unique_ptr<TMainForm> mainForm_;
    std::unique_ptr<TAboutForm> aboutForm_;
    std::unique_ptr<TCParams> cParams_;
    std::unique_ptr<TFConnectionLog> fConnectionLog_;
};
