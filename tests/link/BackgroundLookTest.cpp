#include "async/RunTask.h"
#include "support/FakeSystemView.h"

#include "link/diagnosis/BackgroundLook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString kDevice = QStringLiteral("/dev/ttyUSB0");

// A scan that takes its time: it waits until released, or `delayMs` when that is set.
class SlowSystemView : public FakeSystemView {
public:
    std::optional<DeviceUsers> ScanDeviceUsers(const QString& device) const override {
        scanThread = QThread::currentThread();
        QElapsedTimer waited;
        waited.start();
        while (!released && waited.elapsed() < delayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FakeSystemView::ScanDeviceUsers(device);
    }
    std::atomic<bool> released = false;
    int delayMs = 5000;
    mutable std::atomic<QThread*> scanThread = nullptr;
};

PortFailure Busy() {
    PortFailure f;
    f.kind = PortFailure::Kind::Busy;
    f.device = kDevice;
    return f;
}

// On the real event loop: the window's thread goes on while the scan runs elsewhere, and the
// answer comes back on the window's thread, in the order the looks were asked for.
TEST(BackgroundLookTest, TheScanRunsOffTheWindowsThreadAndItsAnswerComesBackOnIt) {
    SlowSystemView system;
    system.deviceUsers[kDevice] = {{{"minicom", 4321}}, {}};
    BackgroundLook look(system);
    QStringList answers;
    QThread* answeredOn = nullptr;
    look.Start(Busy(), [&](PortFailure f) {
        answeredOn = QThread::currentThread();
        answers << f.holder;
    });
    PortFailure missing = Busy();
    missing.kind = PortFailure::Kind::NotFound;
    system.bridges = {{"1-2", "1a86", "7523", "CH340"}};
    look.Start(missing, [&](PortFailure f) { answers << f.bridges.join(","); });
    EXPECT_EQ(look.Pending(), 2);

    // The window's thread runs events while the scan is held up.
    EXPECT_FALSE(RunEventsUntil([&] { return !answers.isEmpty(); }, 100))
        << "an answer before the scan was let go";
    system.released = true;
    ASSERT_TRUE(RunEventsUntil([&] { return answers.size() == 2; }, 5000))
        << "waited 5 s for both answers";
    EXPECT_EQ(answers, (QStringList{"minicom (PID 4321)", "CH340 (1a86:7523)"}));
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    EXPECT_NE(system.scanThread.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(look.Pending(), 0);
}

// Gone while a scan is under way: it waits for the scan and hands nothing back afterwards.
TEST(BackgroundLookTest, AnAnswerDueAfterTheLookIsGoneIsDropped) {
    SlowSystemView system;
    system.delayMs = 100;
    bool answered = false;
    {
        BackgroundLook look(system);
        look.Start(Busy(), [&](PortFailure) { answered = true; });
        look.Start(Busy(), [&](PortFailure) { answered = true; }); // never started
        QElapsedTimer started;
        started.start();
        while (!system.scanThread && started.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(system.scanThread.load(), nullptr) << "waited 5 s for the scan to start";
    }
    RunEventsUntil([] { return false; }, 200);
    EXPECT_FALSE(answered);
}

} // namespace
