/*
 * Page helpers: polling takes the link's turn only in a diagnostic session with no query busy;
 * caught errors become warnings.
 */
#include "common/PageContext.h"

#include "link/EventLog.h"
#include "link/KwpTransport.h"
#include "link/LinkState.h"

bool TakeTurnToPoll(PageContext& ctx, LinkTurn& turn) {
    return ctx.state.DiagSessionActive && !ctx.state.QueryBusy && ctx.link.TryTake(turn);
}

void LogCaughtError(IEventLog& log, const QString& what) {
    log.LogEvent(what, QStringLiteral("0"), ekWarning);
}
