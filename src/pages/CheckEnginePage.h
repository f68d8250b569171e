#pragma once

#include "async/TaskFwd.h"

#include <QIcon>
#include <QList>
#include <QWidget>

class QAction;
class QTreeWidget;
struct PageContext;

// The work-area page "PanelDCheckEngine": the stored trouble codes with their descriptions,
// then the errors the controller flags right now; clearing the codes and restarting the
// controller from its toolbar. Read once each time the page is chosen.
class CheckEnginePage : public QWidget {
    Q_OBJECT
public:
    static const QString kNoCodes;

    explicit CheckEnginePage(PageContext& ctx, QWidget* parent = nullptr);

    // Shows the page and, while a session is open, lists the stored codes and current errors.
    Task<void> ShowCheckEnginePage();
    // Clears the stored codes, then reads the page anew.
    Task<void> aClearErrorsExecute();
    // Restarts the controller and opens a new session on it; the list stays as it is.
    Task<void> aEcuResetExecute();
    // The only column takes the list's full width.
    void LvCheckEngineResize();

    QTreeWidget* LvCheckEngine() const { return lvCheckEngine_; }
    QAction* ClearErrorsAction() const { return aClearErrors_; }
    QAction* EcuResetAction() const { return aEcuReset_; }
    // The header images: 0 for the stored codes, 1 for the current errors.
    const QList<QIcon>& ImageListPanels() const { return imageListPanels_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // These run exchanges: the link's turn is held.
    Task<void> ListIfShown();
    Task<void> ListCodes();
    Task<void> ClearCodes();
    Task<void> ResetController();
    void AddRow(const QString& caption, int image = -1);

    PageContext& ctx_;
    QList<QIcon> imageListPanels_;
    QAction* aClearErrors_;
    QAction* aEcuReset_;
    QTreeWidget* lvCheckEngine_;
};
