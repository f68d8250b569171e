#pragma once

#include "async/TaskFwd.h"

#include <QWidget>

class QTreeWidget;
struct PageContext;

// The work-area page "PanelDINFO": the controller's identification strings and its equipment
// and permission bits, read once each time the page is chosen.
class InfoEcuPage : public QWidget {
    Q_OBJECT
public:
    static const QString kErrorText;        // a row whose request failed
    static const QString kEmptyRecordError; // the warning when the engine record is empty

    explicit InfoEcuPage(PageContext& ctx, QWidget* parent = nullptr);

    // Shows the page and, while a session is open, reads all of it: twelve identification
    // requests, then the engine data record for the equipment rows.
    Task<void> ShowInfoPage();

    QTreeWidget* LvIdent() const { return lvIdent_; }
    QTreeWidget* LvComplect() const { return lvComplect_; }

private:
    Task<void> Read();
    Task<bool> ReadIdentification();
    Task<void> ReadEquipment();

    PageContext& ctx_;
    QTreeWidget* lvIdent_;
    QTreeWidget* lvComplect_;
};
