#include "app/TMainForm.h"

#include "app/ConnectProgress.h"
#include "app/PortLines.h"
#include "app/RecordingMenu.h"
#include "app/ReportMenu.h"
#include "app/TAboutForm.h"
#include "app/TSideBar.h"
#include "app/WorkInfoPage.h"
#include "async/RunTask.h"
#include "async/Task.h"
#include "charts/ParamSetsPage.h"
#include "common/Clock.h"
#include "common/TimeText.h"
#include "common/UserPrompts.h"
#include "dashboard/DashboardPage.h"
#include "elm327/Elm327Protocol.h"
#include "link/protocol/EventLog.h"
#include "link/widgets/LinkTestPage.h"
#include "link/widgets/TCParams.h"
#include "link/widgets/TFConnectionLog.h"
#include "logs/LogAirPage.h"
#include "logs/LogDKPage.h"
#include "logs/LogDetPage.h"
#include "pages/CheckEnginePage.h"
#include "pages/EngineParamPage.h"
#include "pages/InfoEcuPage.h"
#include "pages/StatusEcuPortsPage.h"
#include "recovery/LinkSupervisor.h"
#include "workbench/WorkbenchMenu.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <type_traits>

const QString TMainForm::kTitle =
    QStringLiteral("Kelvo v1.0.1beta - Диагностика контроллеров Январь 5.* , Bosch M1.5.4");

TMainForm::TMainForm(IClock& clock, IUserPrompts& prompts, PortBackendFactory lines,
                     QWidget* parent)
    : QMainWindow(parent), clock_(clock), prompts_(prompts), port_(lines),
      link_(port_, clock_, state_, linkLog_, *this), session_(link_),
      elm_(std::make_unique<Elm327Protocol>(link_)) {
    linkLog_.SetTarget(&logGate_);
    setObjectName(QStringLiteral("MainForm"));
    resize(921, 652);
    ctx_ = std::make_unique<PageContext>(
        PageContext{link_, session_, state_, logGate_, prompts_, clock_, *this,
                    [this](const QString& name) { ShowWorkPanel(name); }});

    supervisor_ = std::make_unique<LinkSupervisor>(link_, session_, linkLog_, logGate_);
    supervisor_->SetProbeHook([this](bool on) { PauseMainTimer(on); });
    recording_ = std::make_unique<RecordingMenu>(*this, clock_, prompts_);
    port_.SetBackendFactory(recording_->Lines(std::move(lines)));
    timerMain_ = MakeTimer("TimerMain", 1000);
    timerStatusEcuPorts_ = MakeTimer("TimerStatusEcuPorts", 1);
    timerEngineParam_ = MakeTimer("TimerEngineParam", 1);
    timerLogAir_ = MakeTimer("TimerLogAir", 1);
    timerLogDet_ = MakeTimer("TimerLogDet", 1);
    timerLogDK_ = MakeTimer("TimerLogDK", 1);
    timerLogCharts_ = MakeTimer("TimerLogCharts", 100);

    BuildMenu();
    BuildStatusBar();

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* panelSideBar = new QWidget(row);
    panelSideBar->setObjectName(QStringLiteral("PanelSideBar"));
    panelSideBar->setFixedWidth(177);
    auto* sideLayout = new QHBoxLayout(panelSideBar);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideBar_ = new TSideBar(panelSideBar);
    sideLayout->addWidget(sideBar_);
    panelWork_ = new QWidget(row);
    panelWork_->setObjectName(QStringLiteral("PanelWork"));
    rowLayout->addWidget(panelSideBar);
    rowLayout->addWidget(panelWork_, 1);
    setCentralWidget(row);

    BuildSideBar();
    BuildPages();

    connect(timerMain_, &QTimer::timeout, this, &TMainForm::TimerMainTimer);
    // A polling timer that fires while the link is held rests until the link is free, then
    // fires at once: as a tick waited behind a blocking exchange, without waking the window a
    // thousand times a second meanwhile.
    auto poll = [this](QTimer* timer, auto* page, auto handler) {
        connect(timer, &QTimer::timeout, page, [this, timer, page, handler] {
            if (link_.TurnHeld()) {
                timer->stop();
                restingTimers_.push_back(timer);
                return;
            }
            (page->*handler)();
        });
    };
    poll(timerStatusEcuPorts_, statusEcuPorts_, &StatusEcuPortsPage::TimerStatusEcuPortsTimer);
    poll(timerEngineParam_, engineParam_, &EngineParamPage::TimerEngineParamTimer);
    poll(timerLogAir_, logAir_, &LogAirPage::TimerLogAirTimer);
    poll(timerLogDet_, logDet_, &LogDetPage::TimerLogDetTimer);
    poll(timerLogDK_, logDK_, &LogDKPage::TimerLogDKTimer);
    poll(timerLogCharts_, paramSets_, &ParamSetsPage::TimerLogChartsTimer);
    link_.SetTurnFreeHandler([this] {
        for (QTimer* t : std::exchange(restingTimers_, {}))
            t->start();
        if (mainTickPending_)
            TimerMainTimer();
    });
    timerMain_->start();
}

TMainForm::~TMainForm() {
    FormClose();
}

void TMainForm::Attach(TAboutForm* about, TCParams* params, TFConnectionLog* log) {
    about_ = about;
    params_ = params;
    log_ = log;
    logGate_.SetTarget(log);
    link_.SetIntervalSource([params] { return params->QueryInterval(); });
    session_.SetSpeedTextSource([params] { return params->SpeedText(); });
    // An ELM327 is talked to at its own serial speed.
    params->SetAdapterHook([this](bool elm327, int elmSpeed) {
        const bool elm = LineIsElm327(port_.PortName(), elm327);
        link_.SetAdapter(elm ? elm_.get() : nullptr);
        if (elm)
            port_.SetBaudRateValue(elmSpeed);
    });
}

QTimer* TMainForm::MakeTimer(const char* name, int intervalMs) {
    auto* t = new QTimer(this);
    t->setObjectName(QLatin1String(name));
    t->setInterval(intervalMs);
    return t;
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

void TMainForm::BuildStatusBar() {
    auto field = [this](const char* name, const QString& text, int width, bool etched) {
        auto* l = new QLabel(text, statusBar());
        l->setObjectName(QLatin1String(name));
        if (width > 0)
            l->setFixedWidth(width);
        if (etched)
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return l;
    };
    // "LOG:" and "Нормы:" each start a group, marked by a line before them.
    auto groupStart = [this](const char* name) {
        auto* line = new QFrame(statusBar());
        line->setObjectName(QLatin1String(name));
        line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
        return line;
    };
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    static1_ = field("dxBarStatic1", QString(), 177, true);
    auto* static3 = field("dxBarStatic3", QStringLiteral("LOG:"), 0, false);
    logStatus_ = field("dxBarLogStatus", QStringLiteral("idle"), 100, true);
    auto* static5 = field("dxBarStatic5", QStringLiteral("FILE:"), 0, false);
    static2_ = field("dxBarStatic2", QString(), 0, true);
    auto* static4 = field("dxBarStatic4", QStringLiteral("Online:"), 0, false);
    static6_ = field("dxBarStatic6", QString(), 60, true);
    static6_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* static7 = field("dxBarStatic7", QStringLiteral("Нормы:"), 0, false);
    static8_ = field("dxBarStatic8", QString(), 60, true);
    bar->addWidget(static1_);
    bar->addWidget(groupStart("dxBarGroupLog"));
    bar->addWidget(static3);
    bar->addWidget(logStatus_);
    bar->addWidget(static5);
    bar->addWidget(static2_, 1);
    recording_->AddStatusField(bar);
    connectProgress_ = new ConnectProgress(bar);
    bar->addWidget(connectProgress_);
    connect(connectProgress_, &ConnectProgress::Cancelled, this, &TMainForm::CancelConnect);
    bar->addPermanentWidget(static4);
    bar->addPermanentWidget(static6_);
    bar->addPermanentWidget(groupStart("dxBarGroupNorms"));
    bar->addPermanentWidget(static7);
    bar->addPermanentWidget(static8_);
}

void TMainForm::BuildSideBar() {
    sideBar_->AddGroup(
        QStringLiteral("Диагностика"),
        {{QStringLiteral("Информация ECU"), QStringLiteral("Информация ECU"), 10},
         {QStringLiteral("Состояние / АЦП"), QStringLiteral("Состояние / АЦП"), 20},
         {QStringLiteral("Параметры двигателя"), QStringLiteral("Параметры двигателя"), 30},
         {QStringLiteral("Неисправности / Reset"), QStringLiteral("Коды неисправностей"), 40},
         {QStringLiteral("PanelTest"), QStringLiteral("PanelTest"), 60},
         {QStringLiteral("Приборная панель"), QStringLiteral("Приборная панель"), 70}});
    sideBar_->AddGroup(
        QStringLiteral("Ведение логов"),
        {{QStringLiteral("Расход воздуха"), QStringLiteral("Расход воздуха"), 100},
         {QStringLiteral("Детонация"), QStringLiteral("Детонация"), 110},
         {QStringLiteral("Регулирование по ДК"), QStringLiteral("Регулирование по ДК"), 120},
         {QStringLiteral("Наборы визуальных пок-й"), QStringLiteral("Наборы визуальных пок-й"),
          130}});
    connect(sideBar_, &TSideBar::ItemClicked, this, &TMainForm::dxSideBarItemClick);
}

void TMainForm::BuildPages() {
    auto* grid = new QGridLayout(panelWork_);
    grid->setContentsMargins(0, 0, 0, 0);
    workInfo_ = new WorkInfoPage(panelWork_);
    infoEcu_ = new InfoEcuPage(*ctx_, panelWork_);
    statusEcuPorts_ = new StatusEcuPortsPage(*ctx_, panelWork_);
    engineParam_ = new EngineParamPage(*ctx_, panelWork_);
    checkEngine_ = new CheckEnginePage(*ctx_, panelWork_);
    linkTest_ = new LinkTestPage(*ctx_, panelWork_);
    logAir_ = new LogAirPage(*ctx_, panelWork_);
    logDet_ = new LogDetPage(*ctx_, panelWork_);
    logDK_ = new LogDKPage(*ctx_, panelWork_);
    paramSets_ = new ParamSetsPage(*ctx_, panelWork_);
    dashboard_ = new DashboardPage(*ctx_, panelWork_);
    // The dashboard shows the engine page's record: its poll runs while the dashboard is shown.
    engineParam_->SetAlsoShown([this] { return dashboard_->isVisible(); });
    connect(
        engineParam_, &EngineParamPage::RecordRead, dashboard_,
        [this](const QByteArray& payload) { dashboard_->Feed(payload, clock_.NowUs() / 1000); });
    dashboard_->SetEventSink([this](const EventFields& e) { recording_->WriteEvent(e); });
    for (QWidget* page : panelWork_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        grid->addWidget(page, 0, 0);
        page->hide();
    }
}

void TMainForm::ShowWorkPanel(const QString& name) {
    for (QWidget* page : panelWork_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        page->setVisible(page->objectName() == name);
}

void TMainForm::dxSideBarItemClick(int tag) {
    logStatus_->setText(QStringLiteral("idle"));
    switch (tag) {
    case 10:
        infoEcu_->ShowInfoPage();
        break;
    case 20:
        ShowWorkPanel(QStringLiteral("PanelDStatusEcuPorts"));
        break;
    case 30:
        ShowWorkPanel(QStringLiteral("PanelDEngineParam"));
        break;
    case 40:
        checkEngine_->ShowCheckEnginePage();
        break;
    case 60:
        ShowWorkPanel(QStringLiteral("PanelDTEST"));
        break;
    case 70:
        dashboard_->ShowDashboardPage();
        break;
    case 100:
        logAir_->ShowLogAirPage();
        break;
    case 110:
        logDet_->ShowLogDetPage();
        break;
    case 120:
        logDK_->ShowLogDKPage();
        break;
    case 130:
        paramSets_->ShowParamSetsPage();
        break;
    default:
        break;
    }
}

bool TMainForm::OtherTimersIdle() const {
    for (const QTimer* t : findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (t->objectName() != QLatin1String("TimerMain") && t->isActive())
            return false;
    return true;
}

// The tick sees the link as the exchange under way will leave it, as a tick that waited behind
// a blocking exchange did.
void TMainForm::TimerMainTimer() {
    if (link_.TurnHeld()) {
        mainTickPending_ = true;
        return;
    }
    mainTickPending_ = false;
    MainTick();
}

Task<void> TMainForm::MainTick() {
    supervisor_->Tick();
    if (port_.Connected() && state_.DiagSessionActive) {
        state_.OtherTimersIdle = OtherTimersIdle();
        LinkTurn turn;
        if (!state_.QueryBusy && state_.OtherTimersIdle && link_.TryTake(turn))
            co_await session_.TesterPresent();
        turn.Release();
        aConnect_->setEnabled(false);
        if (!recording_->ShowReplayIn(static1_))
            static1_->setText(PortLabel(port_.PortName()) + QStringLiteral(": ") +
                              QString::number(port_.BaudRateValue()) + QStringLiteral(" 8,N,1 "));
        static8_->setText(state_.IsRussia83 ? QStringLiteral("Россия-83")
                                            : QStringLiteral("Евро-II"));
        // A start time never set (the link brought up from the test page) counts as 0, so
        // the field shows the time of day. Across midnight the time of day wraps; the elapsed
        // time must not go negative.
        const QTime start =
            state_.ConnectStartTime.isValid() ? state_.ConnectStartTime : QTime(0, 0);
        int elapsed = start.msecsTo(clock_.TimeOfDay());
        if (elapsed < 0)
            elapsed += 24 * 3600 * 1000;
        static6_->setText(LongTimeText(QTime(0, 0).addMSecs(elapsed)));
        auto follow = [](QTimer* t, bool on) {
            if (on && !t->isActive())
                t->start();
            else if (!on && t->isActive())
                t->stop();
        };
        follow(timerStatusEcuPorts_, statusEcuPorts_->isVisible());
        follow(timerEngineParam_, engineParam_->Polled());
        follow(timerLogAir_, logAir_->isVisible());
        follow(timerLogDet_, logDet_->isVisible());
        follow(timerLogDK_, logDK_->isVisible());
        follow(timerLogCharts_, paramSets_->ChartsTabActive());
    } else {
        aConnect_->setEnabled(true);
        static1_->setText(QStringLiteral("Disconnected"));
        static1_->setToolTip(QString());
        static8_->clear();
    }
    aKLineTest_->setEnabled(!aDisconnect_->isEnabled());
    // While the link is being recovered, disconnecting is how the user stops it.
    aDisconnect_->setEnabled(!aConnect_->isEnabled() || supervisor_->Recovering());
    aParams_->setEnabled(aConnect_->isEnabled());
    recording_->Refresh();
}

void TMainForm::showEvent(QShowEvent* event) {
    if (!shown_)
        CentreOnScreen();
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// The window, frame included as far as it is known yet, in the middle of its screen; on a
// screen too small for it, its top left corner stays on the screen.
void TMainForm::CentreOnScreen() {
    const QRect area = screen()->geometry();
    const QSize outer = frameGeometry().size();
    const QPoint corner(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                        area.top() + std::max(0, (area.height() - outer.height()) / 2));
    move(corner);
}

void TMainForm::FormShow() {
    setWindowTitle(kTitle);
    state_.QueryBusy = false;
    state_.DiagSessionActive = false;
    logAir_->AirLogRecording = false;
    if (params_) {
        params_->SetDefaultClick();
        params_->ButtonOkClick();
    }
    for (QWidget* page : panelWork_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        page->hide();
    ShowWorkPanel(QStringLiteral("PanelWorkInfo"));
    // A bad saved value has been shown and replaced by its default; start-up goes on.
    if (params_)
        params_->LoadAtStartUp();
    logDK_->DkCellIndex = 0;
    paramSets_->LoadSetList();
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
    supervisor_->Stop();
    CancelConnect();
    // Commands still waiting for the link are dropped; the exchange under way ends first.
    link_.Close();
    LinkTurn turn = co_await link_.Take(/*evenWhenClosing=*/true);
    if (turn)
        co_await session_.Disconnect();
    turn.Release();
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
    logAir_->FinishRecording();
    paramSets_->SaveSetList();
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

void TMainForm::dxBarFileBeginClick() {
    ShowWorkPanel(QStringLiteral("PanelWorkInfo"));
}

Task<void> TMainForm::dxBarConnectClick() {
    supervisor_->Stop();
    if (session_.Connecting())
        co_return;
    connectCancelled_ = false;
    aConnect_->setEnabled(false);
    connectProgress_->Start();
    LinkTurn turn = co_await link_.Take();
    std::function<void()> applyDialog = [this] {
        if (params_)
            params_->ButtonOkClick();
    };
    std::function<void(bool)> pauseMainTimer = [this](bool on) { PauseMainTimer(on); };
    bool ok = false;
    if (turn && !connectCancelled_)
        ok = co_await session_.Connect(std::move(applyDialog), std::move(pauseMainTimer));
    connectProgress_->Stop();
    // Watching starts with the session up, before anyone else gets the link.
    if (ok) {
        link_.NotifyEvent({LinkEvent::Kind::Connected});
        supervisor_->SessionStarted();
    }
    // The box below waits for the user; the link does not wait with it.
    turn.Release();
    if (ok)
        co_return;
    if (closing_ || connectCancelled_ || session_.ConnectCancelled()) {
        aConnect_->setEnabled(true);
        co_return;
    }
    prompts_.Error(WithPortReason(
        QStringLiteral("Ошибка установки связи с контроллером. Проверьте адаптер, его подключение "
                       "и отсутствие программ, работающих с портом ") +
        port_.PortName() + QLatin1Char('.')));
}

QString TMainForm::WithPortReason(const QString& text) const {
    const PortFailure failure = port_.Failure();
    return failure.IsFailure() ? text + QLatin1Char('\n') + PortFailureText(failure) : text;
}

void TMainForm::CancelConnect() {
    connectCancelled_ = true;
    session_.CancelConnect();
}

Task<void> TMainForm::dxBarDisconnectClick() {
    supervisor_->Stop();
    LinkTurn turn = co_await link_.Take();
    if (turn)
        co_await session_.Disconnect();
}

Task<void> TMainForm::dxBarKLineTestClick() {
    LinkTurn turn = co_await link_.Take();
    if (!turn)
        co_return;
    const int found = co_await session_.AdapterCheck();
    turn.Release();
    // An adapter that names itself (an ELM327) says so, or why it did not answer, below; a
    // port that did not open says why itself.
    const QString detail = link_.Adapter() ? link_.Adapter()->CheckDetail() : QString();
    const QString below = detail.isEmpty() ? QString() : QLatin1Char('\n') + detail;
    const QString failed = QStringLiteral("Ошибка при обнаружении адаптера.");
    if (found == 1)
        prompts_.Information(QStringLiteral("Адаптер обнаружен.") + below);
    else if (found == 0)
        prompts_.Error(port_.Failure().IsFailure() || below.isEmpty() ? WithPortReason(failed)
                                                                      : failed + below);
}

void TMainForm::dxBarConnectionParamClick() {
    if (!params_)
        return;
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

void TMainForm::SetLogStatus(const QString& text) {
    logStatus_->setText(text);
}
void TMainForm::SetFileField(const QString& text) {
    static2_->setText(text);
}

void TMainForm::AddTransmit(const QString& line) {
    linkTest_->AddTransmit(line);
}
void TMainForm::AddReceive(const QString& line) {
    linkTest_->AddReceive(line);
}
void TMainForm::AddError(const QString& line) {
    linkTest_->AddError(line);
}
