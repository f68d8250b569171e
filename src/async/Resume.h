#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <utility>

// The owner of waits: posted resumes check that it is still there before they run, so a
// coroutine is never resumed into objects destroyed while it waited.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    std::weak_ptr<const int> Token() const { return alive_; }

private:
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// Runs `work` from the event loop, after whatever called this has returned, unless the owner
// behind `alive` has gone by then.
//
// A wait may end inside a signal of the very object whose continuation closes or replaces it
// (a port's notification whose reader then closes the port): continuing there would return
// into a destroyed object. Going through the event loop first makes that impossible.
template <class Work> void PostToEventLoop(std::weak_ptr<const int> alive, Work work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive = std::move(alive), work = std::move(work)]() mutable {
            if (!alive.expired())
                work();
        },
        Qt::QueuedConnection);
}

inline void ResumeFromEventLoop(std::weak_ptr<const int> alive, std::coroutine_handle<> h) {
    PostToEventLoop(std::move(alive), [h] { h.resume(); });
}
