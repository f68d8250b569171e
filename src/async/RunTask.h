#pragma once

#include "async/Task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `done` says so or the time-out passes (-1: none); true when done.
// The loop sleeps between events (a timer wakes it now and then to look at the time): with a
// time limit, QCoreApplication::processEvents would spin instead.
template <class Done> bool RunEventsUntil(Done done, int timeoutMs = -1) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (timeoutMs >= 0 && t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop until the task has finished, at most timeoutMs (-1: no limit); true when
// it has. For code that must have an answer before it goes on: a benchmark's loop, a test, the
// last disconnect when the program is taken down.
template <class T> bool RunUntilDone(const Task<T>& task, int timeoutMs = -1) {
    return RunEventsUntil([&task] { return task.Done(); }, timeoutMs);
}

// The outcome of a task, running the event loop as long as it needs.
template <class T> T Await(Task<T>&& task) {
    RunUntilDone(task);
    return task.Result();
}
