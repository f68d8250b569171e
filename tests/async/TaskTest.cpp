/*
 * Tests a coroutine Task type with two hand-made awaitables: Latch, which the test resumes by
 * calling Open, and Later, which Qt's event loop resumes through a single-shot timer. Sum chains
 * two Twice tasks and records in trace how far it got, so a test can see where a task stopped and
 * that an awaiting task resumes once its child ends.
 */
#include "async/Task.h"
#include "async/RunTask.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Something to wait on that the test releases by hand.
struct Latch {
    std::vector<std::coroutine_handle<>> waiting;
    bool open = false;

    struct Awaiter {
        Latch& latch;
        bool await_ready() const noexcept { return latch.open; }
        void await_suspend(std::coroutine_handle<> h) { latch.waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter Wait() { return Awaiter{*this}; }
    // open is set and the list moved out before any resumption, so a coroutine that waits again
    // while being resumed finds the latch ready and never pushes onto the vector being walked.
    void Open() {
        open = true;
        auto waiting_now = std::move(waiting);
        for (auto h : waiting_now)
            h.resume();
    }
};

// A wait the event loop ends.
struct Later {
    int ms;
    // Never ready, so every co_await suspends and the task can end only in a later event-loop turn
    // that fires the timer.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        QTimer::singleShot(ms, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

Task<int> Twice(Latch& latch, int v) {
    co_await latch.Wait();
    co_return 2 * v;
}

Task<int> Sum(Latch& latch, std::vector<int>& trace) {
    trace.push_back(1);
    const int a = co_await Twice(latch, 3);
    trace.push_back(2);
    const int b = co_await Twice(latch, 4);
    trace.push_back(3);
    co_return a + b;
}

TEST(TaskTest, RunsToTheEndAtOnceWhenNothingHasToWait) {
    Latch latch;
    // With the latch already open no await suspends, so the Task is done the moment Sum returns:
    // the body runs at once, and 2*3 + 2*4 gives 14.
    latch.open = true;
    std::vector<int> trace;
    Task<int> t = Sum(latch, trace);
    ASSERT_TRUE(t.Done());
    EXPECT_EQ(t.Result(), 14);
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
}

TEST(TaskTest, WaitsWhereItMustAndGoesOnWhenWoken) {
    Latch latch;
    std::vector<int> trace;
    Task<int> t = Sum(latch, trace);
    EXPECT_FALSE(t.Done());
    EXPECT_EQ(trace, std::vector<int>{1});
    latch.Open(); // the first wait ends; the second finds the latch open
    ASSERT_TRUE(t.Done());
    EXPECT_EQ(t.Result(), 14);
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
}

TEST(TaskTest, ADroppedTaskRunsOnAndEnds) {
    Latch latch;
    int ended = 0;
    auto job = [](Latch& l, int& done) -> Task<void> {
        co_await l.Wait();
        ++done;
    };
    job(latch, ended); // dropped at once, like a timer's handler
    EXPECT_EQ(ended, 0);
    latch.Open();
    EXPECT_EQ(ended, 1);
}

TEST(TaskTest, AnErrorReachesWhoeverAwaits) {
    Latch latch;
    auto failing = [](Latch& l) -> Task<int> {
        co_await l.Wait();
        throw std::runtime_error("no answer");
    };
    auto caller = [&failing](Latch& l, std::string& caught) -> Task<void> {
        try {
            // The exception thrown by failing after it resumes comes out of this co_await, so the
            // caller's catch gets it and the caller still finishes.
            co_await failing(l);
        } catch (const std::exception& e) {
            caught = e.what();
        }
    };
    std::string caught;
    Task<void> t = caller(latch, caught);
    latch.Open();
    EXPECT_TRUE(t.Done());
    EXPECT_EQ(caught, "no answer");
}

TEST(TaskTest, TheEventLoopRunsATaskToItsEnd) {
    auto later = []() -> Task<int> {
        co_await Later{5};
        co_return 7;
    };
    EXPECT_EQ(Await(later()), 7);
}

} // namespace
