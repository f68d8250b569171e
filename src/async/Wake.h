#pragma once

#include <coroutine>
#include <functional>

// Awaits an operation that reports through a callback. `start(wake)` begins it and returns
// true when it is over already (wake is then never called); otherwise it calls wake() once,
// later, from the event loop.
class Wake {
public:
    using Start = std::function<bool(std::function<void()> wake)>;

    explicit Wake(Start start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
        return !start_([h] { h.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Start start_;
};
