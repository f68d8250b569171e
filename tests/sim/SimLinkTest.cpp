/*
 * Drives the emulated controller through the real port driver, transport and session by way of
 * SimLink, checking session services, framing and injected faults. Each case builds a fresh
 * SimLink, so no emulator state or clock time carries over between them. Checks look at payloads
 * from Query, whole answers from Raw, the emulator's and LinkState's flags, and the rows the
 * transport logs, where a clean exchange logs no row at all.
 */
#include "sim/SimLink.h"
#include "async/RunTask.h"

#include "common/Cp1251.h"

#include <gtest/gtest.h>

using Fault = EcuEmulator::Fault;
using Layout = EcuEmulator::Layout;

namespace {

// The row logged when no answer arrives at all, as with a silent or slow controller.
const QString kNoAnswer = QStringLiteral("E ReadByte: Ошибка получения длины сообщения|");
// Logged before kNoAnswer when the echo is missing, because the controller's answer is then read
// as the echo.
const QString kNoAdapter =
    QStringLiteral("E Query: Нет ответа от адаптера|Проверьте подключение адаптера|.");

// Joins the log rows one per line, for readable failure messages.
QString Rows(const RecordingLog& log) {
    return log.rows.join(QLatin1Char('\n'));
}

} // namespace

// ---- session services ----------------------------------------------------------------------

TEST(SimSession, ConnectsAndProbesEachLayout) {
    // Per layout, the engine record's payload length and whether the session should detect
    // Russia83 while connecting.
    const struct {
        Layout layout;
        int engineLength;
        bool russia83;
    } cases[] = {{Layout::Euro2, 35, false}, {Layout::Russia83, 31, true}};
    for (const auto& c : cases) {
        SimLink s(EcuEmulator::FastOptions(c.layout));
        EXPECT_TRUE(Await(s.session.Connect(nullptr, nullptr)));
        EXPECT_TRUE(s.state.DiagSessionActive);
        EXPECT_EQ(s.state.IsRussia83, c.russia83);

        const QByteArray engine = s.Query("2101");
        ASSERT_EQ(engine.size(), c.engineLength);
        // Query strips the service identifier, so the first payload byte is the echoed record
        // number, 01 for 2101.
        EXPECT_EQ(quint8(engine[0]), 0x01);
        const QByteArray adc = s.Query("2103");
        ASSERT_GE(adc.size(), 11);
        EXPECT_EQ(quint8(adc[0]), 0x03);
        EXPECT_TRUE(Await(s.session.TesterPresent()));

        // Disconnect must clear both the tester's flag and the emulator's communication.
        Await(s.session.Disconnect());
        EXPECT_FALSE(s.state.DiagSessionActive);
        EXPECT_FALSE(s.ecu->CommunicationStarted());
        EXPECT_TRUE(s.log.rows.isEmpty()) << Rows(s.log).toStdString();
    }
}

TEST(SimSession, DataServicesNeedAnOpenSession) {
    SimLink s;
    s.port.Connect();
    // Every data service is refused with 7F, its service identifier and 22 until a diagnostic
    // session is open, e.g. 2101 gives 7F 21 22.
    const char* requests[] = {"2101", "2103", "1A90", "18000000", "140000", "1101", "2300FD0040"};
    auto expectRefusedAll = [&](const char* when) {
        for (const char* r : requests) {
            const QByteArray req = Hex(r);
            EXPECT_EQ(s.Raw(r), Hex("7F") + req.left(1) + Hex("22")) << when << " " << r;
        }
    };
    expectRefusedAll("before StartCommunication");
    // Opening a diagnostic session before StartCommunication is refused the same way.
    EXPECT_EQ(s.Raw("10810A"), Hex("7F1022"));

    ASSERT_TRUE(Await(s.session.StartCommunication()));
    expectRefusedAll("before StartDiagnosticSession");
    ASSERT_TRUE(Await(s.session.StartDiagnosticSession()));
    EXPECT_EQ(s.Query("2101").size(), 35);

    // Stopping the session brings the refusals back, with no log row on the tester's side.
    Await(s.session.StopDiagnosticSession());
    EXPECT_FALSE(s.state.DiagSessionActive);
    expectRefusedAll("after StopDiagnosticSession");
    EXPECT_TRUE(s.log.rows.isEmpty()) << Rows(s.log).toStdString();
}

TEST(SimSession, RefusesWhatItDoesNotKnow) {
    SimLink s;
    ASSERT_TRUE(s.Open());
    // An unknown service is refused with 11, unknown options with 12; a five-byte 23 request is
    // refused with 31, a six-byte one with 12.
    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {"31", "7F3111"},         {"2107", "7F2112"},         {"1A80", "7F1A12"},
        {"1102", "7F1112"},       {"3E02", "7F3E12"},         {"1082", "7F1012"},
        {"2301000040", "7F2331"}, {"230100000140", "7F2312"}, {"1800", "7F1812"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.Raw(c.request), Hex(c.answer)) << c.request;
    // Refusals leave the emulator's session open.
    EXPECT_TRUE(s.ecu->SessionOpen()); // a refusal does not end the session
}

TEST(SimSession, IdentificationTexts) {
    SimLink s;
    ASSERT_TRUE(s.Open());
    // Each positive identification answer echoes the option byte, so for 1A91 the first payload
    // byte is 91.
    for (const char* r : {"1A90", "1A91", "1A92", "1A94", "1A97", "1A98", "1A99", "1A9A", "21A0",
                          "21A1", "21A2", "21A3"}) {
        const QByteArray p = s.Query(r);
        ASSERT_GE(p.size(), 2) << r;
        EXPECT_EQ(p[0], Hex(r)[1]) << r; // the echoed option
    }
    // The echoed option is skipped before decoding the text.
    EXPECT_EQ(Cp1251::Decode(s.Query("1A91").mid(1)), QStringLiteral("ЯНВАРЬ 5.1"));
    EXPECT_EQ(s.Query("1A90").size(), 1 + 17); // a VIN has 17 characters

    // A controller that rejects one option still answers the others.
    s.ecu->RejectRequest(Hex("1A97"));
    EXPECT_TRUE(s.Query("1A97").isEmpty());
    EXPECT_FALSE(s.Query("1A98").isEmpty());
    // The rejected option comes back empty with no log row, unlike an answer that never arrives.
    EXPECT_TRUE(s.log.rows.isEmpty()) << Rows(s.log).toStdString();
}

TEST(SimSession, StoredCodesAreRemovedByClear) {
    SimLink s;
    ASSERT_TRUE(s.Open());
    // A count byte 03, then three entries, each two code bytes and the status byte E0.
    EXPECT_EQ(s.Query("18000000"), Hex("03"
                                       "0171E0"
                                       "0300E0"
                                       "1102E0"));
    // Clearing answers with the group bytes 0000, after which the count is 00 and the emulator
    // holds no codes.
    EXPECT_EQ(s.Query("140000"), Hex("0000"));
    EXPECT_EQ(s.Query("18000000"), Hex("00"));
    EXPECT_TRUE(s.ecu->StoredCodes().isEmpty());

    // SetStoredCodes replaces the list; the answer follows in the given order, each code with E0.
    s.ecu->SetStoredCodes({0x1234, 0x01A0});
    EXPECT_EQ(s.Query("18000000"), Hex("02"
                                       "1234E0"
                                       "01A0E0"));
}

TEST(SimSession, EcuResetSilencesTheControllerUntilANewSession) {
    SimLink s;
    ASSERT_TRUE(s.Open());
    // The reset answers with its type, 01, and then the controller stops answering.
    EXPECT_EQ(s.Query("1101"), Hex("01"));

    s.log.Clear();
    // Straight after the reset nothing answers, so StartCommunication fails with the no-length row
    // and a zero-length complaint.
    EXPECT_FALSE(Await(s.session.StartCommunication()));
    EXPECT_EQ(s.log.rows,
              QStringList({kNoAnswer, QStringLiteral("E Startcommunication: неверная "
                                                     "длина ответа: 0|Должно быть: 2|")}));

    // What the fault-code page does after the reset: wait six seconds, start again.
    Await(s.link.WaitMs(6000));
    s.log.Clear();
    // Awake again, but the old communication is gone: it hears nothing until a new one starts.
    EXPECT_TRUE(s.Query("2101").isEmpty());
    // Only the first row is checked here, the one for the missing length.
    EXPECT_EQ(s.log.rows.value(0), "E ReadByte: Ошибка получения длины сообщения|");
    s.log.Clear();
    // A new communication and diagnostic session bring the full 35-byte engine record back.
    EXPECT_TRUE(Await(s.session.StartCommunication()));
    EXPECT_TRUE(Await(s.session.StartDiagnosticSession()));
    EXPECT_EQ(s.Query("2101").size(), 35);
    EXPECT_TRUE(s.log.rows.isEmpty()) << Rows(s.log).toStdString();
}

TEST(SimSession, ReadMemoryAnswersInALengthByteFrame) {
    SimLink s;
    ASSERT_TRUE(s.Open());
    s.log.Clear();
    // Reads 0x40, that is 64, bytes from address 00FD5A.
    const QByteArray p = s.Query("2300FD5A40");
    ASSERT_EQ(p.size(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(quint8(p[i]), s.ecu->MemoryByte(0xFD5A + i)) << i;
    // Receive-log evidence that the answer came in a four-byte header frame whose length byte is
    // 65: 64 data bytes plus the service identifier.
    EXPECT_TRUE(s.log.rx.contains(QStringLiteral("len=0, 4byte zagolovok")));
    EXPECT_TRUE(s.log.rx.contains(QStringLiteral("len: ") + Cp1251::Char(65)));
    EXPECT_TRUE(s.log.rows.isEmpty()) << Rows(s.log).toStdString();
}

TEST(SimSession, RecordOverridesGiveExactBytes) {
    SimLink s;
    ASSERT_TRUE(s.Open());
    // 34 bytes: the record number 01, then i*7 for each following byte.
    QByteArray engine(1, char(0x01));
    for (int i = 1; i < 34; ++i) // 34 bytes: a layout no live record has
        engine.append(char(i * 7));
    s.ecu->SetEngineRecordOverride(engine);
    EXPECT_EQ(s.Query("2101"), engine);
    const QByteArray adc = Hex("03FF8040C020100A8A0506");
    s.ecu->SetAdcRecordOverride(adc);
    EXPECT_EQ(s.Query("2103"), adc);

    // An empty override returns to the generated 35-byte record.
    s.ecu->SetEngineRecordOverride({});
    EXPECT_EQ(s.Query("2101").size(), 35);
}

// An answer source answers first; nothing from it leaves the request to the controller, an
// empty answer is silence. A long answer goes out in a frame with a length byte.
TEST(SimSession, AnswerSourceComesBeforeTheController) {
    SimLink s;
    ASSERT_TRUE(s.Open());
    // 81 bytes, more than the 63 a KWP format byte's six length bits can hold.
    const QByteArray longAnswer = Hex("63") + QByteArray(80, '\x11');
    QList<QByteArray> asked;
    s.ecu->SetAnswerSource([&](const QByteArray& request, qint64) -> std::optional<QByteArray> {
        asked << request;
        if (request == Hex("2101"))
            return Hex("6101FF");
        if (request == Hex("2103"))
            return QByteArray();
        if (request == Hex("2300FD0050"))
            return longAnswer;
        return std::nullopt;
    });
    EXPECT_EQ(s.Raw("2101"), Hex("6101FF"));
    // An empty answer from the source sends nothing, and the single kNoAnswer row below comes from
    // this request.
    EXPECT_TRUE(s.Raw("2103").isEmpty());
    // The source returned nullopt, so the controller answered with its own identification text.
    EXPECT_EQ(s.Raw("1A90"), Hex("5A90") + Cp1251::Encode(QStringLiteral("XTA21124050012345")));
    EXPECT_EQ(s.Raw("2300FD0050"), longAnswer);
    // The source is asked for every request, including those it passes on to the controller.
    EXPECT_EQ(asked, (QList<QByteArray>{Hex("2101"), Hex("2103"), Hex("1A90"), Hex("2300FD0050")}));
    EXPECT_EQ(s.log.rows, QStringList{kNoAnswer});

    // With the source removed, the controller answers everything again.
    s.ecu->SetAnswerSource({});
    EXPECT_EQ(s.Query("2101").size(), 35);
}

// ---- framing -------------------------------------------------------------------------------

TEST(SimFraming, IgnoresFramesNotForItOrDamaged) {
    // The checksum is broken by adding one to the frame's last byte.
    QByteArray badSum = KwpFrame(Hex("2101"), 0x10, 0xF1);
    badSum[badSum.size() - 1] = char(badSum.back() + 1);
    const QByteArray cases[] = {
        badSum, KwpFrame(Hex("2101"), 0x11, 0xF1), // another controller
        KwpFrame(Hex("2101"), 0x10, 0xF0),         // another tester
        Hex("C210F12101E5"),                       // functional addressing
    };
    for (const QByteArray& frame : cases) {
        SimLink s;
        ASSERT_TRUE(s.Open());
        // Bytes go straight to the port, past the transport, so no answer is awaited.
        for (char c : frame)
            ASSERT_TRUE(s.port.SendByte(quint8(c)));
        Await(s.link.WaitMs(220));
        QByteArray heard;
        quint8 b = 0;
        while (s.port.ReadByte(b))
            heard.append(char(b));
        // Only the port's echo comes back; the controller ignored the frame.
        EXPECT_EQ(heard, frame) << frame.toHex().constData(); // the echo and nothing else

        s.log.Clear();
        // A normal query still works, so the ignored frame left nothing behind.
        EXPECT_EQ(s.Query("2101").size(), 35) << frame.toHex().constData();
        EXPECT_TRUE(s.log.rows.isEmpty()) << Rows(s.log).toStdString();
    }
}

TEST(SimFraming, APauseDropsAHalfFrame) {
    for (const int pauseMs : {10, 60}) {
        SimLink s;
        ASSERT_TRUE(s.Open());
        quint8 b = 0;
        // A header announcing two data bytes, with none sent after it.
        for (char c : Hex("8210F1")) {
            s.port.SendByte(quint8(c));
            // Taking each echo off keeps it out of the next query's read.
            s.port.ReadByte(b); // take the echo off the line
        }
        s.clock.Advance(pauseMs * 1000);
        const QByteArray p = s.Query("2101");
        // Within a frame's gap the bytes run on into the broken frame; after it they start anew.
        EXPECT_EQ(p.size(), pauseMs > 50 ? 35 : 0) << pauseMs;
    }
}

// ---- faults --------------------------------------------------------------------------------

TEST(SimFaults, EachFaultShowsInTheTransport) {
    const struct {
        Fault fault;
        QStringList rows;
        int payload;
    } cases[] = {
        {Fault::SilentController, {kNoAnswer}, 0},
        {Fault::NoEcho, {kNoAdapter, kNoAnswer}, 0}, // the answer is taken for the echo
        {Fault::BadChecksum, {QStringLiteral("E ReadBlock: CheckSum ERROR: cs <> b|")}, 35},
        {Fault::LostByte,
         {QStringLiteral("E ReadByte: Ошибка получения контрольной суммы данных|")},
         35},
        {Fault::SlowAnswers, {kNoAnswer}, 0},
        // The line goes away: the transport adds nothing of its own, the loss is reported
        // once by whoever watches the line.
        {Fault::Unplugged, {}, 0},
    };
    for (const auto& c : cases) {
        SimLink s;
        ASSERT_TRUE(s.Open());
        s.ecu->SetFault(c.fault);
        s.log.Clear();
        EXPECT_EQ(s.Query("2101").size(), c.payload) << int(c.fault);
        EXPECT_EQ(s.log.rows, c.rows) << int(c.fault) << "\n" << Rows(s.log).toStdString();
        // The line is reported lost only when unplugged.
        EXPECT_EQ(s.port.LineLost(), c.fault == Fault::Unplugged);

        // Once the fault is gone the next exchange is clean: nothing late or half-read
        // is left to spoil it.
        s.ecu->ClearFaults();
        // A lost line has to be reconnected and the session opened again before querying.
        if (s.port.LineLost()) {
            ASSERT_TRUE(s.Open()) << "plugged in again";
        }
        s.log.Clear();
        EXPECT_EQ(s.Query("2101").size(), 35) << int(c.fault);
        EXPECT_TRUE(s.log.rows.isEmpty()) << int(c.fault) << "\n" << Rows(s.log).toStdString();
    }
}

TEST(SimFaults, WrongKeyBytesNeverConnect) {
    SimLink s;
    s.ecu->SetFault(Fault::WrongKeyBytes);
    s.port.Connect();
    EXPECT_FALSE(Await(s.session.StartCommunication()));
    // 233 and 143 are the wrong key bytes E9 8F in decimal; the session expects 6B 8F.
    EXPECT_EQ(s.log.rows, QStringList(QStringLiteral(
                              "E Startcommunication: Неподдерживаемые тип заголовка и "
                              "временный параметр обмена: 233 143|Должно быть: 6B 8F|")));

    // Connect keeps retrying on the manual clock for over ten seconds, then leaves the port
    // disconnected.
    const qint64 t0 = s.clock.NowUs();
    EXPECT_FALSE(Await(s.session.Connect(nullptr, nullptr)));
    EXPECT_GT(s.clock.NowUs() - t0, 10'000'000) << "the connection tries for 10 s";
    EXPECT_FALSE(s.port.Connected());
}

TEST(SimFaults, SlowAnswerArrivesAfterTheReadTimeOut) {
    SimLink s;
    ASSERT_TRUE(s.Open());
    s.ecu->SetFault(Fault::SlowAnswers);
    s.link.SendFrame(Hex("3E01"));
    Await(s.link.WaitMs(220));
    // The first frame is the request's echo; the slow answer is not there yet, so the second read
    // is empty.
    EXPECT_EQ(Await(s.link.ReceiveFrame()), Hex("3E01"));
    EXPECT_TRUE(Await(s.link.ReceiveFrame()).isEmpty());
    // After the emulator's slow-answer delay, the late answer 7E can be read.
    Await(s.link.WaitMs(s.ecu->GetOptions().slowAnswerMs));
    EXPECT_EQ(Await(s.link.ReceiveFrame()), Hex("7E"));
}

TEST(SimFaults, UnpluggedAdapterIsNotFound) {
    SimLink s;
    s.ecu->SetFault(Fault::Unplugged);
    // Opening fails while unplugged; AdapterCheck gives 0, then 1 once plugged back in.
    EXPECT_FALSE(s.port.Connect());
    EXPECT_EQ(Await(s.session.AdapterCheck()), 0);
    s.ecu->SetFault(Fault::Unplugged, false);
    EXPECT_EQ(Await(s.session.AdapterCheck()), 1);
    // The stray 0xFF of the check does not wedge the controller.
    EXPECT_TRUE(s.Open());
}
