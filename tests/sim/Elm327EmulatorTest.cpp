#include "support/FakePort.h"
#include "support/ListText.h"

#include "sim/EcuEmulator.h"
#include "sim/Elm327Emulator.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Quirk = Elm327Emulator::Quirk;

// The emulated dongle with the controller behind it, talked to as a terminal would.
struct Terminal {
    explicit Terminal(Quirk quirk = Quirk::None, bool realTime = false) {
        EcuEmulator::Options o = realTime ? EcuEmulator::Options() : EcuEmulator::FastOptions();
        o.delayMinMs = o.delayMaxMs = realTime ? 30 : 0;
        ecu = std::make_shared<EcuEmulator>(o);
        Elm327Emulator::Options e;
        e.realTime = realTime;
        e.quirk = quirk;
        dongle = std::make_shared<Elm327Emulator>(ecu, e);
    }
    // Types the line at `at` and takes everything the dongle says, with the moment its last
    // byte is there.
    QByteArray Say(const QByteArray& line, qint64 at = 0) {
        for (char c : line + '\r')
            dongle->TesterByte(quint8(c), at);
        QByteArray out;
        quint8 b = 0;
        while (dongle->PeekByte(0, b, lastUs)) {
            out.append(char(b));
            dongle->PopByte();
        }
        return out;
    }
    // Echo, line feeds and spaces off, headers on, the controller's header.
    void SetUp() {
        for (const char* c : {"ATE0", "ATL0", "ATH1", "ATS0", "ATAL", "ATSP5", "ATSH8110F1"})
            Say(c);
    }

    std::shared_ptr<EcuEmulator> ecu;
    std::shared_ptr<Elm327Emulator> dongle;
    qint64 lastUs = 0;
};

QByteArray Line(const char* dataHex) {
    return KwpFrame(Hex(dataHex)).toHex().toUpper();
}

TEST(Elm327Emulator, AtCommandsAnswerAsTheDongleDoes) {
    Terminal t;
    // Power-on: echo and line feeds on.
    EXPECT_EQ(t.Say("ATZ"), "ATZ\r\n\r\n\r\nELM327 v1.5\r\n\r\n>");
    EXPECT_EQ(t.Say("ATE0"), "ATE0\r\nOK\r\n\r\n>");
    EXPECT_EQ(t.Say("ATL0"), "OK\r\r>");
    EXPECT_EQ(t.Say("ati"), "ELM327 v1.5\r\r>");
    EXPECT_EQ(t.Say("AT @1"), "OBDII to RS232 Interpreter\r\r>");
    EXPECT_EQ(t.Say("AT DP"), "AUTO\r\r>");
    EXPECT_EQ(t.Say("AT SP 5"), "OK\r\r>");
    EXPECT_EQ(t.Say("ATDP"), "ISO 14230-4 (KWP FAST)\r\r>");
    EXPECT_EQ(t.Say("ATDPN"), "5\r\r>");
    EXPECT_EQ(t.Say("AT SH 81 10 F1"), "OK\r\r>");
    EXPECT_EQ(t.Say("ATSH8110"), "?\r\r>");
    EXPECT_EQ(t.Say("ATST37"), "OK\r\r>");
    EXPECT_EQ(t.Say("ATSW00"), "OK\r\r>");
    EXPECT_EQ(t.Say("ATKW0"), "OK\r\r>");
    EXPECT_EQ(t.Say("ATRV"), "14.1V\r\r>");
    EXPECT_EQ(t.Say("ATXYZ"), "?\r\r>");
    EXPECT_EQ(t.Say("ATWS"), "\r\n\r\nELM327 v1.5\r\n\r\n>") << "line feeds are on again";
}

// A request goes out with the header set by AT SH after a fast init; the answer comes back as
// the dongle's settings say.
TEST(Elm327Emulator, RequestsGoOutOnTheKLineAndTheAnswersComeBackInHex) {
    Terminal t;
    t.SetUp();
    EXPECT_EQ(t.Say("81"), "BUS INIT: ...OK\r" + Line("C16B8F") + "\r\r>");
    EXPECT_TRUE(t.dongle->BusInitialised());
    EXPECT_EQ(t.Say("10 81 0A"), Line("5081") + "\r\r>");
    const QByteArray record = t.Say("21011");
    EXPECT_EQ(record, Line(("6101" + t.ecu->EngineRecord(0).mid(1).toHex()).constData()) + "\r\r>");
    EXPECT_EQ(t.Say(""), record) << "a carriage return alone repeats the request";

    t.Say("ATH0");
    t.Say("ATS1");
    EXPECT_EQ(t.Say("3E01"), "7E \r\r>");
    t.Say("ATNL");
    EXPECT_EQ(t.Say("2101").size(), QByteArray("61 01 AB 5E 02 06 00 \r\r>").size())
        << "without long messages seven data bytes are shown";
    EXPECT_EQ(t.Say("3E 01 02 03 04 05 06 07"), "?\r\r>") << "eight bytes need AT AL";
    EXPECT_EQ(t.Say("21 0"), "?\r\r>") << "an answer count of zero is no count";
}

TEST(Elm327Emulator, SearchingNoDataAndAFailedInit) {
    Terminal automatic;
    for (const char* c : {"ATE0", "ATL0", "ATH1", "ATS0", "ATSH8110F1"})
        automatic.Say(c);
    EXPECT_EQ(automatic.Say("81"), "SEARCHING...\r" + Line("C16B8F") + "\r\r>");
    EXPECT_EQ(automatic.Say("ATDPN"), "A5\r\r>");

    Terminal functional; // the default header addresses every controller but this one
    functional.Say("ATE0");
    functional.Say("ATL0");
    EXPECT_EQ(functional.Say("81"), "SEARCHING...\rUNABLE TO CONNECT\r\r>");

    Terminal silent;
    silent.SetUp();
    silent.ecu->SetFault(EcuEmulator::Fault::SilentController);
    EXPECT_EQ(silent.Say("81"), "BUS INIT: ...ERROR\r\r>");
    silent.ecu->SetFault(EcuEmulator::Fault::SilentController, false);
    EXPECT_EQ(silent.Say("81"), "BUS INIT: ...OK\r" + Line("C16B8F") + "\r\r>");
    silent.ecu->SetFault(EcuEmulator::Fault::SilentController);
    EXPECT_EQ(silent.Say("3E01"), "NO DATA\r\r>");

    Terminal wrongKeys; // key bytes E9 8F pass the dongle's own check: 8F ends them
    wrongKeys.SetUp();
    wrongKeys.ecu->SetFault(EcuEmulator::Fault::WrongKeyBytes);
    EXPECT_EQ(wrongKeys.Say("81"), "BUS INIT: ...OK\r" + Line("C1E98F") + "\r\r>");

    Terminal badSum;
    badSum.SetUp();
    badSum.Say("81");
    badSum.ecu->SetFault(EcuEmulator::Fault::BadChecksum);
    QByteArray frame = KwpFrame(Hex("7E"));
    frame[frame.size() - 1] = char(quint8(frame.back()) + 1);
    EXPECT_EQ(badSum.Say("3E01"), frame.toHex().toUpper() + "<DATA ERROR\r\r>");
}

TEST(Elm327Emulator, TheClonesQuirks) {
    Terminal clone(Quirk::LackingClone);
    EXPECT_EQ(clone.Say("ATWS"), "ATWS\r\n?\r\n\r\n>");
    EXPECT_EQ(clone.Say("ATZ"), "ATZ\r\n\r\n\r\nELM327 v2.1\r\n\r\n>");
    clone.SetUp();
    for (const char* c : {"ATKW0", "ATSW00", "ATWM8110F13E", "ATAT1"})
        EXPECT_EQ(clone.Say(c), "?\r\r>") << c;
    EXPECT_EQ(clone.Say("81 1"), "?\r\r>");
    EXPECT_EQ(clone.Say("81"), "BUS INIT: ...OK\r" + Line("C16B8F") + "\r\r>");

    Terminal cutter(Quirk::Truncating);
    cutter.SetUp(); // AT AL included, and taken
    cutter.Say("81");
    cutter.Say("10810A");
    const QByteArray whole = KwpFrame(Hex("6101") + cutter.ecu->EngineRecord(0).mid(1));
    EXPECT_EQ(cutter.Say("2101"), whole.left(3 + 7).toHex().toUpper() + "\r\r>");
}

// On the wire's time: an answer is printed when the controller's last byte is in, at once when
// the request said how many answers to expect, else after the AT ST time-out; a byte that
// comes while the dongle is busy stops it.
TEST(Elm327Emulator, AnswersComeOnTheWiresTime) {
    Terminal t(Quirk::None, /*realTime=*/true);
    qint64 now = 0;
    auto say = [&](const char* line) {
        const QByteArray out = t.Say(line, now);
        now = t.lastUs + 100000; // the next command a while after the prompt
        return out;
    };
    for (const char* c : {"ATE0", "ATL0", "ATH1", "ATS0", "ATSP5", "ATSH8110F1", "ATST37"})
        say(c);
    say("81");
    say("10810A");
    const qint64 counted0 = now;
    say("3E01 1");
    const qint64 counted = t.lastUs - counted0;
    const qint64 uncounted0 = now;
    say("3E01");
    const qint64 uncounted = t.lastUs - uncounted0;
    const qint64 charUs = 10'000'000 / 38400;
    // Not told how many answers to expect, it prints the answer's line (ten characters and its
    // carriage return) as it comes in, and its prompt only once the AT ST time-out (55 units of
    // 4.096 ms) has passed without another.
    EXPECT_EQ(uncounted - counted, 55 * 4096 - 11 * charUs);
    // The carriage return in at 38400 baud; six bytes out at 10400 baud (header, 3E 01,
    // checksum), the controller's 30 ms, five bytes back (81 F1 10 7E and the checksum); then
    // their ten characters, "\r\r>" out.
    const qint64 byteUs = 962; // 10 bits at 10400 baud: 961.5 µs
    EXPECT_EQ(counted, charUs + 6 * byteUs + 30000 + 5 * byteUs + 13 * charUs);

    // Interrupted while it waits for the controller.
    for (char c : QByteArray("2101\r"))
        t.dongle->TesterByte(quint8(c), now);
    t.dongle->TesterByte('X', now + 10000);
    QByteArray out;
    quint8 b = 0;
    qint64 at = 0;
    while (t.dongle->PeekByte(0, b, at)) {
        out.append(char(b));
        t.dongle->PopByte();
    }
    EXPECT_EQ(out, "STOPPED\r\r>");
}

} // namespace

namespace {

Terminal WithOptions(const Elm327Emulator::Options& options) {
    Terminal t;
    t.dongle = std::make_shared<Elm327Emulator>(t.ecu, options);
    return t;
}

// What the dongles people own do differently, on demand: their own name, "BUSINIT" without
// its blank, "?" to chosen commands, an error word instead of every N-th answer.
TEST(Elm327Emulator, TheDonglesPersonalities) {
    Elm327Emulator::Options o;
    o.realTime = false;
    o.name = QStringLiteral("OBDII v1.5");
    o.busInitNoSpace = true;
    o.refuse = {QStringLiteral("ATAL"), QStringLiteral("ATST")};
    o.errorEvery = 3;
    o.errorWord = QStringLiteral("FB ERROR");
    Terminal t = WithOptions(o);
    EXPECT_EQ(t.Say("ATZ"), "ATZ\r\n\r\n\r\nOBDII v1.5\r\n\r\n>");
    EXPECT_EQ(t.Say("ATI"), "ATI\r\nOBDII v1.5\r\n\r\n>");
    t.SetUp();
    EXPECT_EQ(t.Say("ATAL"), "?\r\r>");
    EXPECT_EQ(t.Say("AT ST 37"), "?\r\r>");
    EXPECT_EQ(t.Say("81"), "BUSINIT: ...OK\r" + Line("C16B8F") + "\r\r>");
    EXPECT_EQ(t.Say("1081"), Line("5081") + "\r\r>");
    EXPECT_EQ(t.Say("3E01"), "FB ERROR\r\r>") << "the third request";
    EXPECT_EQ(t.Say("3E01"), Line("7E") + "\r\r>");
}

// A Bluetooth link that stalls: every N-th answer reaches the tester that much later, and
// what follows it queues behind; the dongle itself is done and takes the next command.
TEST(Elm327Emulator, AStalledAnswerArrivesLateAndHoldsUpWhatFollows) {
    Elm327Emulator::Options o;
    o.realTime = false;
    o.stallEvery = 2;
    o.stallMs = 1500;
    Terminal t = WithOptions(o);
    t.SetUp();
    t.Say("81", 0);
    EXPECT_EQ(t.lastUs, 0);
    EXPECT_EQ(t.Say("1081", 10'000), Line("5081") + "\r\r>");
    EXPECT_EQ(t.lastUs, 1'510'000) << "the second answer is held 1.5 s";
    // Sent before the held answer is out: no "STOPPED", the answer queues behind.
    EXPECT_EQ(t.Say("3E01", 20'000), Line("7E") + "\r\r>");
    EXPECT_EQ(t.lastUs, 1'510'000);
}

} // namespace
