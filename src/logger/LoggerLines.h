#pragma once

#include "link/protocol/EventLog.h"

#include <QString>
#include <functional>

class IClock;

// What kelvo-logger tells whoever reads its standard error (a terminal, the system journal):
// the session log's rows and its own notes, one line each, starting with the time of day.
class LoggerLines : public IEventLog {
public:
    using Out = std::function<void(const QString& line)>;

    LoggerLines(IClock& clock, Out out) : clock_(clock), out_(std::move(out)) {}

    // "12:00:01 ошибка Controller: Контроллер не ответил...; Kelvo восстановит сессию сам..."
    void LogEvent(const QString& source, const QString& message, int kind) override;
    // "12:00:01 text"
    void Note(const QString& text);

private:
    IClock& clock_;
    Out out_;
};
