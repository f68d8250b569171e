#include "sim/SimPortBackend.h"

#include "common/Clock.h"
#include "sim/EcuEmulator.h"

#include <algorithm>

const QString kDemoPortName = QStringLiteral("Демо-ЭБУ (эмулятор)");

SimPortBackend::SimPortBackend(std::shared_ptr<EcuEmulator> ecu, IClock& clock, QString portName)
    : ecu_(std::move(ecu)), clock_(clock), portName_(std::move(portName)) {}

SimPortBackend::~SimPortBackend() {
    Close();
}

bool SimPortBackend::Open(int) {
    if (open_)
        return true;
    failure_ = {};
    if (!ecu_ || ecu_->HasFault(EcuEmulator::Fault::Unplugged)) {
        failure_ = {PortFailure::Kind::NotFound, portName_, {}, {}, {}};
        return false;
    }
    ecu_->Reset();
    open_ = true;
    return true;
}

bool SimPortBackend::Unplugged() {
    if (!ecu_->HasFault(EcuEmulator::Fault::Unplugged))
        return false;
    open_ = false;
    failure_ = {PortFailure::Kind::Lost, portName_, {}, {}, {}};
    return true;
}

void SimPortBackend::Close() {
    if (!open_)
        return;
    ecu_->Reset();
    open_ = false;
}

bool SimPortBackend::Flush() {
    if (!open_)
        return false;
    ecu_->Reset();
    return true;
}

bool SimPortBackend::WriteByte(quint8 b) {
    if (!open_ || Unplugged())
        return false;
    ecu_->TesterByte(b, clock_.NowUs());
    return true;
}

bool SimPortBackend::ReadByte(quint8& b, int timeoutMs) {
    if (!open_ || Unplugged())
        return false;
    const qint64 now = clock_.NowUs();
    const qint64 timeoutUs = qint64(std::max(timeoutMs, 0)) * 1000;
    quint8 next = 0;
    qint64 at = 0;
    if (ecu_->PeekByte(next, at) && at <= now + timeoutUs) {
        if (at > now)
            clock_.SleepUs(at - now);
        ecu_->PopByte();
        b = next;
        return true;
    }
    clock_.SleepUs(timeoutUs);
    return false;
}

ByteRead SimPortBackend::TakeArrived() {
    if (!open_ || Unplugged())
        return {};
    quint8 next = 0;
    qint64 at = 0;
    if (!ecu_->PeekByte(next, at) || at > clock_.NowUs())
        return {};
    ecu_->PopByte();
    return {true, next};
}

std::optional<ByteRead> SimPortBackend::ReadByteAsync(int timeoutMs, ByteReadDone done) {
    if (!open_ || Unplugged())
        return ByteRead{};
    const qint64 now = clock_.NowUs();
    const qint64 timeoutUs = qint64(std::max(timeoutMs, 0)) * 1000;
    quint8 next = 0;
    qint64 at = 0;
    const bool coming = ecu_->PeekByte(next, at) && at <= now + timeoutUs;
    if (coming && at <= now)
        return TakeArrived();
    std::weak_ptr<int> alive = alive_;
    auto wake = [this, alive, coming, done = std::move(done)] {
        if (!alive.expired())
            done(coming ? TakeArrived() : ByteRead{});
    };
    if (clock_.SleepAsync(coming ? at - now : timeoutUs, std::move(wake)))
        return coming ? TakeArrived() : ByteRead{};
    return std::nullopt;
}

// The emulated line runs at whatever speed the tester picks.
bool SimPortBackend::SetBaudRate(int) {
    return true;
}
