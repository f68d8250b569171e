#include "app/WorkPages.h"

#include "app/PageTimers.h"
#include "app/TSideBar.h"
#include "app/WorkInfoPage.h"
#include "async/Task.h"
#include "charts/ParamSetsPage.h"
#include "common/Clock.h"
#include "dashboard/DashboardPage.h"
#include "link/widgets/LinkTestPage.h"
#include "logs/LogAirPage.h"
#include "logs/LogDKPage.h"
#include "logs/LogDetPage.h"
#include "pages/CheckEnginePage.h"
#include "pages/EngineParamPage.h"
#include "pages/InfoEcuPage.h"
#include "pages/StatusEcuPortsPage.h"

#include <QGridLayout>
#include <QHBoxLayout>

WorkPages::WorkPages(PageContext& ctx, DiagnosticLink& link, IClock& clock, QWidget* row)
    : QObject(row) {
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
    QWidget* panelWork = panelWork_ = new QWidget(row);
    panelWork->setObjectName(QStringLiteral("PanelWork"));
    rowLayout->addWidget(panelSideBar);
    rowLayout->addWidget(panelWork, 1);
    FillSideBar();

    auto* grid = new QGridLayout(panelWork);
    grid->setContentsMargins(0, 0, 0, 0);
    workInfo = new WorkInfoPage(panelWork);
    infoEcu = new InfoEcuPage(ctx, panelWork);
    statusEcuPorts = new StatusEcuPortsPage(ctx, panelWork);
    engineParam = new EngineParamPage(ctx, panelWork);
    checkEngine = new CheckEnginePage(ctx, panelWork);
    linkTest = new LinkTestPage(link, panelWork);
    logAir = new LogAirPage(ctx, panelWork);
    logDet = new LogDetPage(ctx, panelWork);
    logDK = new LogDKPage(ctx, panelWork);
    paramSets = new ParamSetsPage(ctx, panelWork);
    dashboard = new DashboardPage(ctx, panelWork);
    // The dashboard shows the engine page's record: its poll runs while the dashboard is shown.
    engineParam->SetAlsoShown([this] { return dashboard->isVisible(); });
    connect(engineParam, &EngineParamPage::RecordRead, dashboard,
            [this, &clock](const QByteArray& payload) {
                dashboard->Feed(payload, clock.NowUs() / 1000);
            });
    for (QWidget* page : panelWork->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        grid->addWidget(page, 0, 0);
        page->hide();
    }
}

void WorkPages::FillSideBar() {
    TSideBar* sideBar = sideBar_;
    sideBar->AddGroup(
        QStringLiteral("Диагностика"),
        {{QStringLiteral("Информация ECU"), QStringLiteral("Информация ECU"), 10},
         {QStringLiteral("Состояние / АЦП"), QStringLiteral("Состояние / АЦП"), 20},
         {QStringLiteral("Параметры двигателя"), QStringLiteral("Параметры двигателя"), 30},
         {QStringLiteral("Неисправности / Reset"), QStringLiteral("Коды неисправностей"), 40},
         {QStringLiteral("PanelTest"), QStringLiteral("PanelTest"), 60},
         {QStringLiteral("Приборная панель"), QStringLiteral("Приборная панель"), 70}});
    sideBar->AddGroup(
        QStringLiteral("Ведение логов"),
        {{QStringLiteral("Расход воздуха"), QStringLiteral("Расход воздуха"), 100},
         {QStringLiteral("Детонация"), QStringLiteral("Детонация"), 110},
         {QStringLiteral("Регулирование по ДК"), QStringLiteral("Регулирование по ДК"), 120},
         {QStringLiteral("Наборы визуальных пок-й"), QStringLiteral("Наборы визуальных пок-й"),
          130}});
}

void WorkPages::AddTimers(PageTimers& timers) {
    timers.Add(
        "TimerStatusEcuPorts", 1, [this] { statusEcuPorts->TimerStatusEcuPortsTimer(); },
        [this] { return statusEcuPorts->isVisible(); });
    timers.Add(
        "TimerEngineParam", 1, [this] { engineParam->TimerEngineParamTimer(); },
        [this] { return engineParam->Polled(); });
    timers.Add(
        "TimerLogAir", 1, [this] { logAir->TimerLogAirTimer(); },
        [this] { return logAir->isVisible(); });
    timers.Add(
        "TimerLogDet", 1, [this] { logDet->TimerLogDetTimer(); },
        [this] { return logDet->isVisible(); });
    timers.Add(
        "TimerLogDK", 1, [this] { logDK->TimerLogDKTimer(); },
        [this] { return logDK->isVisible(); });
    timers.Add(
        "TimerLogCharts", 100, [this] { paramSets->TimerLogChartsTimer(); },
        [this] { return paramSets->ChartsTabActive(); });
}

void WorkPages::ShowWorkPanel(const QString& name) {
    for (QWidget* page : panelWork_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        page->setVisible(page->objectName() == name);
}

void WorkPages::HideAll() {
    for (QWidget* page : panelWork_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        page->hide();
}

void WorkPages::ShowByTag(int tag) {
    switch (tag) {
    case 10:
        infoEcu->ShowInfoPage();
        break;
    case 20:
        ShowWorkPanel(QStringLiteral("PanelDStatusEcuPorts"));
        break;
    case 30:
        ShowWorkPanel(QStringLiteral("PanelDEngineParam"));
        break;
    case 40:
        checkEngine->ShowCheckEnginePage();
        break;
    case 60:
        ShowWorkPanel(QStringLiteral("PanelDTEST"));
        break;
    case 70:
        dashboard->ShowDashboardPage();
        break;
    case 100:
        logAir->ShowLogAirPage();
        break;
    case 110:
        logDet->ShowLogDetPage();
        break;
    case 120:
        logDK->ShowLogDKPage();
        break;
    case 130:
        paramSets->ShowParamSetsPage();
        break;
    default:
        break;
    }
}
