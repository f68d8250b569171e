#pragma once

#include "link/protocol/EventLog.h"

#include <QStringList>
#include <utility>

// The way to the session log: rows pass straight on, or are held back while a quiet attempt
// runs (a reconnection try whose every failed step would otherwise add its own rows).
class EventLogGate : public IEventLog {
public:
    void SetTarget(IEventLog* target) { target_ = target; }

    void LogEvent(const QString& source, const QString& message, int kind) override {
        if (holding_) {
            if (kind == ekError || kind == ekWarning)
                held_ << source + QStringLiteral(": ") + message;
        } else if (target_) {
            target_->LogEvent(source, message, kind);
        }
    }

    void Hold() {
        holding_ = true;
        held_.clear();
    }
    // Lets rows through again and hands over what was held, as "source: message".
    QStringList Release() {
        holding_ = false;
        return std::exchange(held_, {});
    }

private:
    IEventLog* target_ = nullptr;
    bool holding_ = false;
    QStringList held_;
};
