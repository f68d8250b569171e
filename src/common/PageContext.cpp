#include "common/PageContext.h"

#include "link/EventLog.h"

void LogCaughtError(IEventLog& log, const QString& what) {
    log.LogEvent(what, QStringLiteral("0"), ekWarning);
}
