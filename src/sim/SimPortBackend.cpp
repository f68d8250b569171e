/*
 * Connects the port interface to a SimDevice on an IClock. Writes hand each byte to the device
 * with the clock's time. Reads look at the device's timestamped output queue and sleep just long
 * enough for the bytes to be due. Open, Close and Flush reset the device so output queued earlier
 * is dropped. Every I/O call first asks Unplugged, which turns a pulled device into a closed, lost
 * port. An async read works out one wake-up moment from the queued timestamps, sleeps once through
 * SleepAsync, then takes what has arrived; only one wait runs at a time.
 */
#include "sim/SimPortBackend.h"

#include "common/Clock.h"
#include "sim/SimDevice.h"

#include <algorithm>

const QString kDemoPortName = QStringLiteral("Демо-ЭБУ (эмулятор)");
const QString kDemoElmPortName = QStringLiteral("Демо-ELM327 (эмулятор)");

SimPortBackend::SimPortBackend(std::shared_ptr<SimDevice> device, IClock& clock, QString portName)
    : device_(std::move(device)), clock_(clock), portName_(std::move(portName)) {}

SimPortBackend::~SimPortBackend() {
    Close();
}

// A port that is already open is left alone, with no second Reset, and the baud argument is
// ignored.
bool SimPortBackend::Open(int) {
    if (open_)
        return true;
    // Clearing here keeps an earlier NotFound or Lost from outliving a successful open.
    failure_ = {};
    if (!device_ || device_->Unplugged()) {
        failure_ = {PortFailure::Kind::NotFound, portName_, {}, {}, {}};
        return false;
    }
    device_->Reset();
    open_ = true;
    return true;
}

// While the device is plugged in nothing changes; once it is pulled, open_ is cleared so later
// calls fail at once, and Lost() reports true.
bool SimPortBackend::Unplugged() {
    if (!device_->Unplugged())
        return false;
    open_ = false;
    failure_ = {PortFailure::Kind::Lost, portName_, {}, {}, {}};
    return true;
}

void SimPortBackend::Close() {
    if (open_) {
        device_->Reset();
        open_ = false;
    }
    // A pending async read ends here too; since open_ is already false, its callback gets an empty
    // array.
    if (wait_)
        FinishWait();
}

bool SimPortBackend::Flush() {
    if (!open_)
        return false;
    device_->Reset();
    return true;
}

bool SimPortBackend::WriteByte(quint8 b) {
    if (!open_ || Unplugged())
        return false;
    device_->TesterByte(b, clock_.NowUs());
    return true;
}

bool SimPortBackend::ReadByte(quint8& b, int timeoutMs) {
    if (!open_ || Unplugged())
        return false;
    const qint64 now = clock_.NowUs();
    const qint64 timeoutUs = qint64(std::max(timeoutMs, 0)) * 1000;
    quint8 next = 0;
    qint64 at = 0;
    // Only the head of the queue is looked at, and a byte due exactly at now plus the time-out
    // still counts. Otherwise the clock sleeps the whole time-out before reporting failure, as a
    // real port would.
    if (device_->PeekByte(0, next, at) && at <= now + timeoutUs) {
        if (at > now)
            clock_.SleepUs(at - now);
        device_->PopByte();
        b = next;
        return true;
    }
    clock_.SleepUs(timeoutUs);
    return false;
}

QByteArray SimPortBackend::TakeArrived(int count, int terminator) {
    QByteArray got;
    quint8 next = 0;
    qint64 at = 0;
    // Stops at count, after the terminator (which is kept), on unplug, or at the first byte not
    // yet due.
    while (got.size() < count && open_ && !Unplugged() && device_->PeekByte(0, next, at) &&
           at <= clock_.NowUs()) {
        device_->PopByte();
        got.append(char(next));
        if (terminator >= 0 && next == quint8(terminator))
            break;
    }
    return got;
}

std::optional<QByteArray> SimPortBackend::ReadAsync(int count, int byteTimeoutMs, ReadDone done) {
    return StartWait(count, -1, byteTimeoutMs, std::move(done));
}

std::optional<QByteArray> SimPortBackend::ReadUntilAsync(char terminator, int maxCount,
                                                         int byteTimeoutMs, ReadDone done) {
    return StartWait(maxCount, quint8(terminator), byteTimeoutMs, std::move(done));
}

std::optional<QByteArray> SimPortBackend::StartWait(int count, int terminator, int byteTimeoutMs,
                                                    ReadDone done) {
    // A closed or lost port, or a wait already under way, gives an empty result at once and never
    // calls done.
    if (!open_ || Unplugged() || wait_)
        return QByteArray();
    const qint64 now = clock_.NowUs();
    const qint64 timeoutUs = qint64(std::max(byteTimeoutMs, 0)) * 1000;
    // The moment the last byte asked for is in, or the one at which a byte is overdue.
    qint64 last = now;
    int coming = 0;
    bool complete = false;
    quint8 next = 0;
    qint64 at = 0;
    // Each byte must be due within timeoutUs of the one before it (the first within timeoutUs of
    // now). With now 0, a 10 ms time-out and bytes due at 3, 8 and 25 ms, the first two are taken
    // (last = 8 ms) and the scan stops at the third.
    while (!complete && device_->PeekByte(coming, next, at) && at <= last + timeoutUs) {
        last = std::max(last, at);
        ++coming;
        complete = coming == count || (terminator >= 0 && next == quint8(terminator));
    }
    // In that example, asking for 3 bytes leaves the read incomplete, so it wakes at 18 ms, when
    // the next byte is overdue.
    const qint64 wakeUs = complete ? last : last + timeoutUs;
    // Everything asked for is already in, so the answer is returned directly and done is not
    // called.
    if (wakeUs <= now)
        return TakeArrived(count, terminator);
    wait_ = Wait{count, terminator, std::move(done)};
    // The lambda holds only a weak copy, so a wake after the backend is destroyed finds it expired
    // and does nothing.
    std::weak_ptr<int> alive = alive_;
    auto wake = [this, alive] {
        if (!alive.expired() && wait_)
            FinishWait();
    };
    if (!clock_.SleepAsync(wakeUs - now, std::move(wake)))
        return std::nullopt;
    // The clock has moved at once (a manual clock): the wait is over already.
    Wait w = std::move(*wait_);
    wait_.reset();
    return TakeArrived(w.count, w.terminator);
}

// The wait is moved out before done runs, so a callback that starts a new read finds no wait in
// progress.
void SimPortBackend::FinishWait() {
    Wait w = std::move(*wait_);
    wait_.reset();
    const QByteArray got = TakeArrived(w.count, w.terminator);
    if (w.done)
        w.done(got);
}

// The emulated line runs at whatever speed the tester picks.
bool SimPortBackend::SetBaudRate(int) {
    return true;
}

// The break goes to the device with its moment; a device that frames the line itself ignores it.
bool SimPortBackend::SetBreak(bool on) {
    if (!open_ || Unplugged())
        return false;
    device_->LineBreak(on, clock_.NowUs());
    return true;
}
