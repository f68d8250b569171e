#include "app/TMainForm.h"

#include "app/ConnectProgress.h"
#include "app/MainStatusBar.h"
#include "app/PageTimers.h"
#include "app/ReportMenu.h"
#include "app/TAboutForm.h"
#include "app/TSideBar.h"
#include "app/WindowPlacement.h"
#include "app/WorkPages.h"
#include "async/RunTask.h"
#include "async/Task.h"
#include "charts/ParamSetsPage.h"
#include "common/Clock.h"
#include "common/UserPrompts.h"
#include "dashboard/DashboardPage.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/widgets/LinkTestPage.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "logs/LogAirPage.h"
#include "logs/LogDKPage.h"
#include "pagebase/PageContext.h"
#include "recordingmenu/RecordingMenu.h"
#include "recovery/LinkConnection.h"
#include "recovery/LinkSupervisor.h"
#include "workbench/WorkbenchMenu.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include <type_traits>

const QString TMainForm::kTitle =
    QStringLiteral("Kelvo v1.0.1beta - Диагностика контроллеров Январь 5.* , Bosch M1.5.4");

TMainForm::TMainForm(DiagnosticLink& link, LinkConnection& connection, IClock& clock,
                     IUserPrompts& prompts, QWidget* parent)
    : QMainWindow(parent), link_(link), connection_(connection), clock_(clock), prompts_(prompts) {
    setObjectName(QStringLiteral("MainForm"));
    resize(921, 652);
    timerMain_ = new QTimer(this);
    timerMain_->setObjectName(QStringLiteral("TimerMain"));
    timerMain_->setInterval(1000);
    connection_.SetProbeHook([this](bool on) { PauseMainTimer(on); });
    recording_ = new RecordingMenu(link, connection, clock, prompts, this);
    recording_->SetConnect([this] { return dxBarConnectClick(); });
    BuildMenu();
    status_ = new MainStatusBar(statusBar(), this);
    recording_->AddStatusField(statusBar());
    connectProgress_ = new ConnectProgress(statusBar());
    statusBar()->addWidget(connectProgress_);
    connect(connectProgress_, &ConnectProgress::Cancelled, this, &TMainForm::CancelConnect);
    ctx_ = std::make_unique<PageContext>(
        PageContext{link.Transport(), link.Session(), link.State(), link.SessionLog(), prompts_,
                    clock_, *status_, [this](const QString& name) { ShowWorkPanel(name); }});

    setCentralWidget(new QWidget(this));
    pages_ = new WorkPages(*ctx_, link_, clock_, centralWidget());
    sideBar_ = pages_->SideBar();
    panelWork_ = pages_->PanelWork();
    connect(sideBar_, &TSideBar::ItemClicked, this, &TMainForm::dxSideBarItemClick);
    pages_->dashboard->SetEventSink([this](const EventFields& e) { recording_->WriteEvent(e); });
    connect(recording_, &RecordingMenu::SessionAfresh, pages_->logDK, &LogDKPage::StartAfresh);
    link_.SetTrafficHistory(pages_->linkTest);
    pageTimers_ = new PageTimers(link_.Transport(), this);
    pages_->AddTimers(*pageTimers_);

    connect(timerMain_, &QTimer::timeout, this, &TMainForm::TimerMainTimer);
    link_.Transport().SetTurnFreeHandler([this] {
        pageTimers_->Resume();
        if (mainTickPending_)
            TimerMainTimer();
    });
    timerMain_->start();
}

TMainForm::~TMainForm() {
    FormClose();
    link_.Transport().SetTurnFreeHandler({});
    link_.SetTrafficHistory(nullptr);
    connection_.SetProbeHook({});
}

void TMainForm::BuildMenu() {
    auto action = [this](QMenu* menu, const char* name, const QString& text, auto handler) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        if constexpr (!std::is_same_v<decltype(handler), std::nullptr_t>)
            connect(a, &QAction::triggered, this, handler);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    action(file, "dxBarFileBegin", QStringLiteral("В Начало..."), &TMainForm::dxBarFileBeginClick);
    file->addSeparator();
    recording_->AddMenuItems(file);
    auto* workbench = new WorkbenchMenu(prompts_, this);
    workbench->SetReplayLink(
        {[this] { return recording_->ReplayFile(); }, [this] { return recording_->Timeline(); }});
    workbench->AddMenuItems(file);
    (new ReportMenu(
         prompts_,
         {[this] { return recording_->IsRecording() ? recording_->RecordingFile() : QString(); },
          [this] { return recording_->ReplayFile(); }},
         this))
        ->AddMenuItems(file);
    file->addSeparator();
    QAction* exit = action(file, "dxBarFileExit", QStringLiteral("Выход"), nullptr);
    exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* link = menuBar()->addMenu(QStringLiteral("Соединение"));
    aConnect_ = action(link, "dxBarConnect", QStringLiteral("Установить соединение"),
                       &TMainForm::dxBarConnectClick);
    aConnect_->setShortcut(QKeySequence(Qt::Key_F2));
    aDisconnect_ = action(link, "dxBarDisconnect", QStringLiteral("Разорвать соединение"),
                          &TMainForm::dxBarDisconnectClick);
    aDisconnect_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    aDisconnect_->setEnabled(false);
    link->addSeparator();
    action(link, "dxBarConnectionLog", QStringLiteral("Состояние сессии"),
           &TMainForm::dxBarConnectionLogClick);
    aKLineTest_ = action(link, "dxBarKLineTest", QStringLiteral("Проверка подключения адаптера"),
                         &TMainForm::dxBarKLineTestClick);
    link->addSeparator();
    aParams_ = action(link, "dxBarConnectionParam", QStringLiteral("Параметры"),
                      &TMainForm::dxBarConnectionParamClick);

    // "Справка" sits at the right end of the bar.
    auto* right = new QMenuBar(menuBar());
    QMenu* help = right->addMenu(QStringLiteral("Справка"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    action(help, "dxBarHelpContents", QStringLiteral("Содержание"), nullptr)->setEnabled(false);
    help->addSeparator();
    action(help, "dxBarHelpAbout", QStringLiteral("О Программе..."),
           &TMainForm::dxBarHelpAboutClick);
    menuBar()->setCornerWidget(right, Qt::TopRightCorner);
}

void TMainForm::dxSideBarItemClick(int tag) {
    status_->SetLogStatus(QStringLiteral("idle"));
    pages_->ShowByTag(tag);
}

// The tick sees the link as the exchange under way will leave it, as a tick that waited behind
// a blocking exchange did.
void TMainForm::TimerMainTimer() {
    if (link_.Transport().TurnHeld()) {
        mainTickPending_ = true;
        return;
    }
    mainTickPending_ = false;
    MainTick();
}

Task<void> TMainForm::MainTick() {
    co_await connection_.Tick(OtherTimersIdle());
    if (connection_.SessionUp()) {
        aConnect_->setEnabled(false);
        const TCommPortDriver& port = link_.Port();
        if (!recording_->ShowReplayIn(status_->ConnectionField()))
            status_->ConnectionField()->setText(PortLabel(port.PortName()) + QStringLiteral(": ") +
                                                QString::number(port.BaudRateValue()) +
                                                QStringLiteral(" 8,N,1 "));
        status_->ShowSession(link_.State(), clock_.TimeOfDay());
        pageTimers_->Follow();
    } else {
        aConnect_->setEnabled(true);
        status_->ShowDisconnected();
    }
    aKLineTest_->setEnabled(!aDisconnect_->isEnabled());
    // While the link is being recovered, disconnecting is how the user stops it.
    aDisconnect_->setEnabled(!aConnect_->isEnabled() || connection_.Supervisor().Recovering());
    aParams_->setEnabled(aConnect_->isEnabled());
    recording_->Refresh();
}

void TMainForm::showEvent(QShowEvent* event) {
    if (!shown_)
        CentreOnScreen(this);
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainForm::FormShow() {
    setWindowTitle(kTitle);
    link_.State().QueryBusy = false;
    link_.State().DiagSessionActive = false;
    pages_->logAir->AirLogRecording = false;
    link_.ApplySettings(ConnectionSettings());
    pages_->HideAll();
    ShowWorkPanel(QStringLiteral("PanelWorkInfo"));
    // A bad saved value has been shown and replaced by its default; start-up goes on.
    LoadSettingsAtStartUp();
    pages_->logDK->DkCellIndex = 0;
    pages_->paramSets->LoadSetList();
}

void TMainForm::LoadSettingsAtStartUp() {
    QString error;
    if (const auto saved = ConnectionSettingsStore::Load(&error, ConnectionSettings::kElmSpeeds))
        link_.ApplySettings(*saved);
    if (params_) // shown as they are in use, before the dialog is ever opened
        params_->SetValue(link_.Settings());
    if (!error.isEmpty())
        prompts_.Error(error);
}

// The window stays until the session has ended (an exchange under way finishes first); then it
// closes for good.
void TMainForm::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        closedByUser_ = true;
        // An adapter that stalls (a Bluetooth dongle gone quiet) must not keep the window.
        QTimer::singleShot(kCloseLinkMs, Qt::PreciseTimer, this, [this] {
            if (closed_)
                return;
            cutShort_ << QStringLiteral("сеанс с контроллером не закрыт: адаптер не ответил "
                                        "за %1 с")
                             .arg(kCloseLinkMs / 1000);
            FinishClose();
        });
        closeTask_ = std::make_unique<Task<void>>(CloseDown());
    }
    if (!closed_) {
        closeDeferred_ = true;
        event->ignore();
        return;
    }
    event->accept();
    // Closing the main window ends the program. Left to the toolkit, a session log window still
    // open would keep it running, with the session closed and the sets already saved. This
    // closes the other windows too and ends every event loop, a modal box's included.
    QCoreApplication::quit();
}

// Taken down without the window's close (the program ends otherwise): the session is closed
// as far as it can be within the limit, and what must be kept is kept in any case.
void TMainForm::FormClose() {
    if (!closing_) {
        closing_ = true;
        closeTask_ = std::make_unique<Task<void>>(CloseDown());
    }
    RunUntilDone(*closeTask_, 15000);
    SaveOnClose();
}

Task<void> TMainForm::CloseDown() {
    timerMain_->stop();
    co_await connection_.Close();
    FinishClose();
}

void TMainForm::FinishClose() {
    if (closed_)
        return;
    SaveOnClose();
    closed_ = true;
    // Taken down otherwise (the desktop session ends), nobody is there to read it.
    if (!cutShort_.isEmpty() && closedByUser_)
        prompts_.Warning(QStringLiteral("Kelvo закрыт, не дождавшись конца работы:\n") +
                         cutShort_.join(QLatin1Char('\n')));
    if (closeDeferred_)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::SaveOnClose() {
    if (std::exchange(saved_, true))
        return;
    // Each wait has its bound; what one cuts short is told.
    cutShort_ << recording_->FinishForQuit();
    pages_->logAir->FinishRecording();
    pages_->paramSets->SaveSetList();
}

void TMainForm::PauseMainTimer(bool on) {
    if (!on) {
        timerMain_->stop();
        return;
    }
    // Ticks that fell during the connection are not made up for; after close-down the timer
    // stays off.
    mainTickPending_ = false;
    if (!closing_)
        timerMain_->start();
}

Task<void> TMainForm::dxBarConnectClick() {
    const LinkConnection::Outcome outcome = co_await connection_.Connect([this] {
        aConnect_->setEnabled(false);
        connectProgress_->Start();
    });
    if (outcome == LinkConnection::Outcome::Busy)
        co_return;
    connectProgress_->Stop();
    if (outcome == LinkConnection::Outcome::Cancelled)
        aConnect_->setEnabled(true);
    else if (outcome == LinkConnection::Outcome::Failed)
        prompts_.Error(connection_.ConnectFailureText());
}

Task<void> TMainForm::dxBarDisconnectClick() {
    co_await connection_.Disconnect();
}

Task<void> TMainForm::dxBarKLineTestClick() {
    const LinkConnection::AdapterCheckResult result = co_await connection_.AdapterCheck();
    if (result.found == 1)
        prompts_.Information(result.message);
    else if (result.found == 0)
        prompts_.Error(result.message);
}

void TMainForm::dxBarConnectionParamClick() {
    if (!params_)
        return;
    params_->SetValue(link_.Settings());
    // Both corners are the windows' outer ones, title bar and border included.
    params_->move(frameGeometry().topLeft() + QPoint(10, 10));
    params_->exec();
}

void TMainForm::dxBarConnectionLogClick() {
    if (!log_)
        return;
    log_->show();
    log_->raise();
    log_->activateWindow();
}

void TMainForm::dxBarHelpAboutClick() {
    if (!about_)
        return;
    about_->move(geometry().center() - about_->rect().center());
    about_->exec();
}
