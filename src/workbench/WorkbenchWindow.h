#pragma once

#include "workbench/ReplayLink.h"

#include <QMainWindow>

class DriveTab;
class IUserPrompts;
class QTabWidget;

// "Анализ записи": one tab per open drive (session recordings and air-flow logs), with the
// menu to open another, compare, export the picture and the visible range's rows.
class WorkbenchWindow : public QMainWindow {
    Q_OBJECT
public:
    static const QString kTitle;
    static const QString kOpenFilter;
    static const QString kPictureFilter;
    static const QString kCsvFilter;

    explicit WorkbenchWindow(IUserPrompts& prompts, QWidget* parent = nullptr);

    // Opens the drive in a tab of its own: an error box when it is not one, one warning box
    // when lines were skipped. The tab, or null.
    DriveTab* Open(const QString& path);
    // The same read on a thread of its own, the window going on meanwhile: the tab is there at
    // once and shows how far the reading is; a file refused or given up takes its tab away.
    DriveTab* Load(const QString& path);
    void SetReplayLink(const ReplayLink& source);

    QTabWidget* Tabs() const { return tabs_; }
    DriveTab* CurrentTab() const;

    void OpenClick();
    void CompareClick();
    void ExportPictureClick();
    void ExportCsvClick();
    void ExportTableClick();
    void ExportCellsClick();
    void CloseTabClick();

private:
    DriveTab* NewTab();

    IUserPrompts& prompts_;
    ReplayLink replay_;
    QTabWidget* tabs_;
};
