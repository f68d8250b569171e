#pragma once

#include <QString>

enum EventKind { ekError = 0, ekWarning = 1 };

// Where every failure of the link and every error caught in a page handler is reported.
class IEventLog {
public:
    virtual ~IEventLog() = default;
    virtual void LogEvent(const QString& source, const QString& message, int kind) = 0;
};
