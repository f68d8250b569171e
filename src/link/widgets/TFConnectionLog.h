#pragma once

#include "link/protocol/EventLog.h"

#include <QWidget>

class IClock;
class QTreeWidget;

// The session log window: one row per failure, never cleared, kept while hidden.
class TFConnectionLog : public QWidget, public IEventLog {
    Q_OBJECT
public:
    explicit TFConnectionLog(IClock& clock, QWidget* parent = nullptr);

    void LogEvent(const QString& source, const QString& message, int kind) override;

    QTreeWidget* LvDiagLog() const { return list_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormResize();

    IClock& clock_;
    QTreeWidget* list_;
};
