#pragma once

#include "async/Task.h"
#include "pagebase/PageContext.h"

// Awaits the work of a page handler that talks to the controller; an error thrown inside ends
// the work and is logged as a caught error, as RunCaught does for work that does not wait.
inline Task<void> RunCaughtAsync(IEventLog& log, Task<void> work) {
    try {
        co_await work;
    } catch (const std::exception& e) {
        LogCaughtError(log, QString::fromLocal8Bit(e.what()));
    }
}
