/*
 * Tests the simulated engine control unit at two levels. The wire tests feed it a request byte by
 * byte with a timestamp, then drain its output queue. They check both the bytes (each request's
 * echo, then the answer) and the microsecond time each byte is due. SimPortBackend is checked
 * reading that queue against a manual clock. The engine tests sample EngineRecord and AdcRecord
 * over simulated minutes and check that decoded quantities stay in range, agree with each other
 * and match between the two record layouts.
 */
#include "support/FakePort.h"

#include "common/Clock.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using Layout = EcuEmulator::Layout;
// The emulator's byte times must step by exactly this value, since the tests compare with
// equality.
constexpr qint64 kByteUs = 962; // 10 bits at 10400 baud: 961.5 µs

namespace {

struct OutByte {
    quint8 value;
    qint64 atUs;
};

// Frames the hex payload to address 0x10 from 0xF1, the addressing every request in these tests
// uses.
QByteArray Request(const char* hex) {
    return KwpFrame(Hex(hex), 0x10, 0xF1);
}

// Every byte gets the same timestamp; the emulator then times the echo from that moment.
void Send(EcuEmulator& e, const QByteArray& frame, qint64 nowUs) {
    for (char c : frame)
        e.TesterByte(quint8(c), nowUs);
}

// Pops until PeekByte reports an empty queue. Each byte keeps the time it is due on the wire, not
// the time it was drained.
std::vector<OutByte> Drain(EcuEmulator& e) {
    std::vector<OutByte> out;
    quint8 b = 0;
    qint64 at = 0;
    while (e.PeekByte(b, at)) {
        out.push_back({b, at});
        e.PopByte();
    }
    return out;
}

QByteArray Values(const std::vector<OutByte>& out) {
    QByteArray bytes;
    for (const OutByte& o : out)
        bytes.append(char(o.value));
    return bytes;
}

int U8(const QByteArray& r, int offset) {
    return quint8(r.at(offset));
}
// Little-endian: the byte at offset is the low one.
int U16(const QByteArray& r, int offset) {
    return U8(r, offset) + 256 * U8(r, offset + 1);
}

// The answer delay of each of 20 keep-alives, measured on the wire.
std::vector<qint64> AnswerDelays(quint32 seed) {
    EcuEmulator::Options o;
    o.seed = seed;
    EcuEmulator e(o);
    std::vector<qint64> delays;
    for (int i = 0; i < 20; ++i) {
        // Requests are a second apart, so each answer has ended before the next request.
        Send(e, Request("3E01"), i * 1000000LL);
        const auto out = Drain(e);
        // A keep-alive's echo is 6 bytes and its answer 5. Any other count returns an empty
        // vector, which fails the caller's size check.
        if (out.size() != 6 + 5)
            return {};
        // A byte's time is when it ends, so out[6] minus one byte time is when the answer starts;
        // out[5] is the end of the echo.
        delays.push_back(out[6].atUs - kByteUs - out[5].atUs);
    }
    return delays;
}

} // namespace

// ---- the wire ------------------------------------------------------------------------------

TEST(EcuEmulatorWire, RealTimeEchoThenDelayedAnswer) {
    EcuEmulator e; // real time, 25–50 ms answer delay
    const qint64 t0 = 1000000;
    Send(e, Request("81"), t0);
    const auto out = Drain(e);
    ASSERT_EQ(out.size(), 5u + 7u);
    EXPECT_EQ(Values(out), Request("81") + Hex("83F110C16B8F3F"));
    // Echo byte i ends (i + 1) byte times after the request was sent at t0.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i].atUs, t0 + (i + 1) * kByteUs) << i;
    const qint64 delay = out[5].atUs - kByteUs - out[4].atUs;
    EXPECT_GE(delay, 25000);
    EXPECT_LE(delay, 50000);
    // Once started, the answer's bytes follow back to back.
    for (size_t i = 6; i < out.size(); ++i)
        EXPECT_EQ(out[i].atUs - out[i - 1].atUs, kByteUs) << i;
}

// Every N-th answer comes that much late, and still comes when the tester has sent its next
// request meanwhile: on the wire at its own time, after the next request's echo and answer.
TEST(EcuEmulatorWire, ALateAnswerComesEvenAfterTheNextRequest) {
    EcuEmulator::Options o;
    // With lateEvery 2 the second answer is the late one, held back by lateMs.
    o.lateEvery = 2;
    o.lateMs = 700;
    EcuEmulator e(o);
    Send(e, Request("81"), 0);
    EXPECT_EQ(Drain(e).size(), 5u + 7u);
    Send(e, Request("1081"), 1'000'000); // the second answer: late
    const qint64 requestEnd = 1'000'000 + 6 * kByteUs;
    Send(e, Request("3E01"), 1'400'000); // asked again before it came
    const auto out = Drain(e);
    // The 1081 echo (6 bytes), the keep-alive echo (6), the keep-alive's answer (5), then the late
    // answer (6).
    ASSERT_EQ(out.size(), 6u + 6u + 5u + 6u);
    EXPECT_EQ(Values(out),
              Request("1081") + Request("3E01") + KwpFrame(Hex("7E")) + KwpFrame(Hex("5081")));
    // The late answer's first byte is there 700 ms after the request's last one.
    EXPECT_EQ(out[17].atUs, requestEnd + 700'000 + kByteUs);
}

TEST(EcuEmulatorWire, AnswerDelaysFollowTheSeed) {
    const std::vector<qint64> a = AnswerDelays(7);
    ASSERT_EQ(a.size(), 20u);
    // The same seed gives the same delays and another seed other ones; more than three distinct
    // values show the delay is not constant.
    EXPECT_EQ(a, AnswerDelays(7));
    EXPECT_NE(a, AnswerDelays(8));
    EXPECT_GE(*std::min_element(a.begin(), a.end()), 25000);
    EXPECT_LE(*std::max_element(a.begin(), a.end()), 50000);
    EXPECT_GT(std::set<qint64>(a.begin(), a.end()).size(), 3u);
}

TEST(EcuEmulatorWire, LongAnswerGetsALengthByte) {
    EcuEmulator e(EcuEmulator::FastOptions());
    Send(e, Request("81"), 0);
    Send(e, Request("10810A"), 0);
    Drain(e);
    const QByteArray request = Request("2300FD0040");
    Send(e, request, 0);
    const QByteArray answer = Values(Drain(e)).mid(request.size());
    // 4 header bytes, a 65-byte payload (the service byte and 0x40 memory bytes) and one trailing
    // byte.
    ASSERT_EQ(answer.size(), 4 + 65 + 1);
    EXPECT_EQ(answer.left(5), Hex("80F1104163"));
    QByteArray memory;
    // The expected bytes are read back from the emulator's memory, so the test does not depend on
    // what that memory holds.
    for (quint32 a = 0xFD00; a < 0xFD40; ++a)
        memory.append(char(e.MemoryByte(a)));
    EXPECT_EQ(answer, KwpFrame(Hex("63") + memory));
}

TEST(EcuEmulatorWire, ResetDropsOutputAndHalfFrames) {
    EcuEmulator e(EcuEmulator::FastOptions());
    quint8 b = 0;
    qint64 at = 0;
    Send(e, Request("3E01"), 0);
    // Reset drops the queued echo and answer.
    e.Reset();
    EXPECT_FALSE(e.PeekByte(b, at));

    // Without the reset these three bytes would swallow the next request.
    Send(e, Hex("8210F1"), 0);
    e.Reset();
    Send(e, Request("3E01"), 0);
    EXPECT_EQ(Values(Drain(e)), Request("3E01") + KwpFrame(Hex("7E")));
}

// The backend advances the manual clock to each byte's due time, or to the read's timeout when no
// byte comes first.
TEST(SimPortBackendTest, ReadsWaitOnTheClockUpToTheTimeOut) {
    ManualClock clock;
    auto ecu = std::make_shared<EcuEmulator>(); // real time
    SimPortBackend line(ecu, clock);
    ASSERT_TRUE(line.Open(10400));
    const QByteArray request = Request("3E01");
    for (char c : request)
        ASSERT_TRUE(line.WriteByte(quint8(c)));

    quint8 b = 0;
    for (int i = 0; i < request.size(); ++i) {
        ASSERT_TRUE(line.ReadByte(b, 110));
        EXPECT_EQ(b, quint8(request[i]));
        // After each echo byte the clock stands at that byte's own due time.
        EXPECT_EQ(clock.NowUs(), (i + 1) * kByteUs);
    }
    const qint64 echoed = clock.NowUs();
    // The answer is at least 25 ms away: a 10 ms read gives up after exactly 10 ms.
    EXPECT_FALSE(line.ReadByte(b, 10));
    EXPECT_EQ(clock.NowUs(), echoed + 10000);
    ASSERT_TRUE(line.ReadByte(b, 110));
    EXPECT_EQ(b, 0x81);
    EXPECT_GE(clock.NowUs(), echoed + 25000 + kByteUs);
    EXPECT_LE(clock.NowUs(), echoed + 50000 + kByteUs);

    EXPECT_TRUE(line.Flush()); // drops the rest of the answer
    const qint64 flushed = clock.NowUs();
    // Nothing is left after Flush, so a 110 ms read times out and moves the clock exactly 110 ms.
    EXPECT_FALSE(line.ReadByte(b, 110));
    EXPECT_EQ(clock.NowUs(), flushed + 110000);

    line.Close();
    EXPECT_FALSE(line.WriteByte(0x00));
    // An unplugged emulator makes Open fail.
    ecu->SetFault(EcuEmulator::Fault::Unplugged);
    EXPECT_FALSE(line.Open(10400));
}

// ---- the engine ----------------------------------------------------------------------------

TEST(EcuEngine, WarmsUpIdlesAndRevs) {
    EcuEmulator e(EcuEmulator::FastOptions());
    int samples = 0, idling = 0, knocks = 0, maxRpm = 0, prevCoolant = -100;
    double mafIdle = 0, mafRev = 0;
    int nIdle = 0, nRev = 0;
    // 600 s of engine time at 100 ms steps: 6001 records.
    for (qint64 ms = 0; ms <= 600000; ms += 100) {
        const QByteArray r = e.EngineRecord(ms * 1000);
        ASSERT_EQ(r.size(), 35);
        const int coolant = U8(r, 9) - 40;
        const int rpm = U8(r, 12) * 40;
        const int throttle = U8(r, 11);
        const bool idleBit = U8(r, 3) & 0x02;
        const bool fuelCut = U8(r, 3) & 0x08;
        const bool knock = U8(r, 4) & 0x20;
        const double maf = U16(r, 25) / 10.0;
        const double pulseMs = U16(r, 23) / 125.0;
        const double airPerCycle = U16(r, 27) / 6.0;

        ASSERT_GE(rpm, 680) << ms;
        ASSERT_LE(rpm, 5000) << ms;
        ASSERT_NEAR(U8(r, 19) * 0.05 + 5.2, 14.0, 0.5) << ms;
        ASSERT_TRUE(!idleBit || throttle == 0) << ms;
        ASSERT_TRUE(!knock || rpm > 1500) << ms;
        // The injection pulse is zero exactly when the fuel-cut bit is set.
        ASSERT_EQ(pulseMs == 0, fuelCut) << ms;
        // For example, an airflow of 10 at byte 13 = 80 gives 10·10⁶/60/(2·800) ≈ 104 as the
        // expected air per cycle; 255 is skipped.
        if (U8(r, 13) < 255) { // speed to 10 rpm: air per intake stroke of four cylinders
            const double stroke = maf * 1e6 / 60 / (2 * U8(r, 13) * 10);
            ASSERT_NEAR(airPerCycle, stroke, stroke * 0.05) << ms;
        }
        // Coolant must not fall during the first two minutes.
        if (ms <= 120000) {
            ASSERT_GE(coolant, prevCoolant) << ms;
            prevCoolant = coolant;
        }

        ++samples;
        idling += idleBit;
        knocks += knock;
        maxRpm = std::max(maxRpm, rpm);
        if (idleBit) {
            mafIdle += maf;
            ++nIdle;
        } else if (rpm > 2000 && throttle > 10) {
            mafRev += maf;
            ++nRev;
        }
    }
    EXPECT_NEAR(U8(e.EngineRecord(0), 9) - 40, 20, 2);
    EXPECT_NEAR(U8(e.EngineRecord(600000000), 9) - 40, 90, 3);
    // Idle covers more than 60% of samples and revs pass 2500 rpm. Knock appears, but in under 5%
    // of samples. Revving airflow averages more than 1.5 times idle's.
    EXPECT_GT(idling, samples * 6 / 10);
    EXPECT_GT(maxRpm, 2500);
    EXPECT_GT(knocks, 0);
    EXPECT_LT(knocks, samples / 20);
    ASSERT_GT(nIdle, 0);
    ASSERT_GT(nRev, 0);
    EXPECT_GT(mafRev / nRev, 1.5 * mafIdle / nIdle);
}

TEST(EcuEngine, LayoutsPlaceTheSameQuantities) {
    EcuEmulator euro(EcuEmulator::FastOptions(Layout::Euro2));
    EcuEmulator russia(EcuEmulator::FastOptions(Layout::Russia83));
    // Samples every 7 s, 300 ms into the second. Both layouts at the same moment must agree byte
    // for byte on shared quantities, though air flow sits two bytes earlier in the Russia83
    // record.
    for (qint64 s = 0; s < 300; s += 7) {
        const qint64 t = s * 1000000 + 300000;
        const QByteArray a = euro.EngineRecord(t);
        const QByteArray b = russia.EngineRecord(t);
        ASSERT_EQ(a.size(), 35);
        ASSERT_EQ(b.size(), 31);
        EXPECT_EQ(a[9], b[9]) << s;                 // coolant
        EXPECT_EQ(a.mid(11, 5), b.mid(11, 5)) << s; // throttle .. idle-air regulator
        EXPECT_EQ(a.mid(17, 4), b.mid(17, 4)) << s; // advance .. desired idle
        EXPECT_EQ(a.mid(25, 4), b.mid(23, 4)) << s; // air flow, air per cycle
        EXPECT_EQ(U8(a, 1) & 0x01, 1);              // lambda sensor fitted
        EXPECT_EQ(U8(b, 1) & 0x01, 0);
    }
}

TEST(EcuEngine, AdcRecordFollowsTheEngine) {
    EcuEmulator e(EcuEmulator::FastOptions());
    const QByteArray cold = e.AdcRecord(0);
    const QByteArray warm = e.AdcRecord(600000000);
    ASSERT_GE(cold.size(), 11);
    EXPECT_EQ(cold[0], char(0x03));
    EXPECT_GT(U8(cold, 2), U8(warm, 2) + 50); // the coolant sensor's resistance falls
    EXPECT_NEAR(U8(warm, 4) * 5.0 / 256 / 0.287, 14.0, 0.5);

    // The throttle sensor's voltage follows the throttle position of the same moment.
    for (qint64 ms = 0; ms < 120000; ms += 50) {
        const QByteArray r = e.EngineRecord(ms * 1000);
        const QByteArray adc = e.AdcRecord(ms * 1000);
        ASSERT_NEAR(U8(adc, 6) * 5.0 / 256, 0.5 + 0.04 * U8(r, 11), 0.05) << ms;
    }
}
