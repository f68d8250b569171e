#pragma once

#include "async/TaskFwd.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/EventLogGate.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/TrafficHistory.h"
#include "pagebase/PageContext.h"

#include <QMainWindow>
#include <memory>
#include <vector>

class CheckEnginePage;
class ConnectProgress;
class Elm327Protocol;
class EngineParamPage;
class IClock;
class IUserPrompts;
class InfoEcuPage;
class LinkSupervisor;
class LinkTestPage;
class LogAirPage;
class LogDKPage;
class LogDetPage;
class ParamSetsPage;
class DashboardPage;
class QAction;
class QLabel;
class QTimer;
class RecordingMenu;
class StatusEcuPortsPage;
class TAboutForm;
class TCParams;
class TFConnectionLog;
class TSideBar;
class WorkInfoPage;

// The main window: menu, side bar, status bar and the work area with its pages; it owns the
// port, the link, the timers and the pages, and routes clicks. Pages do the work.
class TMainForm : public QMainWindow, public IStatusFields, private ITrafficHistory {
    Q_OBJECT
public:
    static const QString kTitle;
    // How long closing the window waits for the session to end (the exchange under way, then
    // StopDiagnosticSession and StopCommunication at the longest interval); past it the window
    // closes without.
    static constexpr int kCloseLinkMs = 5000;

    TMainForm(IClock& clock, IUserPrompts& prompts, PortBackendFactory lines,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // The three other windows, created after this one.
    void Attach(TAboutForm* about, TCParams* params, TFConnectionLog* log);

    void ShowWorkPanel(const QString& name);
    void dxSideBarItemClick(int tag);
    // A tick while the link's turn is held is put off until the turn is free.
    void TimerMainTimer();
    bool OtherTimersIdle() const;
    void FormShow();
    // Closes the session and saves; waits for an exchange under way to end first.
    void FormClose();

    void dxBarFileBeginClick();
    Task<void> dxBarConnectClick();
    // Gives up a connection under way (its "Отмена").
    void CancelConnect();
    Task<void> dxBarDisconnectClick();
    Task<void> dxBarKLineTestClick();
    void dxBarConnectionParamClick();
    void dxBarConnectionLogClick();
    void dxBarHelpAboutClick();

    void SetLogStatus(const QString& text) override;
    void SetFileField(const QString& text) override;

    LinkState& State() { return state_; }
    TCommPortDriver& CPDrv() { return port_; }
    KwpTransport& Link() { return link_; }
    KwpSession& Session() { return session_; }
    PageContext& Context() { return *ctx_; }
    LinkSupervisor& Supervisor() { return *supervisor_; }
    RecordingMenu& Recording() { return *recording_; }
    TSideBar* SideBar() const { return sideBar_; }
    QWidget* PanelWork() const { return panelWork_; }
    TCParams* Params() const { return params_; }
    TFConnectionLog* ConnectionLog() const { return log_; }

    InfoEcuPage* InfoEcu() const { return infoEcu_; }
    StatusEcuPortsPage* StatusEcuPorts() const { return statusEcuPorts_; }
    EngineParamPage* EngineParam() const { return engineParam_; }
    CheckEnginePage* CheckEngine() const { return checkEngine_; }
    LinkTestPage* LinkTest() const { return linkTest_; }
    LogAirPage* LogAir() const { return logAir_; }
    LogDetPage* LogDet() const { return logDet_; }
    LogDKPage* LogDK() const { return logDK_; }
    ParamSetsPage* ParamSets() const { return paramSets_; }
    DashboardPage* Dashboard() const { return dashboard_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void AddTransmit(const QString& line) override;
    void AddReceive(const QString& line) override;
    void AddError(const QString& line) override;

    Task<void> MainTick();
    Task<void> CloseDown();
    // What closing keeps whatever became of the session: the recording, the air-flow log and
    // the sets. Runs once.
    void SaveOnClose();
    // The session has ended, or closing stopped waiting for it: saves, tells the user what was
    // cut short, and lets the window go.
    void FinishClose();
    // Around the connection's probe: off, then on again with a fresh period, so the first
    // keep-alive comes a full period after the session is up.
    void PauseMainTimer(bool on);
    // An error box's text, with the port's failure on a second line when it has one.
    QString WithPortReason(const QString& text) const;
    void BuildMenu();
    void BuildStatusBar();
    void BuildSideBar();
    void BuildPages();
    QTimer* MakeTimer(const char* name, int intervalMs);
    void CentreOnScreen();

    IClock& clock_;
    IUserPrompts& prompts_;
    LinkState state_;
    TCommPortDriver port_;
    // The transport is built before the session-log window exists; rows go there once attached.
    EventLogGate logGate_;
    // The link's own rows (transport, session services) pass here first: a reconnection try
    // holds back these, and only these, while it runs.
    EventLogGate linkLog_;
    KwpTransport link_;
    KwpSession session_;
    // The link goes through it when the dialog says an ELM327 is plugged in.
    std::unique_ptr<Elm327Protocol> elm_;
    // Destroyed before the link it watches.
    std::unique_ptr<LinkSupervisor> supervisor_;
    std::unique_ptr<PageContext> ctx_;
    // Recording and replay; gone before the link it observes.
    std::unique_ptr<RecordingMenu> recording_;
    bool shown_ = false;
    bool closing_ = false;
    bool closed_ = false;
    bool closeDeferred_ = false; // a close request waits for the session to end
    bool closedByUser_ = false;  // closing began with the window's close
    bool saved_ = false;
    bool mainTickPending_ = false;
    std::vector<QTimer*> restingTimers_; // polling timers waiting for the link to be free
    bool connectCancelled_ = false;
    std::unique_ptr<Task<void>> closeTask_;
    QStringList cutShort_; // what closing did not wait for, for the user

    TAboutForm* about_ = nullptr;
    TCParams* params_ = nullptr;
    TFConnectionLog* log_ = nullptr;

    TSideBar* sideBar_ = nullptr;
    QWidget* panelWork_ = nullptr;
    WorkInfoPage* workInfo_ = nullptr;
    InfoEcuPage* infoEcu_ = nullptr;
    StatusEcuPortsPage* statusEcuPorts_ = nullptr;
    EngineParamPage* engineParam_ = nullptr;
    CheckEnginePage* checkEngine_ = nullptr;
    LinkTestPage* linkTest_ = nullptr;
    LogAirPage* logAir_ = nullptr;
    LogDetPage* logDet_ = nullptr;
    LogDKPage* logDK_ = nullptr;
    ParamSetsPage* paramSets_ = nullptr;
    DashboardPage* dashboard_ = nullptr;

    QAction* aConnect_ = nullptr;
    QAction* aDisconnect_ = nullptr;
    QAction* aKLineTest_ = nullptr;
    QAction* aParams_ = nullptr;

    QLabel* static1_ = nullptr;
    QLabel* static6_ = nullptr;
    QLabel* static8_ = nullptr;
    QLabel* logStatus_ = nullptr;
    QLabel* static2_ = nullptr;

    ConnectProgress* connectProgress_ = nullptr;
    QTimer* timerMain_ = nullptr;
    QTimer* timerStatusEcuPorts_ = nullptr;
    QTimer* timerEngineParam_ = nullptr;
    QTimer* timerLogAir_ = nullptr;
    QTimer* timerLogDet_ = nullptr;
    QTimer* timerLogDK_ = nullptr;
    QTimer* timerLogCharts_ = nullptr;
};
