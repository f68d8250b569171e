#pragma once

#include <QObject>

class CheckEnginePage;
class DashboardPage;
class DiagnosticLink;
class EngineParamPage;
class IClock;
class InfoEcuPage;
class LinkTestPage;
class LogAirPage;
class LogDKPage;
class LogDetPage;
class PageTimers;
class ParamSetsPage;
class QWidget;
class StatusEcuPortsPage;
class TSideBar;
class WorkInfoPage;
struct PageContext;

// The work area's pages, one shown at a time, and the side bar that chooses them.
class WorkPages : public QObject {
    Q_OBJECT
public:
    // Fills row with the side bar's panel and the work panel.
    WorkPages(PageContext& ctx, DiagnosticLink& link, IClock& clock, QWidget* row);

    TSideBar* SideBar() const { return sideBar_; }
    QWidget* PanelWork() const { return panelWork_; }

    // The pages' polling timers, each running while its page wants polling.
    void AddTimers(PageTimers& timers);
    // Shows the page of that name and hides the others.
    void ShowWorkPanel(const QString& name);
    // What a side-bar item's tag opens.
    void ShowByTag(int tag);
    void HideAll();

    WorkInfoPage* workInfo = nullptr;
    InfoEcuPage* infoEcu = nullptr;
    StatusEcuPortsPage* statusEcuPorts = nullptr;
    EngineParamPage* engineParam = nullptr;
    CheckEnginePage* checkEngine = nullptr;
    LinkTestPage* linkTest = nullptr;
    LogAirPage* logAir = nullptr;
    LogDetPage* logDet = nullptr;
    LogDKPage* logDK = nullptr;
    ParamSetsPage* paramSets = nullptr;
    DashboardPage* dashboard = nullptr;

private:
    void FillSideBar();

    TSideBar* sideBar_ = nullptr;
    QWidget* panelWork_ = nullptr;
};
