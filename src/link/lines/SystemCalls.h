#pragma once

// The serial lines' blocking system calls, taken up again when a signal interrupts them (the
// program's own timers, a debugger, a terminal resized): an interrupted call is not a failure.
// Unix only.

#include <cerrno>
#include <chrono>

#include <poll.h>

namespace SystemCalls {

// Calls `call` until it ends for another reason than a signal; its result as it gave it.
template <class Call> auto Retry(Call call) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

// poll(2) for the whole of `timeoutMs` however often a signal comes, counting the time already
// waited against it.
inline int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int left = timeoutMs;
    for (;;) {
        const int ready = ::poll(fds, count, left);
        if (!(ready == -1 && errno == EINTR))
            return ready;
        if (timeoutMs < 0)
            continue;
        const auto rest =
            std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        left = rest > 0 ? int(rest) : 0;
    }
}

} // namespace SystemCalls
