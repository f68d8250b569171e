/*
 * Tests the KWP session services on the fake line of LinkFixture: which answer bytes each service
 * accepts and the error row it logs otherwise, the speed byte of the diagnostic session request,
 * the stop services and the session flag, and Connect's retries, layout probe and callbacks.
 * Answer and Silence queue the controller's replies in order before the awaited call consumes
 * them, so the queue must follow the order of the frames the service sends.
 */
#include "LinkFixture.h"
#include "async/RunTask.h"

namespace {

class KwpSessionTest : public LinkFixture {};

// Each answer is the response service byte followed by its data. The counts in the rows are of the
// data bytes after that byte: "C16B" gives length 1 against the two key bytes 6B 8F, and silence
// gives 0.
TEST_F(KwpSessionTest, ServicesAcceptOnlyTheirExactAnswers) {
    struct Case {
        const char* name;
        std::function<Task<bool>(KwpSession&)> call;
        const char* answer; // data bytes of the response frame, nullptr: silence
        bool accepted;
        const char* row; // expected last session-log row, nullptr: none
    } cases[] = {
        {"start ok", &KwpSession::StartCommunication, "C16B8F", true, nullptr},
        {"start wrong keys", &KwpSession::StartCommunication, "C1E98F", false,
         "E Startcommunication: Неподдерживаемые тип заголовка и временный параметр обмена: "
         "233 143|Должно быть: 6B 8F|"},
        {"start short", &KwpSession::StartCommunication, "C16B", false,
         "E Startcommunication: неверная длина ответа: 1|Должно быть: 2|"},
        {"start silent", &KwpSession::StartCommunication, nullptr, false,
         "E Startcommunication: неверная длина ответа: 0|Должно быть: 2|"},
        {"diag ok", &KwpSession::StartDiagnosticSession, "5081", true, nullptr},
        {"diag wrong byte", &KwpSession::StartDiagnosticSession, "5080", false,
         "E StartDiagnosticSession: неверный ответ: 128|Должно быть: 81|"},
        {"diag long", &KwpSession::StartDiagnosticSession, "508100", false,
         "E StartDiagnosticSession: неверная длина ответа: 2|Должно быть: 1|"},
        {"present ok", &KwpSession::TesterPresent, "7E", true, nullptr},
        {"present long", &KwpSession::TesterPresent, "7E01", false,
         "E TesterPresents: неверная длина ответа: 1|Должно быть: 0|"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty log and no active session, since a successful
        // StartDiagnosticSession sets the flag and the next case would otherwise inherit it.
        log.Clear();
        state.DiagSessionActive = false;
        if (c.answer)
            Answer(c.answer);
        else
            Silence();
        EXPECT_EQ(Await(c.call(session)), c.accepted) << c.name;
        if (c.row) {
            ASSERT_FALSE(log.rows.isEmpty()) << c.name;
            EXPECT_EQ(log.rows.last(), QString::fromUtf8(c.row)) << c.name;
        } else {
            EXPECT_TRUE(log.rows.isEmpty()) << c.name << log.rows.join('\n').toStdString();
        }
    }
}

TEST_F(KwpSessionTest, DiagnosticSessionSpeedByteFollowsTheSpeedText) {
    EXPECT_EQ(KwpSession::SpeedByte("10400"), 0x0A);
    EXPECT_EQ(KwpSession::SpeedByte("38400"), 0x26);
    EXPECT_EQ(KwpSession::SpeedByte("57600"), 0x39);
    EXPECT_EQ(KwpSession::SpeedByte("9600"), 0x00);
    session.SetSpeedTextSource([] { return QStringLiteral("38400"); });
    Answer("5081");
    EXPECT_TRUE(Await(session.StartDiagnosticSession()));
    EXPECT_TRUE(state.DiagSessionActive);
    // The request written is service 10, the byte 81 and the speed byte 0x26 from the 38400 text
    // source, framed with receiver address 0x10 and source address 0xF1.
    EXPECT_EQ(line->written, KwpFrame(Hex("108126"), 0x10, 0xF1));
}

TEST_F(KwpSessionTest, StopServicesUseCapitalMessagesAndKeepTheFlagOnBadAnswers) {
    Await(session.StopDiagnosticSession()); // no session: nothing is sent
    EXPECT_TRUE(line->written.isEmpty());

    state.DiagSessionActive = true;
    // "6001" carries one data byte where none is expected, so the stop is refused with a row and
    // the flag stays set; the bare "60" below then clears it.
    Answer("6001");
    Await(session.StopDiagnosticSession());
    EXPECT_TRUE(state.DiagSessionActive);
    EXPECT_EQ(log.rows.last(),
              QString("E StopDiagnosticSession: Неверная длина ответа: 1|Должно быть: 0|"));

    Answer("60");
    Await(session.StopDiagnosticSession());
    EXPECT_FALSE(state.DiagSessionActive);

    Answer("C2AA");
    Await(session.StopCommunication());
    EXPECT_EQ(log.rows.last(),
              QString("E StopCommunication: Неверная длина ответа: 1|Должно быть: 0|"));
}

TEST_F(KwpSessionTest, FlushFailureIsReportedAndTheStartGoesOn) {
    // With flushOk false the query logs the flush failure and still sends, so the start succeeds
    // on its answer.
    line->flushOk = false;
    Answer("C16B8F");
    EXPECT_TRUE(Await(session.StartCommunication()));
    EXPECT_EQ(log.rows, QStringList{"E Query: FlushBuffers: Ошибка очистки RX/TX|"});
}

class ConnectTest : public LinkFixture {
protected:
    // The port starts closed so that Connect opens it itself; applied counts calls of the first
    // callback, and timerSwitches records each value passed to the second.
    ConnectTest() { port.Disconnect(); }
    bool Connect() {
        return Await(
            session.Connect([this] { applied++; }, [this](bool on) { timerSwitches << on; }));
    }
    int applied = 0;
    QList<bool> timerSwitches;
};

TEST_F(ConnectTest, WrongKeyBytesAreRetriedForTenSecondsThenThePortCloses) {
    // A hundred wrong answers outlast the ten seconds of retries, so no try meets silence.
    for (int i = 0; i < 100; ++i)
        Answer("C1E98F");
    const qint64 t0 = clock.TickMs();
    EXPECT_FALSE(Connect());
    const qint64 spent = clock.TickMs() - t0;
    EXPECT_GT(spent, 10000);
    EXPECT_LT(spent, 11000);
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(state.DiagSessionActive);
    // Every try is made, one 220 ms exchange each; forty identical rows would say no more
    // than the one the attempt gives.
    EXPECT_GE(line->written.count(Hex("8110F18103")), 40);
    EXPECT_EQ(log.rows, QStringList{"E Startcommunication: Неподдерживаемые тип заголовка и "
                                    "временный параметр обмена: 233 143|Должно быть: 6B 8F|"});
    EXPECT_TRUE(timerSwitches.isEmpty());
}

TEST_F(ConnectTest, SucceedsOnTheSecondAttemptAndProbesTheLayout) {
    // Only a probe answer of 35 bytes after 0x61 leaves IsRussia83 false; 31, 36 and no answer at
    // all set it.
    struct Case {
        int probeLength;
        bool russia83;
    } cases[] = {{35, false}, {31, true}, {36, true}, {0, true}};
    for (const Case& c : cases) {
        // The previous case left the port open and the session active, so port, queued replies,
        // state and switches are all reset.
        port.Disconnect();
        line->replies.clear();
        state = LinkState();
        timerSwitches.clear();
        // The replies follow the order of Connect's exchanges: two starts, the diagnostic session,
        // tester present, then the probe.
        Silence();        // first StartCommunication times out
        Answer("C16B8F"); // second one succeeds
        Answer("5081");
        clock.SetTimeOfDay(QTime(10, 20, 30));
        const QTime before = clock.TimeOfDay();
        Answer("7E");
        if (c.probeLength)
            line->replies.push_back(
                KwpFrame(QByteArray(1, '\x61') + QByteArray(c.probeLength, '\x01')));
        else
            Silence();
        EXPECT_TRUE(Connect()) << c.probeLength;
        EXPECT_TRUE(port.Connected());
        EXPECT_TRUE(state.DiagSessionActive);
        EXPECT_GT(state.ConnectStartTime, before);
        EXPECT_EQ(state.IsRussia83, c.russia83) << c.probeLength;
        // A successful connect switches the timer off and then on again; the failed one above
        // never touches it.
        EXPECT_EQ(timerSwitches, (QList<bool>{false, true}));
    }
}

TEST_F(ConnectTest, DisconnectStopsTheSessionOnlyWhenThePortIsOpen) {
    Await(session.Disconnect());
    EXPECT_TRUE(line->written.isEmpty());

    port.Connect();
    state.DiagSessionActive = true;
    Answer("60");
    Answer("C2");
    Await(session.Disconnect());
    // The diagnostic session is stopped (20) before communication is (82), each answered by its
    // own queued reply.
    EXPECT_EQ(line->written, KwpFrame(Hex("20"), 0x10, 0xF1) + KwpFrame(Hex("82"), 0x10, 0xF1));
    EXPECT_FALSE(state.DiagSessionActive);
    EXPECT_FALSE(port.Connected());
}

TEST_F(ConnectTest, AdapterCheckSeesTheEcho) {
    // On a closed port the check writes FF and gives 1 when the echo comes back, 0 when it does
    // not, and leaves the port closed; on an open port it gives -1.
    EXPECT_EQ(Await(session.AdapterCheck()), 1);
    EXPECT_EQ(line->written, Hex("FF"));
    EXPECT_FALSE(port.Connected());
    line->echo = false;
    EXPECT_EQ(Await(session.AdapterCheck()), 0);
    port.Connect();
    EXPECT_EQ(Await(session.AdapterCheck()), -1);
}

} // namespace
