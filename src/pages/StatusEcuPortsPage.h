#pragma once

#include "async/TaskFwd.h"

#include <QByteArray>
#include <QWidget>

class QTreeWidget;
struct PageContext;

// The work-area page "PanelDStatusEcuPorts": the controller's status bits from the engine data
// record, and its ADC channels and port states from the ADC record, polled while shown.
class StatusEcuPortsPage : public QWidget {
    Q_OBJECT
public:
    explicit StatusEcuPortsPage(PageContext& ctx, QWidget* parent = nullptr);

    // One refresh: both records are read on every tick, whatever the first answer was.
    Task<void> TimerStatusEcuPortsTimer();

    // Write the rows from an engine data record / ADC record payload. An empty payload, or a
    // row whose byte lies beyond the payload's end, leaves the row as it is.
    void FillStatus(const QByteArray& engineRecord);
    void FillPorts(const QByteArray& adcRecord);

    QTreeWidget* LvStatus() const { return lvStatus_; }
    QTreeWidget* LvEcuPorts() const { return lvEcuPorts_; }

private:
    Task<void> Poll();
    PageContext& ctx_;
    QTreeWidget* lvStatus_;
    QTreeWidget* lvEcuPorts_;
};
