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
    IUserPrompts& prompts_;
    ReplayLink replay_;
    QTabWidget* tabs_;
};
