#include "pagebase/PageContext.h"

#include "link/protocol/EventLog.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"

bool TakeTurnToPoll(PageContext& ctx, LinkTurn& turn) {
    return ctx.state.DiagSessionActive && !ctx.state.QueryBusy && ctx.link.TryTake(turn);
}

void LogCaughtError(IEventLog& log, const QString& what) {
    log.LogEvent(what, QStringLiteral("0"), ekWarning);
}
