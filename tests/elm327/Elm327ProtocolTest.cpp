#include "ElmLink.h"
#include "ScriptedDongle.h"

#include "link/protocol/ExchangeObserver.h"
#include "sim/Elm327Emulator.h"

#include <gtest/gtest.h>

namespace {

using Outcome = ExchangeRecord::Outcome;
using Quirk = Elm327Emulator::Quirk;

// The set-up every start sends after the reset, written out by hand: what the dongle is told.
const QStringList kSetUp = {"ATE0",  "ATL0",       "ATS0",  "ATH1",   "ATAL",
                            "ATSP5", "ATSH8110F1", "ATKW0", "ATSW00", "ATST37"};

struct Outcomes : IExchangeObserver {
    std::vector<ExchangeRecord> seen;
    void ExchangeDone(const ExchangeRecord& e) override { seen.push_back(e); }
};

// The protocol over the scripted dongle on a manual clock.
struct ScriptedLink {
    ScriptedLink() {
        dongle->clock = &clock;
        link.SetAdapter(&elm);
        link.AddObserver(&outcomes);
    }
    ~ScriptedLink() { link.RemoveObserver(&outcomes); }
    bool Start() { return port.Connect() && Await(session.PrepareAdapter()); }
    bool Open() {
        return Start() && Await(session.StartCommunication()) &&
               Await(session.StartDiagnosticSession());
    }
    QByteArray Query(const char* hex) { return Await(link.KwpQuery(Hex(hex))); }

    ManualClock clock;
    std::shared_ptr<Dongle> dongle = std::make_shared<Dongle>();
    RecordingLog log;
    LinkState state;
    TCommPortDriver port{[d = dongle](const QString&) { return std::make_unique<DongleLine>(d); }};
    KwpTransport link{port, clock, state, log, log};
    KwpSession session{link};
    Elm327Protocol elm{link};
    Outcomes outcomes;
};

std::string Rows(const RecordingLog& log) {
    return log.rows.join('\n').toStdString();
}

TEST(Elm327Protocol, AStartResetsTheDongleAndSetsItUpInOrder) {
    ElmLink l;
    ASSERT_TRUE(l.Start()) << Rows(l.log);
    EXPECT_EQ(l.log.tx, QStringList{"ATWS"} + kSetUp);
    EXPECT_EQ(l.elm.Name(), "ELM327 v1.5");
    EXPECT_TRUE(l.elm.Refused().isEmpty());
    EXPECT_TRUE(l.log.rows.isEmpty()) << Rows(l.log);
    // The histories show the lines: the dongle's name after the reset, its answers after.
    EXPECT_TRUE(l.log.rx.contains("ELM327 v1.5"));
    EXPECT_EQ(l.log.rx.count("OK"), kSetUp.size());

    // The session then runs through it, the whole 35-byte record included.
    ASSERT_TRUE(Await(l.session.StartCommunication()));
    ASSERT_TRUE(Await(l.session.StartDiagnosticSession()));
    EXPECT_EQ(l.Query("2101"), l.ecu->EngineRecord(l.clock.NowUs()));
    EXPECT_EQ(l.log.tx.mid(kSetUp.size() + 1), (QStringList{"81 1", "10810A 1", "2101 1"}));
    EXPECT_TRUE(l.log.rows.isEmpty()) << Rows(l.log);
}

// Required commands end the start when refused; optional ones are done without, named once.
TEST(Elm327Protocol, RequiredCommandsMustBeTakenOptionalOnesMayBeRefused) {
    const struct {
        const char* command;
        bool required;
    } commands[] = {{"ATE0", true},    {"ATL0", false},  {"ATS0", false},      {"ATH1", true},
                    {"ATAL", false},   {"ATSP5", true},  {"ATSH8110F1", true}, {"ATKW0", false},
                    {"ATSW00", false}, {"ATST37", false}};
    for (const auto& c : commands) {
        ScriptedLink l;
        l.dongle->refused = {c.command};
        const bool started = l.Start();
        EXPECT_EQ(started, !c.required) << c.command;
        if (c.required) {
            EXPECT_EQ(l.dongle->lines.last(), c.command);
            EXPECT_EQ(l.log.rows, QStringList{QStringLiteral("E ELM327: ELM327 v1.5 не выполнил "
                                                             "команду ") +
                                              c.command + ": «?»|"});
        } else {
            EXPECT_EQ(l.elm.Refused(), QStringList{c.command});
            EXPECT_EQ(l.log.rows, QStringList{QStringLiteral("W ELM327: ELM327 v1.5 не знает "
                                                             "команд ") +
                                              c.command + ": Kelvo обходится без них|"});
            EXPECT_EQ(l.Query("2101").size(), 35) << c.command;
        }
    }
}

// A clone that lacks commands: the full reset in place of the quick one, its refusals named
// once, requests sent again without the number of answers and never with it after that.
TEST(Elm327Protocol, AClonesMissingCommandsAreDoneWithout) {
    ElmLink l(Quirk::LackingClone);
    ASSERT_TRUE(l.Start()) << Rows(l.log);
    EXPECT_EQ(l.log.tx.mid(0, 2), (QStringList{"ATWS", "ATZ"}));
    EXPECT_EQ(l.elm.Name(), "ELM327 v2.1");
    EXPECT_EQ(l.elm.Refused(), (QStringList{"ATKW0", "ATSW00"}));
    const QStringList warned = {
        "W ELM327: ELM327 v2.1 не знает команд ATKW0, ATSW00: Kelvo обходится без них|"};
    EXPECT_EQ(l.log.rows, warned);

    l.log.tx.clear();
    ASSERT_TRUE(Await(l.session.StartCommunication()));
    ASSERT_TRUE(Await(l.session.StartDiagnosticSession()));
    EXPECT_EQ(l.Query("2101").size(), 35);
    EXPECT_EQ(l.log.tx, (QStringList{"81 1", "81", "10810A", "2101"}));
    EXPECT_FALSE(l.elm.AnswerCount());

    // Set up again on the same dongle (a reconnection): nothing new to say about it.
    l.port.Disconnect();
    ASSERT_TRUE(l.Start());
    EXPECT_EQ(l.log.rows, warned);
}

TEST(Elm327Protocol, NoDongleOrAnotherAdapterFailsTheStartWithOneRow) {
    ScriptedLink silent;
    silent.dongle->silent = true;
    const qint64 t0 = silent.clock.NowUs();
    EXPECT_FALSE(silent.Start());
    EXPECT_EQ(silent.log.rows,
              QStringList{"E ELM327: Адаптер ELM327 не отвечает на сброс (ATWS, ATZ)|Проверьте "
                          "подключение адаптера, его тип и скорость в параметрах соединения|"});
    // Each reset is given its three seconds, then a second for the prompt after the dongle is
    // interrupted, and the line 50 ms of quiet.
    EXPECT_EQ(silent.clock.NowUs() - t0, 2 * (3000 + 1000 + 50) * 1000);

    // A plain K-line adapter echoes every byte and says nothing of its own.
    ManualClock clock;
    auto ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
    RecordingLog log;
    LinkState state;
    TCommPortDriver port(
        [&](const QString&) { return std::make_unique<SimPortBackend>(ecu, clock); });
    KwpTransport link(port, clock, state, log, log);
    KwpSession session(link);
    Elm327Protocol elm(link);
    link.SetAdapter(&elm);
    ASSERT_TRUE(port.Connect());
    EXPECT_FALSE(Await(session.PrepareAdapter()));
    EXPECT_EQ(log.rows, QStringList{"E ELM327: На сброс (ATZ) ответил не ELM327: «ATZ»|Проверьте "
                                    "тип адаптера в параметрах соединения|"});
    port.Disconnect();
    ASSERT_TRUE(port.Connect());
    EXPECT_FALSE(Await(elm.Check()));
    EXPECT_EQ(elm.CheckDetail(), "На команду ATI ответил не ELM327: «ATI».");
}

// Each of the dongle's failures is one row with its own text and an outcome the recording and
// the supervisor understand; the exchange after it is answered right.
TEST(Elm327Protocol, EachFailureIsOneRowAndTheNextExchangeIsRight) {
    const QByteArray record = Dongle::Good(Hex("2101"));
    const struct {
        const char* name;
        QList<QByteArray> answers;
        Outcome outcome;
        bool silent;
        QString row;
    } cases[] = {
        {"no data",
         {"NO DATA\r\r>"},
         Outcome::NoAnswer,
         false,
         "E ELM327: Контроллер не ответил на запрос: NO DATA|Проверьте зажигание|"},
        {"bus init",
         {"BUS INIT: ...ERROR\r\r>"},
         Outcome::NoAnswer,
         false,
         "E ELM327: Адаптер не смог начать обмен с контроллером: BUS INIT: ...ERROR|Проверьте "
         "зажигание и подключение адаптера к колодке|"},
        {"bus error",
         {"BUS ERROR\r\r>"},
         Outcome::NoAnswer,
         false,
         "E ELM327: Ошибка на линии K-line: BUS ERROR|Проверьте подключение адаптера к "
         "колодке|"},
        {"data error",
         {"DATA ERROR\r\r>"},
         Outcome::Cut,
         false,
         "E ELM327: Ответ контроллера пришёл искажённым: DATA ERROR|"},
        {"buffer full",
         {"BUFFER FULL\r\r>"},
         Outcome::Cut,
         false,
         "E ELM327: ELM327 v1.5 не успел передать ответ: BUFFER FULL|Выберите в параметрах "
         "соединения большую скорость адаптера|"},
        {"stopped",
         {"STOPPED\r\r>"},
         Outcome::NoEcho,
         false,
         "E ELM327: ELM327 v1.5 прервал запрос: STOPPED|"},
        // Refused with and without the number of answers: the request itself is refused.
        {"not understood",
         {"?\r\r>", "?\r\r>"},
         Outcome::NoEcho,
         false,
         "E ELM327: ELM327 v1.5 не понял команду «2101»: ?|"},
        {"unable",
         {"UNABLE TO CONNECT\r\r>"},
         Outcome::NoAnswer,
         false,
         "E ELM327: ELM327 v1.5 не нашёл связи с контроллером: UNABLE TO CONNECT|Проверьте "
         "зажигание и подключение адаптера к колодке|"},
        {"cut by the dongle",
         {record.left(2 * 10) + "\r\r>"},
         Outcome::Cut,
         false,
         "E ELM327: ELM327 v1.5 обрезал ответ контроллера: пришло 7 байт из 36|Этот адаптер не "
         "передаёт длинные ответы целиком: нужен другой адаптер|"},
        {"line cut short",
         {record.left(2 * 10)},
         Outcome::Cut,
         false,
         "E ELM327: Ответ адаптера ELM327 v1.5 оборвался без приглашения '>': пришло 7 байт из "
         "36|"},
        {"nothing at all",
         {""},
         Outcome::NoEcho,
         true,
         "E ELM327: Нет ответа от адаптера ELM327 v1.5|Проверьте подключение адаптера|"},
    };
    for (const auto& c : cases) {
        ScriptedLink l;
        ASSERT_TRUE(l.Open()) << Rows(l.log);
        for (const QByteArray& a : c.answers)
            l.dongle->answers.push_back(a);
        l.outcomes.seen.clear();
        EXPECT_TRUE(l.Query("2101").isEmpty()) << c.name;
        EXPECT_EQ(l.log.rows, QStringList{c.row}) << c.name;
        ASSERT_EQ(l.outcomes.seen.size(), 1u) << c.name;
        EXPECT_EQ(l.outcomes.seen[0].outcome, c.outcome) << c.name;
        EXPECT_EQ(l.outcomes.seen[0].silent, c.silent) << c.name;

        EXPECT_EQ(l.Query("2101"), QByteArray(1, '\x01') + QByteArray(34, '\x22')) << c.name;
        EXPECT_EQ(l.log.rows.size(), 1) << c.name << ": " << Rows(l.log);
        EXPECT_EQ(l.outcomes.seen.back().outcome, Outcome::Answer) << c.name;
    }
}

TEST(Elm327Protocol, AWrongChecksumIsReportedAndItsPayloadStillUsed) {
    ScriptedLink l;
    ASSERT_TRUE(l.Open());
    QByteArray frame = KwpFrame(Hex("6101") + QByteArray(34, '\x33'));
    frame[frame.size() - 1] = char(quint8(frame.back()) ^ 0x55);
    l.dongle->answers.push_back(frame.toHex().toUpper() + "\r\r>");
    EXPECT_EQ(l.Query("2101"), QByteArray(1, '\x01') + QByteArray(34, '\x33'));
    EXPECT_EQ(l.log.rows, QStringList{"E ELM327: Неверная контрольная сумма ответа контроллера|"});
    EXPECT_EQ(l.outcomes.seen.back().outcome, Outcome::BadChecksum);
}

// Bytes that belong to no answer are thrown away before the next command goes out, so they
// are never read as its answer; the user is told.
TEST(Elm327Protocol, StrayAndLateBytesAreDiscardedAndTheAnswersStayInStep) {
    const QByteArray payload = QByteArray(1, '\x01') + QByteArray(34, '\x22');
    ScriptedLink l;
    ASSERT_TRUE(l.Open());

    // Unasked: a dongle that reset itself (its banner), with noise. It has forgotten its
    // set-up, which is made again before the request goes out.
    l.dongle->pending = QByteArray("\x00\rELM327 v1.5\r\r>", 16);
    l.dongle->lines.clear();
    EXPECT_EQ(l.Query("2101"), payload);
    EXPECT_EQ(l.log.rows, QStringList{"W ELM327: Посторонние байты от адаптера отброшены: "
                                      "«\\x00\\x0DELM327 v1.5\\x0D\\x0D>»|"});
    EXPECT_EQ(l.dongle->lines, QStringList{"ATWS"} + kSetUp + QStringList{"2101 1"});
    // Its answer says it restarted after a voltage dip: set up again before the next one.
    l.log.rows.clear();
    l.dongle->answers.push_back("LV RESET\r\r>");
    EXPECT_TRUE(l.Query("2101").isEmpty());
    l.dongle->lines.clear();
    EXPECT_EQ(l.Query("2101"), payload);
    EXPECT_EQ(l.dongle->lines.first(), "ATWS");
    EXPECT_EQ(l.log.rows, QStringList{"E ELM327: ELM327 v1.5 сообщил об ошибке: LV RESET|"});

    // Late: the answer comes whole, its prompt only after the wait for it has ended. The
    // dongle is interrupted, its prompt comes, and the answer is this request's after all.
    l.log.rows.clear();
    const QByteArray record = Dongle::Good(Hex("2101"));
    l.dongle->answers.push_back(record.left(record.size() - 3));
    l.dongle->afterTimeout = "\r\r>";
    EXPECT_EQ(l.Query("2101"), payload);
    EXPECT_EQ(l.dongle->interrupts, 1);
    EXPECT_EQ(l.Query("2101"), payload);
    EXPECT_TRUE(l.log.rows.isEmpty()) << Rows(l.log);
    EXPECT_EQ(l.dongle->lines.mid(l.dongle->lines.size() - 2), (QStringList{"2101 1", "2101 1"}));
    // Late past the interruption too: what comes after the prompt is thrown away with a
    // warning, never read as the next answer.
    l.dongle->answers.push_back(record.left(record.size() - 3));
    l.dongle->afterTimeout = "\r\r>" + record;
    EXPECT_EQ(l.Query("2101"), payload);
    EXPECT_EQ(l.log.rows.size(), 1);
    EXPECT_TRUE(l.log.rows.value(0).startsWith("W ELM327: Посторонние байты от адаптера "
                                               "отброшены: «A4F1106101"))
        << Rows(l.log);
    EXPECT_EQ(l.Query("2101"), payload);
    EXPECT_EQ(l.log.rows.size(), 1) << Rows(l.log);
}

// A controller that stays silent is one event: one row, however many polls go unanswered, and
// one again when it falls silent anew.
TEST(Elm327Protocol, ARunOfTheSameFailureIsOneRow) {
    ScriptedLink l;
    ASSERT_TRUE(l.Open());
    for (int i = 0; i < 3; ++i)
        l.dongle->answers.push_back("NO DATA\r\r>");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(l.Query("2101").isEmpty());
    EXPECT_EQ(l.log.rows.size(), 1) << Rows(l.log);
    EXPECT_EQ(l.Query("2101").size(), 35);
    l.dongle->answers.push_back("NO DATA\r\r>");
    EXPECT_TRUE(l.Query("2101").isEmpty());
    EXPECT_EQ(l.log.rows.size(), 2) << Rows(l.log);
}

// The dongle is told the query interval as its time-out and given a second beyond it for the
// fast init; a silent one costs exactly that, and the wait for its prompt once interrupted.
TEST(Elm327Protocol, TheAnswersWaitFollowsTheQueryInterval) {
    ScriptedLink l;
    l.link.SetIntervalSource([] { return 500.0; });
    ASSERT_TRUE(l.Open());
    EXPECT_TRUE(l.dongle->lines.contains("ATST7D")); // 125 units of 4 ms
    l.dongle->answers.push_back("");
    const qint64 t0 = l.clock.NowUs();
    l.Query("2101");
    EXPECT_EQ(l.clock.NowUs() - t0, (500 + 1000 + 1000 + 50) * 1000);
}

// The test page's "Open Port" opens the line by hand: the next exchange sets the dongle up
// first, as a connection would have.
TEST(Elm327Protocol, ALineOpenedAnewIsSetUpBeforeItsFirstRequest) {
    ScriptedLink l;
    ASSERT_TRUE(l.Open());
    l.port.Disconnect();
    ASSERT_TRUE(l.port.Connect());
    l.dongle->lines.clear();
    EXPECT_EQ(l.Query("2101").size(), 35);
    EXPECT_EQ(l.dongle->lines, QStringList{"ATWS"} + kSetUp + QStringList{"2101 1"});

    // With the port closed nothing is sent and one row says why.
    l.port.Disconnect();
    l.log.rows.clear();
    EXPECT_TRUE(l.Query("2101").isEmpty());
    EXPECT_EQ(l.log.rows, QStringList{"E ELM327: Порт адаптера закрыт: запрос не отправлен|"});
}

TEST(Elm327Protocol, TheCheckNamesTheDongleOrSaysWhyNot) {
    ScriptedLink named;
    ASSERT_TRUE(named.port.Connect());
    EXPECT_TRUE(Await(named.elm.Check()));
    EXPECT_EQ(named.elm.CheckDetail(), "ELM327 v1.5");
    EXPECT_EQ(named.dongle->lines, QStringList{"ATI"});

    ScriptedLink silent;
    silent.dongle->silent = true;
    ASSERT_TRUE(silent.port.Connect());
    EXPECT_FALSE(Await(silent.elm.Check()));
    EXPECT_EQ(silent.elm.CheckDetail(), "Адаптер ELM327 не ответил на команду ATI.");
}

// With headers on the dongle shows each answer's length, so one that cuts the long record is
// caught and named; the record layout probe then finds no 35-byte record.
TEST(Elm327Protocol, ADongleThatCutsLongAnswersIsNamed) {
    ElmLink l(Quirk::Truncating);
    ASSERT_TRUE(l.Open()) << Rows(l.log);
    EXPECT_TRUE(l.Query("2101").isEmpty());
    EXPECT_EQ(l.log.rows, QStringList{"E ELM327: ELM327 v1.5 обрезал ответ контроллера: пришло 7 "
                                      "байт из 36|Этот адаптер не передаёт длинные ответы "
                                      "целиком: нужен другой адаптер|"});
    EXPECT_EQ(l.Query("2103").size(), 0) << "the ADC record is long too";
    l.state.DiagSessionActive = true;
    Await(l.session.ProbeRecordLayout());
    EXPECT_TRUE(l.state.IsRussia83);
}

// The lambda table's page of memory comes in a message with a separate length byte.
TEST(Elm327Protocol, AnAnswerWithALengthByteArrivesWhole) {
    ElmLink l;
    ASSERT_TRUE(l.Open()) << Rows(l.log);
    const QByteArray page = l.Query("2300FD0040");
    ASSERT_EQ(page.size(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(quint8(page.at(i)), l.ecu->MemoryByte(0xFD00 + quint32(i))) << i;
    EXPECT_TRUE(l.log.rows.isEmpty()) << Rows(l.log);
}

} // namespace

namespace {

const QByteArray kRecordPayload = QByteArray(1, '\x01') + QByteArray(34, '\x22');

// Clones call themselves as they like: any name on the reset will do when the dongle then
// takes the set-up; its name is shown as it came. One that names itself but refuses the
// set-up is no ELM327 and is told so.
TEST(Elm327Protocol, ADongleIsKnownByWhatItDoesNotByItsName) {
    for (const char* name : {"OBDII v1.5", "innocar", "ELM327 v2.1", "OBDII_v1.5"}) {
        ScriptedLink l;
        l.dongle->version = QString::fromLatin1(name);
        ASSERT_TRUE(l.Open()) << name << ": " << Rows(l.log);
        EXPECT_EQ(l.elm.Name(), QString::fromLatin1(name));
        EXPECT_EQ(l.Query("2101"), kRecordPayload) << name;
        EXPECT_TRUE(l.log.rows.isEmpty()) << name << ": " << Rows(l.log);
    }
    ScriptedLink l;
    l.dongle->version = QStringLiteral("MODEM READY");
    l.dongle->refused = {QStringLiteral("ATE0")};
    EXPECT_FALSE(l.Start());
    EXPECT_EQ(l.log.rows, QStringList{"E ELM327: MODEM READY не выполнил команду ATE0: «?»|"});
}

// What a dongle prints about the line and its own trouble, as different dongles spell it.
TEST(Elm327Protocol, SpellingsOfTheSameAnswerReadTheSame) {
    const QByteArray frame = KwpFrame(Hex("6101") + QByteArray(34, '\x22')).toHex();
    const struct {
        const char* name;
        QByteArray answer;
    } cases[] = {
        {"BUSINIT without a blank", "BUSINIT: ...OK\r" + frame.toUpper() + "\r\r>"},
        {"BUS INIT: OK", "BUS INIT: OK\r" + frame.toUpper() + "\r\r>"},
        {"line feeds", "BUS INIT: ...OK\r\n" + frame.toUpper() + "\r\n\r\n>"},
        {"lower case hex", frame + "\r\r>"},
        {"spaced lower case", KwpFrame(Hex("6101") + QByteArray(34, '\x22')).toHex(' ') + "\r\r>"},
    };
    for (const auto& c : cases) {
        ScriptedLink l;
        ASSERT_TRUE(l.Open());
        l.dongle->answers.push_back(c.answer);
        EXPECT_EQ(l.Query("2101"), kRecordPayload) << c.name;
        EXPECT_TRUE(l.log.rows.isEmpty()) << c.name << ": " << Rows(l.log);
    }
    ScriptedLink l;
    ASSERT_TRUE(l.Open());
    l.dongle->answers.push_back("BUSINIT: ...ERROR\r\r>");
    EXPECT_TRUE(l.Query("2101").isEmpty());
    EXPECT_EQ(l.log.rows, QStringList{"E ELM327: Адаптер не смог начать обмен с контроллером: "
                                      "BUSINIT: ...ERROR|Проверьте зажигание и подключение "
                                      "адаптера к колодке|"});
    l.dongle->answers.push_back("NODATA\r\r>");
    EXPECT_TRUE(l.Query("2101").isEmpty());
    EXPECT_EQ(l.outcomes.seen.back().outcome, Outcome::NoAnswer);
    EXPECT_EQ(l.log.rows.last(),
              "E ELM327: Контроллер не ответил на запрос: NODATA|Проверьте зажигание|");
}

// A dongle's error words are failed exchanges, as silence is: whoever watches the session
// counts them (and reconnects as for silence).
TEST(Elm327Protocol, TheDonglesErrorWordsAreFailedExchanges) {
    for (const char* word : {"FB ERROR", "BUS ERROR", "BUS BUSY", "DATA ERROR", "<DATA ERROR",
                             "<RX ERROR", "CAN ERROR", "ERR94", "UNABLE TO CONNECT"}) {
        ScriptedLink l;
        ASSERT_TRUE(l.Open());
        l.dongle->answers.push_back(QByteArray(word) + "\r\r>");
        l.outcomes.seen.clear();
        EXPECT_TRUE(l.Query("2101").isEmpty()) << word;
        ASSERT_EQ(l.outcomes.seen.size(), 1u);
        EXPECT_TRUE(l.outcomes.seen[0].adapterError) << word;
        EXPECT_EQ(l.log.rows.size(), 1) << word << ": " << Rows(l.log);
        EXPECT_EQ(l.Query("2101"), kRecordPayload) << word;
        EXPECT_FALSE(l.outcomes.seen.back().adapterError) << word;
    }
}

// A message that answers another request (the row before's, come late) is never this
// request's answer: the exchange goes unanswered with one row; the next is in step.
TEST(Elm327Protocol, AnAnswerToAnotherRequestIsDropped) {
    ScriptedLink l;
    ASSERT_TRUE(l.Open());
    const QByteArray other = KwpFrame(Hex("61A0494D4D4F")).toHex().toUpper();
    l.dongle->answers.push_back(other + "\r\r>");
    EXPECT_TRUE(l.Query("21A1").isEmpty());
    EXPECT_EQ(l.outcomes.seen.back().outcome, Outcome::NoAnswer);
    EXPECT_TRUE(l.outcomes.seen.back().answer.isEmpty());
    EXPECT_EQ(l.log.rows, QStringList{"E ELM327: Ответ не на этот запрос отброшен: запрос 21 A1, "
                                      "ответ 61 A0 49 4D 4D 4F|"});
    // The stray first, this request's own answer after it on the same prompt: the own one.
    const QByteArray own = KwpFrame(Hex("61A1303031")).toHex().toUpper();
    l.dongle->answers.push_back(other + "\r" + own + "\r\r>");
    EXPECT_EQ(l.Query("21A1"), Hex("A1303031"));
}

// "Response pending" (7F 21 78) keeps the wait going, up to 5 s: the real answer is taken.
TEST(Elm327Protocol, AResponsePendingWaitsForTheRealAnswer) {
    ScriptedLink l;
    ASSERT_TRUE(l.Open());
    l.dongle->answers.push_back(KwpFrame(Hex("7F2178")).toHex().toUpper() + "\r");
    l.dongle->afterTimeout = Dongle::Good(Hex("2101"));
    EXPECT_EQ(l.Query("2101"), kRecordPayload);
    EXPECT_TRUE(l.log.rows.isEmpty()) << Rows(l.log);
    EXPECT_EQ(l.dongle->interrupts, 0);
}

// No prompt in time: no command goes out until the dongle is back in step. It is interrupted
// with a blank (a lone carriage return would repeat the last command on an idle dongle), its
// prompt is waited for, and what came up to it is this command's, if it answers it.
TEST(Elm327Protocol, NoCommandGoesOutBeforeThePrompt) {
    ScriptedLink l;
    ASSERT_TRUE(l.Open());
    l.dongle->answers.push_back(""); // held up: nothing in time
    l.dongle->afterTimeout = Dongle::Good(Hex("2101"));
    l.dongle->lines.clear();
    EXPECT_EQ(l.Query("2101"), kRecordPayload);
    EXPECT_EQ(l.dongle->interrupts, 1);
    EXPECT_EQ(l.dongle->lines, QStringList{"2101 1"});
    // Interrupted while still at it: "STOPPED" is no answer, and the next one is in step.
    l.dongle->answers.push_back("");
    l.dongle->afterTimeout = "STOPPED\r\r>";
    EXPECT_TRUE(l.Query("2101").isEmpty());
    EXPECT_EQ(l.outcomes.seen.back().outcome, Outcome::NoAnswer);
    EXPECT_EQ(l.log.rows.last(), "E ELM327: ELM327 v1.5 не ответил вовремя: запрос прерван|");
    EXPECT_EQ(l.Query("2101"), kRecordPayload);
}

// Over a dongle the wake-up is its own fast init: a serial break would only reset it.
TEST(Elm327Protocol, TheWakeUpIsTheDonglesFastInitNeverABreak) {
    ScriptedLink l;
    ASSERT_TRUE(l.Start());
    l.dongle->lines.clear();
    EXPECT_TRUE(Await(l.session.StartCommunicationAfterWakeUp()));
    EXPECT_EQ(l.dongle->breaks, 0);
    EXPECT_EQ(l.dongle->lines, (QStringList{"ATPC", "ATFI", "81 1"}));
}

// A controller that answers StartCommunication with the wrong key bytes: tries come at the
// query interval on both adapters, and the failure is one row for the whole attempt.
TEST(Elm327Protocol, RefusedStartsArePacedAndReportedOncePerAttempt) {
    EcuEmulator::Options options = EcuEmulator::FastOptions();
    for (bool dongle : {true, false}) {
        ElmLink l(Quirk::None, options);
        l.ecu->SetFault(EcuEmulator::Fault::WrongKeyBytes);
        if (!dongle) {
            l.link.SetAdapter(nullptr);
            l.port.SetBackendFactory(
                [&l](const QString&) { return std::make_unique<SimPortBackend>(l.ecu, l.clock); });
        }
        int starts = 0;
        struct Count : IExchangeObserver {
            int& n;
            explicit Count(int& c) : n(c) {}
            void ExchangeDone(const ExchangeRecord& e) override {
                n += e.request == Hex("81") ? 1 : 0;
            }
        } count(starts);
        l.link.AddObserver(&count);
        EXPECT_FALSE(Await(l.session.Connect(nullptr, nullptr)));
        l.link.RemoveObserver(&count);
        // Ten seconds at 220 ms a try.
        EXPECT_GE(starts, 40) << "dongle " << dongle;
        EXPECT_LE(starts, 47) << "dongle " << dongle;
        EXPECT_EQ(l.log.rows.count("E Startcommunication: Неподдерживаемые тип заголовка и "
                                   "временный параметр обмена: 233 143|Должно быть: 6B 8F|"),
                  1)
            << "dongle " << dongle << ": " << Rows(l.log);
    }
}

} // namespace
