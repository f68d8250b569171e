#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// A coroutine of the window's thread that starts at once and runs as far as it can. When
// nothing it awaits has to wait (a manual clock, a line whose bytes are there), it has finished
// before the call returns; otherwise it is resumed later from the event loop.
//
// A Task may be awaited once, or dropped: a dropped task runs on by itself and frees itself
// when it ends (a timer's handler started and forgotten). An error thrown out of a task is
// handed to whoever awaits it; a dropped task's error is lost, so handlers catch their own.
//
// GCC 12 destroys a lambda or std::function made inside a co_await expression twice, and
// mishandles co_await inside ||, && and ?:. In coroutines, name such objects first and keep
// each co_await a statement or an initialiser of its own.
template <class T> class Task;

namespace async_detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool dropped = false;

    std::suspend_never initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
            PromiseBase& p = self.promise();
            if (p.continuation)
                return p.continuation;
            if (p.dropped)
                self.destroy();
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
};

} // namespace async_detail

template <class T> class Task {
public:
    using promise_type = async_detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Release();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Release(); }

    bool Done() const { return !handle_ || handle_.done(); }

    bool await_ready() const noexcept { return Done(); }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
    }
    T await_resume() {
        if (handle_.promise().error)
            std::rethrow_exception(handle_.promise().error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*handle_.promise().value);
    }
    // The outcome of a task that has finished.
    T Result() { return await_resume(); }

private:
    void Release() {
        if (!handle_)
            return;
        if (handle_.done())
            handle_.destroy();
        else
            handle_.promise().dropped = true;
        handle_ = {};
    }

    Handle handle_;
};

namespace async_detail {
template <class T> Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace async_detail
