#pragma once

#include "app/MainStatusBar.h"
#include "app/PageTimers.h"
#include "app/WorkPages.h"
#include "async/TaskFwd.h"
#include "recovery/LinkConnection.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>

class ConnectProgress;
class DiagnosticLink;
class IClock;
class IUserPrompts;
class QAction;
class QTimer;
class RecordingMenu;
class TAboutForm;
class TCParams;
class TFConnectionLog;
class TSideBar;
struct PageContext;

// The main window, a shell: the menus, the status bar, the side bar and the work area with its
// pages. The link and its connection are handed to it; it routes clicks to them and shows
// what they report. The pages' timers and the main timer's keep-alive run here.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    static const QString kTitle;
    // How long closing the window waits for the session to end (the exchange under way, then
    // StopDiagnosticSession and StopCommunication at the longest interval); past it the window
    // closes without.
    static constexpr int kCloseLinkMs = 5000;

    TMainForm(DiagnosticLink& link, LinkConnection& connection, IClock& clock,
              IUserPrompts& prompts, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The three other windows, created after this one.
    void Attach(TAboutForm* about, TCParams* params, TFConnectionLog* log) {
        about_ = about;
        params_ = params;
        log_ = log;
    }

    void ShowWorkPanel(const QString& name) { pages_->ShowWorkPanel(name); }
    void dxSideBarItemClick(int tag);
    // A tick while the link's turn is held is put off until the turn is free.
    void TimerMainTimer();
    bool OtherTimersIdle() const { return pageTimers_->AllIdle(); }
    void FormShow();
    // Closes the session and saves; waits for an exchange under way to end first.
    void FormClose();

    void dxBarFileBeginClick() { ShowWorkPanel(QStringLiteral("PanelWorkInfo")); }
    Task<void> dxBarConnectClick();
    // Gives up a connection under way (its "Отмена").
    void CancelConnect() { connection_.CancelConnect(); }
    Task<void> dxBarDisconnectClick();
    Task<void> dxBarKLineTestClick();
    void dxBarConnectionParamClick();
    void dxBarConnectionLogClick();
    void dxBarHelpAboutClick();

    void SetLogStatus(const QString& text) { status_->SetLogStatus(text); }
    void SetFileField(const QString& text) { status_->SetFileField(text); }

    RecordingMenu& Recording() { return *recording_; }
    TSideBar* SideBar() const { return sideBar_; }
    QWidget* PanelWork() const { return panelWork_; }
    TCParams* Params() const { return params_; }
    TFConnectionLog* ConnectionLog() const { return log_; }

    InfoEcuPage* InfoEcu() const { return pages_->infoEcu; }
    StatusEcuPortsPage* StatusEcuPorts() const { return pages_->statusEcuPorts; }
    EngineParamPage* EngineParam() const { return pages_->engineParam; }
    CheckEnginePage* CheckEngine() const { return pages_->checkEngine; }
    LinkTestPage* LinkTest() const { return pages_->linkTest; }
    LogAirPage* LogAir() const { return pages_->logAir; }
    LogDetPage* LogDet() const { return pages_->logDet; }
    LogDKPage* LogDK() const { return pages_->logDK; }
    ParamSetsPage* ParamSets() const { return pages_->paramSets; }
    DashboardPage* Dashboard() const { return pages_->dashboard; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Task<void> MainTick();
    Task<void> CloseDown();
    // What closing keeps whatever became of the session: the recording, the air-flow log and
    // the sets. Runs once.
    void SaveOnClose();
    // The session has ended, or closing stopped waiting for it: saves, tells the user what was
    // cut short, and lets the window go.
    void FinishClose();
    // Around a new session's probe: off, then on again with a fresh period, so the first
    // keep-alive comes a full period after the session is up.
    void PauseMainTimer(bool on);
    // The saved connection settings go to the link at start-up; a bad value is told and
    // replaced by its default.
    void LoadSettingsAtStartUp();
    void BuildMenu();

    DiagnosticLink& link_;
    LinkConnection& connection_;
    IClock& clock_;
    IUserPrompts& prompts_;
    std::unique_ptr<PageContext> ctx_;
    // Recording and replay; gone before the link it observes.
    RecordingMenu* recording_ = nullptr;
    MainStatusBar* status_ = nullptr;
    WorkPages* pages_ = nullptr;
    PageTimers* pageTimers_ = nullptr;
    bool shown_ = false;
    bool closing_ = false;
    bool closed_ = false;
    bool closeDeferred_ = false; // a close request waits for the session to end
    bool closedByUser_ = false;  // closing began with the window's close
    bool saved_ = false;
    bool mainTickPending_ = false;
    std::unique_ptr<Task<void>> closeTask_;
    QStringList cutShort_; // what closing did not wait for, for the user

    TAboutForm* about_ = nullptr;
    TCParams* params_ = nullptr;
    TFConnectionLog* log_ = nullptr;

    TSideBar* sideBar_ = nullptr;
    QWidget* panelWork_ = nullptr;
    QAction* aConnect_ = nullptr;
    QAction* aDisconnect_ = nullptr;
    QAction* aKLineTest_ = nullptr;
    QAction* aParams_ = nullptr;
    ConnectProgress* connectProgress_ = nullptr;
    QTimer* timerMain_ = nullptr;
};
