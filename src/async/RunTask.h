#pragma once

#include "async/Task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

// Runs the event loop until the task has finished, at most timeoutMs (-1: no limit); true when
// it has. For code that must have an answer before it goes on: a benchmark's loop, a test, the
// last disconnect when the program is taken down.
template <class T> bool RunUntilDone(const Task<T>& task, int timeoutMs = -1) {
    QElapsedTimer t;
    t.start();
    while (!task.Done()) {
        if (timeoutMs >= 0 && t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The outcome of a task, running the event loop as long as it needs.
template <class T> T Await(Task<T>&& task) {
    RunUntilDone(task);
    return task.Result();
}
