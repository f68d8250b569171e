#pragma once

#include "link/protocol/EventLog.h"

#include <QSet>
#include <QString>

// Passes session-log rows on; while a run is on (a connection procedure retrying for ten
// seconds), a row identical to one already passed in it is dropped, so a controller that
// refuses the same way forty times is one row, not forty.
class RowsOnce : public IEventLog {
public:
    explicit RowsOnce(IEventLog& target) : target_(target) {}

    void LogEvent(const QString& source, const QString& message, int kind) override {
        if (on_) {
            const QString row = QString::number(kind) + source + QLatin1Char('\n') + message;
            if (seen_.contains(row))
                return;
            seen_.insert(row);
        }
        target_.LogEvent(source, message, kind);
    }
    void Begin() {
        on_ = true;
        seen_.clear();
    }
    void End() {
        on_ = false;
        seen_.clear();
    }

private:
    IEventLog& target_;
    bool on_ = false;
    QSet<QString> seen_;
};
