/*
 * Simulates an engine controller on a K-line. The tester's bytes and line breaks arrive through
 * LineBreak and TesterByte with timestamps; bytes are echoed, assembled into frames, checked, and
 * answered by Answer and DataService. Answers are framed by SendResponse into one of two timed
 * queues: out_ for ordinary bytes, which later bus activity can cancel, and late_ for committed
 * late answers. PeekByte and PopByte read both queues merged by one ordering rule. Engine values,
 * memory contents and rev events are pure functions of the seed and the time, so a run repeats
 * exactly for the same seed, options and input timing.
 */
#include "sim/EcuEmulator.h"

#include "common/Cp1251.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Negative response codes.
constexpr quint8 kServiceNotSupported = 0x11;
constexpr quint8 kSubFunctionNotSupported = 0x12;
constexpr quint8 kConditionsNotCorrect = 0x22;
constexpr quint8 kRequestOutOfRange = 0x31;
constexpr quint8 kResponsePending = 0x78;

// Stateless hash: the same seed and index always give the same engine events.
quint32 Mix(quint32 seed, quint32 n) {
    // The seed fills the high half and the index the low half, so different pairs are different
    // inputs before the multiply-xorshift mixing folds them to 32 bits.
    quint64 z = ((quint64(seed) << 32) | n) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return quint32(z ^ (z >> 31));
}

// Rounds, then saturates instead of wrapping. Example: coolant 20 °C + 40 gives 60; a value of -50
// gives 0.
quint8 Byte(double v) {
    return quint8(std::clamp(std::round(v), 0.0, 255.0));
}

// Little-endian, low byte first. Example: 1000 gives E8 03.
void AppendU16(QByteArray& out, double v) {
    const auto u = quint16(std::clamp(std::round(v), 0.0, 65535.0));
    out.append(char(u & 0xFF));
    out.append(char(u >> 8));
}

// A sine between -1 and 1 with a period of periodS seconds.
double Wave(double t, double periodS, double phase = 0) {
    return std::sin(2 * kPi * t / periodS + phase);
}

QByteArray Bytes(std::initializer_list<quint8> bytes) {
    QByteArray out;
    for (quint8 b : bytes)
        out.append(char(b));
    return out;
}

// A negative response: 7F, the refused service, then the reason code.
QByteArray Negative(quint8 sid, quint8 code) {
    return Bytes({0x7F, sid, code});
}

// ---- the engine ----------------------------------------------------------------------------

// A blip of the throttle now and then: the driver revs the engine in neutral. Slots of 15 s,
// three in four of them with one rev; the throttle leads, the speed follows and coasts down.
constexpr double kRevSlotS = 15.0;

struct Rev {
    double rpmExtra = 0;
    double throttle = 0;
    bool knock = false;
};

// Each 15 s slot is decided by one hash of its index. Slot 0 never revs, and a hash divisible by 4
// means no rev, so three slots in four get one.
Rev RevAt(quint32 seed, double t) {
    const int slot = int(t / kRevSlotS);
    if (t < 0 || slot == 0) // let the engine settle after the start
        return {};
    const quint32 h = Mix(seed, quint32(slot));
    if (h % 4 == 0)
        return {};
    // The rev starts 2 to 9 s into the slot and lasts 2 to 4 s, so it always ends by 13 s and
    // never spills into the next slot, which RevAt never looks back at.
    const double start = slot * kRevSlotS + 2 + (h >> 4) % 8;
    const double duration = 2 + (h >> 8) % 3;
    const double p = (t - start) / duration;
    if (p <= 0 || p >= 1)
        return {};
    Rev r;
    // Extra speed follows a half sine peaking at p = 0.5 with an amplitude of 1400 to 3599 rpm.
    // The throttle opens only for the first 60 % of the rev, peaking at p = 0.3, so the speed
    // coasts down with the throttle shut.
    r.rpmExtra = (1400 + (h >> 12) % 2200) * std::sin(kPi * p);
    if (p < 0.6)
        r.throttle = (15 + (h >> 20) % 50) * std::sin(kPi * p / 0.6);
    // Two hashes in three knock, and only in the middle of the rev (p between 0.35 and 0.55).
    r.knock = (h >> 26) % 3 != 0 && p > 0.35 && p < 0.55;
    return r;
}

// afrByte and correctionByte use 128 as neutral: 128 stands for 14.7 in the air-fuel formula and
// 1.0 for the correction.
struct Engine {
    double coolant = 0, cold = 0, rpm = 0, idleTarget = 0, throttle = 0, advance = 0;
    double voltage = 0, maf = 0, airPerCycle = 0, pulseMs = 0, fuelLh = 0;
    double afrByte = 128, correctionByte = 128, o2Volts = 0.45;
    int iacDesired = 0, iacCurrent = 0;
    bool idling = false, enrichment = false, fuelCut = false, lambdaZone = false;
    bool knockZone = false, purge = false, knock = false, sensorReady = false;
    bool heating = false, fan = false;
    bool LambdaRich() const { return o2Volts > 0.45; }
};

Engine EngineAt(quint32 seed, bool hasLambda, double t) {
    Engine e;
    // Warm-up has an 80 s time constant. pow(warm, 8) keeps the thermostat swing near zero until
    // the engine is almost warm.
    const double warm = 1 - std::exp(-std::max(t, 0.0) / 80);
    // Warm-up from 20 °C, then the thermostat and the fan keep it around 90 °C.
    e.coolant = 20 + 70 * warm + 2.5 * std::pow(warm, 8) * Wave(t, 120);
    e.fan = e.coolant > 91;
    // cold falls linearly from 1 at 20 °C to 0 at 80 °C.
    e.cold = std::clamp((80 - e.coolant) / 60, 0.0, 1.0);

    const Rev rev = RevAt(seed, t);
    const double phase = double(seed % 628) / 100;
    // Idle target is 1200 rpm cold (10 × round(85 + 35)) and 850 rpm warm.
    e.idleTarget = 10 * std::round(85 + 35 * e.cold);
    e.rpm = e.idleTarget + 12 * Wave(t, 3.1) + 6 * Wave(t, 0.7, phase) + rev.rpmExtra;
    e.throttle = rev.throttle;
    e.knock = rev.knock;

    // Idling needs a shut throttle and speed within 250 rpm of the target. A shut throttle above
    // that is fuel cut, but only once the coolant is above 40 °C.
    e.idling = e.throttle < 0.5 && e.rpm < e.idleTarget + 250;
    e.fuelCut = e.throttle < 0.5 && !e.idling && e.coolant > 40;
    e.enrichment = e.throttle > 50;
    e.knockZone = e.rpm > 1600 && e.throttle > 5;
    e.purge = e.coolant > 60 && !e.idling;
    e.heating = hasLambda && t > 3;
    e.sensorReady = hasLambda && t > 40;
    // Closed-loop lambda runs only 40 s after start on the lambda car, with coolant above 45 °C,
    // outside enrichment and fuel cut.
    e.lambdaZone = e.sensorReady && e.coolant > 45 && !e.enrichment && !e.fuelCut;

    const double swing = Wave(t, 1.3);
    if (e.lambdaZone) {
        e.o2Volts = 0.45 + 0.35 * swing;
        e.afrByte = 128 - 6 * swing;
        e.correctionByte = 128 - 8 * Wave(t, 1.3, -0.5);
    } else {
        // Open loop: no sensor gives 0 V; fuel cut reads lean at 0.08 V; enrichment reads rich at
        // 0.85 V; otherwise the midpoint, 0.45 V.
        e.o2Volts = !hasLambda ? 0 : e.fuelCut ? 0.08 : e.enrichment ? 0.85 : 0.45;
        e.afrByte = e.enrichment ? 112 : 128 - 14 * e.cold;
    }

    // Advance grows with speed above idle, capped at +20°, drops with throttle and by 4° while
    // knocking, and is then clamped at 0.
    e.advance = 12 + 2 * (1 - e.cold) + std::min(20.0, (e.rpm - e.idleTarget) / 150) -
                e.throttle / 10 - (e.knock ? 4 : 0);
    e.advance = std::max(e.advance, 0.0);
    e.voltage = 14.1 + 0.05 * Wave(t, 7) - (e.fan ? 0.2 : 0);

    // Four cylinders, four strokes: two intake strokes per revolution.
    e.maf = (7 + 3 * e.cold) * (e.rpm / e.idleTarget) * (1 + 3 * e.throttle / 100);
    // The per-hour flow is scaled by 1e6, taken per minute, and spread over the 2 × rpm intake
    // strokes of four cylinders per minute.
    e.airPerCycle = e.maf * 1e6 / 60 / (2 * e.rpm);
    // Example: afrByte 128 gives 256 × 14.7 / 256 = 14.7; afrByte 112 gives about 13.8, richer.
    const double afr = (e.afrByte + 128) * 14.7 / 256;
    const double correction = (e.correctionByte + 128) / 256;
    e.pulseMs = e.fuelCut ? 0 : 0.5 + e.airPerCycle * 0.03 * (14.7 / afr) * correction;
    e.fuelLh = e.fuelCut ? 0 : e.maf / afr / 0.74;

    e.iacDesired = int(std::round(28 + 22 * e.cold + (e.idling ? 0 : 6)));
    // The actual valve position wobbles by at most one step around the desired one.
    e.iacCurrent = e.iacDesired + int(std::round(Wave(t, 5)));
    return e;
}

quint8 Bit(bool on, int bit) {
    return on ? quint8(1u << bit) : quint8(0);
}

// ---- identification --------------------------------------------------------------------

struct IdentText {
    quint8 sid;
    quint8 id;
    const char* text;
};

const IdentText kIdentTexts[] = {
    {0x1A, 0x90, "XTA21124050012345"}, {0x1A, 0x91, "ЯНВАРЬ 5.1"},
    {0x1A, 0x92, "2112-1411020-42"},   {0x1A, 0x94, "J5V17K09"},
    {0x1A, 0x97, "2112 1.5 16V"},      {0x1A, 0x98, "000000"},
    {0x1A, 0x99, "15.04.05"},          {0x1A, 0x9A, "0001234567"},
    {0x21, 0xA0, "ОТКЛЮЧЕН"},          {0x21, 0xA1, "0012345"},
    {0x21, 0xA2, "21124 7654321"},     {0x21, 0xA3, "04.05.2005"},
};

// The answer is the service with 0x40 set, the identifier, then the text in CP1251. It is empty
// for an unknown pair, which the callers turn into a refusal.
QByteArray IdentAnswer(quint8 sid, quint8 id) {
    for (const IdentText& t : kIdentTexts) {
        if (t.sid == sid && t.id == id)
            return Bytes({quint8(sid | 0x40), id}) + Cp1251::Encode(QString::fromUtf8(t.text));
    }
    return {};
}

} // namespace

// ---- construction and options ------------------------------------------------------------

EcuEmulator::Options EcuEmulator::FastOptions(Layout layout) {
    // No real-time byte spacing and no answer delay, so each reply is queued at the moment its
    // request completes.
    Options o;
    o.layout = layout;
    o.realTime = false;
    o.delayMinMs = 0;
    o.delayMaxMs = 0;
    return o;
}

EcuEmulator::EcuEmulator() : EcuEmulator(Options()) {}

// The xorshift state is forced odd, because a zero state would stay zero and NextDelayMs would
// return the lowest delay forever. Three stored codes are present from the start.
EcuEmulator::EcuEmulator(const Options& options)
    : options_(options), rng_(Mix(options.seed, 0xEC) | 1u),
      storedCodes_({0x0171, 0x0300, 0x1102}) {}

void EcuEmulator::SetFault(Fault fault, bool on) {
    // Each Fault value is one bit of faults_. Switching on Unplugged also drops everything queued
    // and any frame half received.
    const quint32 bit = 1u << int(fault);
    faults_ = on ? (faults_ | bit) : (faults_ & ~bit);
    if (on && fault == Fault::Unplugged)
        Reset();
}

// Drops any answer not yet started and requires a new StartCommunication. The deaf window only
// ever grows (a negative forUs counts as 0). resetPending_ is cleared so a pending reset cannot
// shorten it.
void EcuEmulator::PowerOff(qint64 atUs, qint64 forUs) {
    CancelPendingResponse(atUs);
    communication_ = false;
    session_ = false;
    restarted_ = true;
    resetPending_ = false;
    deafUntilUs_ = std::max(deafUntilUs_, atUs + std::max<qint64>(forUs, 0));
}

bool EcuEmulator::HasFault(Fault fault) const {
    return faults_ & (1u << int(fault));
}

void EcuEmulator::ClearFaults() {
    faults_ = 0;
}

void EcuEmulator::SetEngineRecordOverride(const QByteArray& payload) {
    engineOverride_ = payload;
}

void EcuEmulator::SetAdcRecordOverride(const QByteArray& payload) {
    adcOverride_ = payload;
}

void EcuEmulator::SetStoredCodes(const QList<quint16>& codes) {
    storedCodes_ = codes;
}

QList<quint16> EcuEmulator::StoredCodes() const {
    return storedCodes_;
}

void EcuEmulator::RejectRequest(const QByteArray& requestPrefix, quint8 code) {
    if (!requestPrefix.isEmpty())
        rejected_.append({requestPrefix, code});
}

void EcuEmulator::SilenceRequest(const QByteArray& requestPrefix) {
    if (!requestPrefix.isEmpty())
        rejected_.append({requestPrefix, -1});
}

void EcuEmulator::ClearRejections() {
    rejected_.clear();
}

// ---- the wire ----------------------------------------------------------------------------

qint64 EcuEmulator::WireFreeUs() const {
    // The wire is free once both the last tester byte and the last queued controller byte have
    // passed.
    return out_.empty() ? lastTesterWireUs_ : std::max(lastTesterWireUs_, out_.back().atUs);
}

qint64 EcuEmulator::Schedule(qint64 earliestStartUs) const {
    const qint64 start = std::max(earliestStartUs, WireFreeUs());
    // In real time each byte occupies kByteTimeUs, so a byte scheduled at start is available one
    // byte time later.
    return options_.realTime ? start + kByteTimeUs : start;
}

// Bus activity before the controller has begun its answer makes it give the answer up, as a
// tester that stopped waiting would talk over it otherwise.
void EcuEmulator::CancelPendingResponse(qint64 nowUs) {
    // Only the tail is dropped, as responses are appended last. Echo bytes carry -1 and end the
    // loop; late_ is never touched, because late answers are committed.
    while (!out_.empty() && out_.back().responseStartUs > nowUs)
        out_.pop_back();
}

void EcuEmulator::LineBreak(bool on, qint64 nowUs) {
    if (HasFault(Fault::Unplugged))
        return;
    CancelPendingResponse(nowUs);
    if (on) {
        // ISO 14230-2: at least 300 ms of idle line before the wake-up pattern.
        wakeUpPending_ = nowUs - lineBusyUs_ >= 300'000;
        breakStartUs_ = nowUs;
        return;
    }
    // A release with no break started before it is ignored.
    if (breakStartUs_ < 0)
        return;
    const qint64 lowUs = nowUs - breakStartUs_;
    // 25 ms low, with the margin a tester's timer leaves.
    wakeUpPending_ = wakeUpPending_ && lowUs >= 23'000 && lowUs <= 27'000;
    breakStartUs_ = -1;
    breakEndUs_ = nowUs;
    lineBusyUs_ = nowUs;
    if (!HasFault(Fault::NoEcho))
        out_.push_back({0x00, Schedule(nowUs), -1});
}

void EcuEmulator::TesterByte(quint8 b, qint64 nowUs) {
    if (HasFault(Fault::Unplugged))
        return;
    CancelPendingResponse(nowUs);

    // The first byte of a frame: does a wake-up lead up to it (25 ms high after the break)?
    if (frame_.isEmpty() && (b & 0xC0) == 0x80) {
        const qint64 highUs = nowUs - breakEndUs_;
        frameWoken_ = wakeUpPending_ && breakEndUs_ >= 0 && highUs >= 23'000 && highUs <= 30'000;
        wakeUpPending_ = false;
    }
    const qint64 wireUs = Schedule(nowUs);
    lastTesterWireUs_ = wireUs;
    lineBusyUs_ = std::max(lineBusyUs_, wireUs);
    if (!HasFault(Fault::NoEcho))
        out_.push_back({b, wireUs, -1});

    // A long pause inside a frame means the rest is not coming: start over.
    if (!frame_.isEmpty() && nowUs - lastTesterByteUs_ > kFrameGapUs)
        frame_.clear();
    lastTesterByteUs_ = nowUs;
    // Only physically addressed frames with address bytes concern this controller.
    if (frame_.isEmpty() && (b & 0xC0) != 0x80)
        return;
    frame_.append(char(b));

    // Short form: length in the low 6 bits, total = 3 header bytes + data + checksum; format 0x82
    // gives 6 bytes. Long form (low bits 0): the length is in byte 3, total = 4 + length + 1, and
    // a zero length drops the frame.
    const int shortLength = quint8(frame_.at(0)) & 0x3F;
    int total = 0;
    if (shortLength != 0) {
        total = 3 + shortLength + 1;
    } else if (frame_.size() >= 4) {
        const int length = quint8(frame_.at(3));
        if (length == 0) {
            frame_.clear();
            return;
        }
        total = 4 + length + 1;
    }
    if (total != 0 && frame_.size() >= total)
        FrameComplete(wireUs);
}

void EcuEmulator::FrameComplete(qint64 wireUs) {
    const QByteArray frame = frame_;
    frame_.clear();

    quint8 sum = 0;
    // The checksum is the sum modulo 256 of every byte before it; a mismatch is ignored without an
    // answer.
    for (int i = 0; i + 1 < frame.size(); ++i)
        sum = quint8(sum + quint8(frame.at(i)));
    if (sum != quint8(frame.back()))
        return;
    // Byte 1 must be this controller and byte 2 the tester; anything else is another node's
    // traffic.
    if (quint8(frame.at(1)) != kEcuAddress || quint8(frame.at(2)) != kTesterAddress)
        return;
    if (HasFault(Fault::SilentController) || wireUs < deafUntilUs_)
        return;

    const int header = (quint8(frame.at(0)) & 0x3F) != 0 ? 3 : 4;
    const QByteArray request = frame.mid(header, frame.size() - header - 1);
    // The request is the data between the header and the checksum.
    const bool startCommunication = !request.isEmpty() && quint8(request.at(0)) == 0x81;
    // A controller that restarted hears nothing but the start of a communication; one that
    // wants waking hears that only after the wake-up.
    if (restarted_ && !startCommunication)
        return;
    if (startCommunication && options_.wakeUpOnly && !frameWoken_)
        return;
    // An installed answer source replaces Answer. An empty result from either one means no answer
    // at all.
    std::optional<QByteArray> sourced;
    if (answerSource_)
        sourced = answerSource_(request, wireUs);
    const QByteArray response = sourced ? *sourced : Answer(request, wireUs);
    if (response.isEmpty())
        return;
    // answers_ counts only frames that get an answer. every(n) picks each n-th one, and n ≤ 0
    // switches that behaviour off.
    ++answers_;
    const auto every = [this](int n) { return n > 0 && answers_ % quint64(n) == 0; };
    const bool late = every(options_.lateEvery);
    const int delayMs = late                           ? options_.lateMs
                        : HasFault(Fault::SlowAnswers) ? options_.slowAnswerMs
                                                       : NextDelayMs();
    qint64 answerUs = wireUs + qint64(delayMs) * 1000;
    // On a pending turn, 7F sid 78 goes out first at the normal time and the real answer pendingMs
    // after the wire frees again.
    if (every(options_.pendingEvery)) {
        SendResponse(Negative(quint8(request.at(0)), kResponsePending), answerUs);
        answerUs = WireFreeUs() + qint64(options_.pendingMs) * 1000;
    }
    SendResponse(response, answerUs, late);
    if (resetPending_) {
        resetPending_ = false;
        // After ECUReset the controller goes deaf for resetSilenceMs, counted from the end of its
        // own answer.
        deafUntilUs_ = WireFreeUs() + qint64(options_.resetSilenceMs) * 1000;
    }
}

int EcuEmulator::NextDelayMs() {
    // One xorshift step.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    const int lo = std::max(0, options_.delayMinMs);
    // The result lies from lo to delayMaxMs inclusive. Example: 10 and 30 give span 21 and delays
    // 10 to 30; a maximum below the minimum gives lo every time.
    const int span = std::max(0, options_.delayMaxMs - lo) + 1;
    return lo + int(rng_ % quint32(span));
}

void EcuEmulator::SendResponse(const QByteArray& data, qint64 earliestUs, bool committed) {
    QByteArray f;
    // Up to 63 data bytes go in the short form (0x80 + length). Longer data takes the 4-byte
    // header with a separate length byte.
    if (data.size() > 63) {
        f = Bytes({0x80, kTesterAddress, kEcuAddress, quint8(data.size())});
    } else {
        f = Bytes({quint8(0x80 + data.size()), kTesterAddress, kEcuAddress});
    }
    f.append(data);
    quint8 sum = 0;
    for (char c : f)
        sum = quint8(sum + quint8(c));
    // BadChecksum corrupts the sum by one; LostByte drops the middle byte after the checksum is
    // appended, so the frame arrives short.
    if (HasFault(Fault::BadChecksum))
        sum = quint8(sum + 1);
    f.append(char(sum));
    if (HasFault(Fault::LostByte))
        f.remove(f.size() / 2, 1);

    if (committed) {
        // On the wire when its time comes, whatever the tester does meanwhile.
        qint64 at = std::max(earliestUs, late_.empty() ? earliestUs : late_.back().atUs);
        for (qsizetype i = 0; i < f.size(); ++i) {
            at += options_.realTime ? kByteTimeUs : 0;
            // responseStartUs here: 0 for a late frame's first byte, 1 for the rest of it.
            late_.push_back({quint8(f.at(i)), at, i == 0 ? 0 : 1});
        }
        return;
    }
    // Each Schedule call sees the byte just queued through WireFreeUs, so in real time successive
    // bytes are one byte time apart. responseStartUs = start lets CancelPendingResponse drop the
    // whole frame until it begins.
    const qint64 start = std::max(earliestUs, WireFreeUs());
    for (qsizetype i = 0; i < f.size(); ++i)
        out_.push_back({quint8(f.at(i)), Schedule(start), start, i > 0});
    lineBusyUs_ = std::max(lineBusyUs_, out_.back().atUs);
}

bool EcuEmulator::PeekByte(quint8& b, qint64& availableAtUs) const {
    return PeekByte(0, b, availableAtUs);
}

// Late answers go on the wire at their own time, among whatever else is on it then: the two
// queues are read in the order of arrival, except that a frame, once begun, comes whole: a late
// answer's (the adapter's echo of what the tester sent meanwhile comes after it), and an
// ordinary answer's, as one controller sends one frame at a time.
bool EcuEmulator::LateFirst(const OutByte& late, const OutByte& other) {
    // A late byte other than a frame's first (marker 1) always goes next, so a begun late frame
    // comes out whole. A late frame's first byte waits while an ordinary frame is mid-way, and
    // otherwise goes only if strictly earlier; ties go to out_.
    if (late.responseStartUs > 0)
        return true;
    return !other.continues && late.atUs < other.atUs;
}

// Walks both queues with the same merge rule as PopByte, without changing them, so PeekByte(0,
// ...) reports exactly the byte PopByte removes. Negative k and running past the end give false.
bool EcuEmulator::PeekByte(int k, quint8& b, qint64& availableAtUs) const {
    if (k < 0)
        return false;
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        const bool haveOut = i < out_.size();
        const bool haveLate = j < late_.size();
        if (!haveOut && !haveLate)
            return false;
        const bool takeLate = haveLate && (!haveOut || LateFirst(late_[j], out_[i]));
        const OutByte& next = takeLate ? late_[j++] : out_[i++];
        if (k-- == 0) {
            b = next.value;
            availableAtUs = next.atUs;
            return true;
        }
    }
}

void EcuEmulator::PopByte() {
    // With both queues empty this does nothing.
    const bool takeLate =
        !late_.empty() && (out_.empty() || LateFirst(late_.front(), out_.front()));
    if (takeLate)
        late_.pop_front();
    else if (!out_.empty())
        out_.pop_front();
}

void EcuEmulator::Reset() {
    // Clears both output queues and the partial frame; session flags and stored codes stay as they
    // were.
    out_.clear();
    late_.clear();
    frame_.clear();
}

// ---- the controller ----------------------------------------------------------------------

QByteArray EcuEmulator::Answer(const QByteArray& request, qint64 nowUs) {
    const quint8 sid = quint8(request.at(0));
    // Rejections are tried in the order they were added; the first matching prefix wins, and code
    // -1 means no answer at all.
    for (const Rejection& r : rejected_) {
        if (request.startsWith(r.prefix))
            return r.code < 0 ? QByteArray() : Negative(sid, quint8(r.code));
    }
    switch (sid) {
    case 0x81: // StartCommunication: a new communication starts in the default session
        communication_ = true;
        session_ = false;
        restarted_ = false;
        // The key bytes after C1 differ only under WrongKeyBytes.
        return HasFault(Fault::WrongKeyBytes) ? Bytes({0xC1, 0xE9, 0x8F})
                                              : Bytes({0xC1, 0x6B, 0x8F});
    case 0x82: // StopCommunication
        communication_ = false;
        session_ = false;
        return Bytes({0xC2});
    case 0x10: // StartDiagnosticSession; any speed byte is taken, the line keeps its speed
        if (!communication_)
            return Negative(sid, kConditionsNotCorrect);
        // The sub-function must be 0x81; an optional third byte is accepted and ignored.
        if (request.size() < 2 || request.size() > 3 || quint8(request.at(1)) != 0x81)
            return Negative(sid, kSubFunctionNotSupported);
        session_ = true;
        return Bytes({0x50, 0x81});
    case 0x20: // StopDiagnosticSession
        session_ = false;
        return Bytes({0x60});
    case 0x3E: // TesterPresent
        if (request.size() != 2 || quint8(request.at(1)) != 0x01)
            return Negative(sid, kSubFunctionNotSupported);
        return Bytes({0x7E});
    case 0x11:
    case 0x14:
    case 0x18:
    case 0x1A:
    case 0x21:
    case 0x23:
        // Data services need StartDiagnosticSession after StartCommunication; StartCommunication
        // itself clears the session.
        if (!session_) // a controller that restarted has forgotten the session
            return Negative(sid, kConditionsNotCorrect);
        return DataService(request, nowUs);
    default:
        return Negative(sid, kServiceNotSupported);
    }
}

QByteArray EcuEmulator::DataService(const QByteArray& request, qint64 nowUs) {
    const quint8 sid = quint8(request.at(0));
    const int n = request.size();
    auto at = [&request](int i) { return quint8(request.at(i)); };
    const QByteArray refused = Negative(sid, kSubFunctionNotSupported);

    switch (sid) {
    case 0x21: { // ReadDataByLocalIdentifier
        if (n != 2)
            return refused;
        // Local identifier 0x01 returns the engine record and 0x03 the ADC record, both led by
        // 0x61. Any other identifier is looked up in the identification texts.
        if (at(1) == 0x01)
            return Bytes({0x61}) + EngineRecord(nowUs);
        if (at(1) == 0x03)
            return Bytes({0x61}) + AdcRecord(nowUs);
        const QByteArray text = IdentAnswer(sid, at(1));
        return text.isEmpty() ? refused : text;
    }
    case 0x1A: { // ReadEcuIdentification
        const QByteArray text = n == 2 ? IdentAnswer(sid, at(1)) : QByteArray();
        return text.isEmpty() ? refused : text;
    }
    case 0x18: { // ReadDiagnosticTroubleCodesByStatus
        if (n != 4)
            return refused;
        // At most 84 codes of 3 bytes: 2 + 252 = 254 data bytes, which fits one long-form frame.
        const int count = int(std::min<qsizetype>(storedCodes_.size(), 84)); // one frame
        QByteArray out = Bytes({0x58, quint8(count)});
        for (int i = 0; i < count; ++i) {
            const quint16 code = storedCodes_.at(i);
            // Each code goes high byte, low byte, then status byte 0xE0.
            out += Bytes({quint8(code >> 8), quint8(code & 0xFF), 0xE0});
        }
        return out;
    }
    case 0x14: // ClearDiagnosticInformation
        if (n != 3)
            return refused;
        // Every stored code is cleared, whatever group the two request bytes name; they are echoed
        // back.
        storedCodes_.clear();
        return Bytes({0x54, at(1), at(2)});
    case 0x11: // ECUReset: answer, then restart deaf; a new communication is needed after it
        if (n != 2 || at(1) != 0x01)
            return refused;
        communication_ = false;
        session_ = false;
        restarted_ = true;
        // The positive answer still goes out; FrameComplete makes the controller deaf once it is
        // sent.
        resetPending_ = true;
        return Bytes({0x51, 0x01});
    case 0x23: { // ReadMemoryByAddress: three address bytes, then the size
        if (n != 5)
            return refused;
        const quint32 address = (quint32(at(1)) << 16) | (quint32(at(2)) << 8) | at(3);
        const int size = at(4);
        // Size 1 to 254 keeps the answer (63 + data) within one length byte, and the range must
        // end by 0x10000. Example: FFF0 with size 0x20 reaches 0x10010 and is refused.
        if (size == 0 || size > 254 || address + quint32(size) > 0x10000)
            return Negative(sid, kRequestOutOfRange);
        QByteArray out = Bytes({0x63});
        for (int i = 0; i < size; ++i)
            out.append(char(MemoryByte(address + quint32(i))));
        return out;
    }
    default:
        return Negative(sid, kServiceNotSupported);
    }
}

// ---- records -----------------------------------------------------------------------------

QByteArray EcuEmulator::EngineRecord(qint64 nowUs) const {
    // A non-empty override is returned verbatim, with no layout or time applied.
    if (!engineOverride_.isEmpty())
        return engineOverride_;
    const bool euro2 = options_.layout == Layout::Euro2;
    const double t = double(nowUs) / 1e6;
    const Engine e = EngineAt(options_.seed, euro2, t);
    // A second evaluation 0.1 s earlier supplies the previous-cycle flags.
    const Engine prev = EngineAt(options_.seed, euro2, t - 0.1); // previous computation cycle

    QByteArray r;
    // The first byte is the local identifier 0x01 that the report checks for.
    r.append(char(0x01));
    // Equipment: knock and phase sensors, speed sensor; the Euro-II car has the lambda
    // sensor and canister, the other one a CO potentiometer instead.
    r.append(char(euro2 ? 0xAB : 0xA8));
    r.append(char(euro2 ? 0x5E : 0x5F));
    r.append(char(Bit(e.rpm < 100, 0) | Bit(e.idling, 1) | Bit(e.enrichment, 2) |
                  Bit(e.fuelCut, 3) | Bit(e.lambdaZone, 4) | Bit(e.knockZone, 5) | Bit(e.purge, 6) |
                  Bit(e.lambdaZone && e.coolant > 75, 7)));
    r.append(char(Bit(prev.idling, 1) | Bit(e.coolant < 40, 2) | Bit(prev.knockZone, 3) |
                  Bit(prev.purge, 4) | Bit(e.knock, 5) | Bit(prev.LambdaRich(), 6) |
                  Bit(e.LambdaRich(), 7)));
    // Current errors: no answer from the immobiliser, and a lambda sensor that has not
    // woken up yet.
    r.append(char(0x00));
    r.append(char(0x00));
    r.append(char(0x00));
    r.append(char(Bit(true, 1) | Bit(euro2 && !e.sensorReady, 3)));
    // Scalings: coolant + 40; rpm / 40 and rpm / 10; advance × 2; voltage as (V − 5.2) / 0.05, so
    // 14.1 V gives 178; idle target / 10, so 850 gives 85.
    r.append(char(Byte(e.coolant + 40)));
    r.append(char(euro2 ? Byte(e.afrByte) : 0));
    r.append(char(Byte(e.throttle)));
    r.append(char(Byte(e.rpm / 40)));
    r.append(char(Byte(e.rpm / 10)));
    r.append(char(Byte(e.iacDesired)));
    r.append(char(Byte(e.iacCurrent)));
    r.append(char(Byte(e.correctionByte)));
    r.append(char(Byte(e.advance * 2)));
    r.append(char(0)); // the car stands in the workshop
    r.append(char(Byte((e.voltage - 5.2) / 0.05)));
    r.append(char(Byte(e.idleTarget / 10)));
    // Only the Euro-II layout carries the sensor voltage byte, the sensor flag byte and two
    // trailing zero bytes, so the two layouts differ in length.
    if (euro2) {
        r.append(char(Byte(e.o2Volts * 256)));
        r.append(char(Bit(e.sensorReady, 0) | Bit(e.heating, 1)));
    }
    // Two-byte values go low byte first: pulse × 125, flow × 10, air per stroke × 6, fuel per hour
    // × 50.
    AppendU16(r, e.pulseMs * 125);
    AppendU16(r, e.maf * 10);
    AppendU16(r, e.airPerCycle * 6);
    AppendU16(r, e.fuelLh * 50);
    AppendU16(r, 0); // per distance: not moving
    if (euro2) {
        r.append(char(0));
        r.append(char(0));
    }
    return r;
}

QByteArray EcuEmulator::AdcRecord(qint64 nowUs) const {
    // A non-empty override is returned verbatim.
    if (!adcOverride_.isEmpty())
        return adcOverride_;
    const bool euro2 = options_.layout == Layout::Euro2;
    const double t = double(nowUs) / 1e6;
    const Engine e = EngineAt(options_.seed, euro2, t);
    // 256 codes span 5 V. Example: 2.5 V gives 128.
    auto code = [](double volts) { return char(Byte(volts * 256 / 5)); };

    // NTC coolant sensor against a 2.2 kOhm pull-up from 5 V.
    const double ntc = 5900 * std::exp(3500 * (1 / (e.coolant + 273.15) - 1 / 298.15));
    // The gain steps up at 1500 and 3000 rpm: 2, 4, 6.
    const double knockGain = e.rpm < 1500 ? 2 : e.rpm < 3000 ? 4 : 6;

    QByteArray r;
    r.append(char(0x03));
    // The noise level rises with speed and jumps by 80 while knocking.
    r.append(char(Byte(25 + e.rpm / 100 + (e.knock ? 80 : 0) + 3 * Wave(t, 0.9))));
    r.append(code(5 * ntc / (ntc + 2200)));
    r.append(code(1.0 + 0.55 * std::sqrt(e.maf / 7)));
    r.append(code(e.voltage * 0.287));
    r.append(code(euro2 ? e.o2Volts : 2.3));
    r.append(code(0.5 + 0.04 * e.throttle));
    r.append(char(Bit(e.knockZone, 1) | Bit(e.fan, 7)));
    r.append(char(Bit(e.rpm > 100, 1) | Bit(true, 3))); // the lamp: errors are flagged
    r.append(char(quint8(knockGain)));
    r.append(char(0x00));
    return r;
}

quint8 EcuEmulator::MemoryByte(quint32 address) const {
    const quint32 seed = options_.seed;
    // Page 0xFD is the lambda table. The low address byte is the cell: rows are cell >> 4 and
    // columns cell & 15, giving 16 × 16 = 256 cells.
    if ((address >> 8) == 0xFD) {
        // Learned corrections around 128 that vary smoothly over load (rows) and speed
        // (columns), with a little cell-to-cell scatter.
        const int cell = int(address & 0xFF);
        const double phase = double(seed % 100) / 16;
        const double v = 128 + 9 * std::sin(0.5 * (cell >> 4) + phase) +
                         7 * std::cos(0.4 * (cell & 15) - phase / 2) +
                         int(Mix(seed, quint32(cell)) % 7) - 3;
        return Byte(v);
    }
    // Every other address returns a pseudo-random byte that is still fixed for a given seed and
    // address.
    return quint8(Mix(seed ^ 0xA5A5A5A5u, address));
}
