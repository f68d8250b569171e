#pragma once

#include "link/protocol/EventLog.h"
#include "link/protocol/TrafficHistory.h"

#include <QStringList>

// Collects session-log rows as "kind source: message" and the three traffic histories.
class RecordingLog : public IEventLog, public ITrafficHistory {
public:
    void LogEvent(const QString& source, const QString& message, int kind) override {
        if (kind == ekError)
            rows << QStringLiteral("E ") + source + QStringLiteral(": ") + message;
        else if (kind == ekWarning)
            rows << QStringLiteral("W ") + source + QStringLiteral(": ") + message;
    }
    void AddTransmit(const QString& line) override { tx << line; }
    void AddReceive(const QString& line) override { rx << line; }
    void AddError(const QString& line) override { err << line; }

    void Clear() {
        rows.clear();
        tx.clear();
        rx.clear();
        err.clear();
    }

    QStringList rows, tx, rx, err;
};
