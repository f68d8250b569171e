#include "LinkFixture.h"
#include "async/RunTask.h"

#include "common/Cp1251.h"

namespace {

class KwpTransportTest : public LinkFixture {};

TEST_F(KwpTransportTest, WritesHeaderDataAndChecksumAndLogsTheTransmitHistory) {
    Answer("C16B8F");
    Await(link.KwpQuery(Hex("81")));
    EXPECT_EQ(line->written, Hex("8110F18103"));
    EXPECT_EQ(log.tx, (QStringList{QStringLiteral("- start transmiting - "),
                                   QStringLiteral("sent(cs): ") + Cp1251::Char(0x82),
                                   QStringLiteral("- stop transmiting - ")}));
}

TEST_F(KwpTransportTest, GoodExchangeReturnsPayloadWithoutServiceId) {
    Answer("6101AABB");
    const QByteArray payload = Await(link.KwpQuery(Hex("2101")));
    EXPECT_EQ(line->written, Hex("8210F12101A5"));
    EXPECT_EQ(payload, Hex("01AABB"));
    EXPECT_TRUE(log.rows.isEmpty());
    EXPECT_TRUE(log.err.isEmpty());
    EXPECT_FALSE(state.QueryBusy);
    EXPECT_FALSE(state.ReceiveFailed);
    EXPECT_EQ(log.rx, (QStringList{"- start recieving -", "- stop recieving -",
                                   "- start recieving -", "- stop recieving -"}));
}

TEST_F(KwpTransportTest, EmptyPositiveAnswerIsAnEmptyPayloadWithoutError) {
    Answer("7E");
    EXPECT_TRUE(Await(link.KwpQuery(Hex("3E01"))).isEmpty());
    EXPECT_TRUE(log.rows.isEmpty());
    EXPECT_TRUE(log.err.isEmpty());
}

TEST_F(KwpTransportTest, LengthByteFrameIsReadAndChecksummedWithItsLengthByte) {
    QByteArray data = Hex("6300FD00");
    data.append(QByteArray(66, '\x11')); // 70 data bytes: too long for the format byte
    line->replies.push_back(KwpFrame(data));
    EXPECT_EQ(Await(link.KwpQuery(Hex("2300FD0040"))), data.mid(1));
    EXPECT_TRUE(log.rows.isEmpty());
    EXPECT_TRUE(log.rx.contains(QStringLiteral("len=0, 4byte zagolovok")));
    EXPECT_TRUE(log.rx.contains(QStringLiteral("len: ") + Cp1251::Char(70)));
}

TEST_F(KwpTransportTest, FirstByteRules) {
    struct Case {
        const char* response;
        QByteArray payload;
        int memo4Lines;
        const char* row; // the session log's, if any
    } cases[] = {
        {"7F2112", {}, 0, nullptr}, // negative answer: silent
        // neither positive nor negative: an answer to nothing we asked
        {"5001", {}, 1, "E Query: Ответ не на этот запрос отброшен: запрос 21 01, ответ 50 01|"},
        {"6101", Hex("01"), 0, nullptr}, // positive
    };
    for (const Case& c : cases) {
        log.Clear();
        Answer(c.response);
        EXPECT_EQ(Await(link.KwpQuery(Hex("2101"))), c.payload) << c.response;
        EXPECT_EQ(log.rows, c.row ? QStringList{QString::fromUtf8(c.row)} : QStringList())
            << c.response;
        ASSERT_EQ(log.err.size(), c.memo4Lines) << c.response;
        if (c.memo4Lines) {
            EXPECT_EQ(log.err.first(), QStringLiteral("Несоответствие первого байта"));
        }
    }
}

TEST_F(KwpTransportTest, BadResponseChecksumStillYieldsPayloadAfterReadBlockRow) {
    QByteArray frame = KwpFrame(Hex("6101AA"));
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) + 1);
    line->replies.push_back(frame);
    EXPECT_EQ(Await(link.KwpQuery(Hex("2101"))), Hex("01AA"));
    EXPECT_EQ(log.rows, QStringList{"E ReadBlock: CheckSum ERROR: cs <> b|"});
    EXPECT_TRUE(state.ReceiveFailed);
}

TEST_F(KwpTransportTest, EchoDifferentFromRequestIsReportedButAnswerIsUsed) {
    line->echo = false;
    line->Queue(KwpFrame(Hex("2103"), 0x10, 0xF1)); // a wrong echo
    Answer("610155");
    EXPECT_EQ(Await(link.KwpQuery(Hex("2101"))), Hex("0155"));
    EXPECT_EQ(log.rows,
              QStringList{"E Query: Нет ответа от адаптера|Проверьте подключение адаптера|."});
}

TEST_F(KwpTransportTest, ClosedPortGivesExactlyFourRowsInOrder) {
    port.Disconnect();
    EXPECT_TRUE(Await(link.KwpQuery(Hex("2101"))).isEmpty());
    EXPECT_EQ(log.rows,
              (QStringList{"E SendByte: Ошибка передачи блока данных формата сообщения|",
                           "E ReadByte: Ошибка получения длины сообщения|",
                           "E Query: Нет ответа от адаптера|Проверьте подключение адаптера|.",
                           "E ReadByte: Ошибка получения длины сообщения|"}));
    EXPECT_EQ(log.tx, QStringList{"- start transmiting - "});
    EXPECT_EQ(log.rx, (QStringList{"- start recieving -", "- start recieving -"}));
}

TEST_F(KwpTransportTest, WriteFailuresNameTheByteThatFailed) {
    const struct {
        int okWrites;
        const char* row;
    } cases[] = {
        {1, "E SendByte: Ошибка передачи блока данных байта адреса приемника|"},
        {2, "E SendByte: Ошибка передачи блока данных байта адреса источника|"},
        {3, "E SendByte: Ошибка передачи очередного байта данных|,"},
        {5, "E SendByte: Ошибка передачи контрольной суммы|"},
    };
    for (const auto& c : cases) {
        log.Clear();
        line->failWriteAfter = c.okWrites;
        Await(link.KwpQuery(Hex("2101")));
        ASSERT_FALSE(log.rows.isEmpty());
        EXPECT_EQ(log.rows.first(), QString::fromUtf8(c.row));
        line->incoming.clear();
        line->pending.clear();
    }
}

TEST_F(KwpTransportTest, ResponseCutShortYieldsNothing) {
    line->replies.push_back(KwpFrame(Hex("6101AABB")).left(5));
    EXPECT_TRUE(Await(link.KwpQuery(Hex("2101"))).isEmpty());
    EXPECT_EQ(log.rows, QStringList{"E ReadByte: Ошибка получения очередого байта данных|"});
}

TEST_F(KwpTransportTest, ExchangeTakesAtLeastTheInterval) {
    link.SetIntervalSource([] { return 1000.9; });
    Answer("6101");
    const qint64 t0 = clock.NowUs();
    Await(link.KwpQuery(Hex("2101")));
    EXPECT_GE(clock.NowUs() - t0, 1000 * 1000);
    EXPECT_LT(clock.NowUs() - t0, 1001 * 1000);
}

// The row for a frame that answers another request than the one sent.
QString StrayRow(const char* request, const char* answer) {
    return QStringLiteral("E Query: Ответ не на этот запрос отброшен: запрос ") +
           QString::fromLatin1(request) + QStringLiteral(", ответ ") + QString::fromLatin1(answer) +
           QStringLiteral("|");
}

// A controller that answered an earlier request late: its frame comes before this request's
// echo. It is dropped with one row, and this request gets its own answer.
TEST_F(KwpTransportTest, ALateAnswerBeforeTheEchoIsDroppedAndTheOwnAnswerTaken) {
    for (const char* late : {"6103AA", "6101AA"}) {
        log.Clear();
        line->Queue(KwpFrame(Hex(late)));
        Answer("6101BB");
        EXPECT_EQ(Await(link.KwpQuery(Hex("2101"))), Hex("01BB")) << late;
        EXPECT_EQ(log.rows,
                  QStringList{StrayRow("21 01", late[3] == '3' ? "61 03 AA" : "61 01 AA")})
            << late;
        EXPECT_EQ(link.LastExchange().outcome, ExchangeRecord::Outcome::Answer);
        EXPECT_EQ(link.LastExchange().answer, Hex("6101BB"));
    }
}

// An answer to another request where this one's should be: never this request's payload, nor
// its recorded answer; the exchange goes unanswered, and what follows on the line is drained
// so the next exchange is in step.
TEST_F(KwpTransportTest, AStrayAnswerGoesUnansweredAndTheLineIsBroughtBackInStep) {
    line->replies.push_back(KwpFrame(Hex("61A0494D4D4F")) + KwpFrame(Hex("61A1303031")));
    EXPECT_TRUE(Await(link.KwpQuery(Hex("21A1"))).isEmpty());
    EXPECT_EQ(log.rows, QStringList{StrayRow("21 A1", "61 A0 49 4D 4D 4F")});
    EXPECT_EQ(link.LastExchange().outcome, ExchangeRecord::Outcome::NoAnswer);
    EXPECT_TRUE(link.LastExchange().answer.isEmpty());
    EXPECT_TRUE(line->incoming.empty());

    log.Clear();
    Answer("61A2323131");
    EXPECT_EQ(Await(link.KwpQuery(Hex("21A2"))), Hex("A2323131"));
    EXPECT_TRUE(log.rows.isEmpty());
}

// An answer that comes after the read gave up, while the line is being drained, is thrown
// away: it is not the next request's echo or answer.
TEST_F(KwpTransportTest, AfterATimeOutTheLineIsQuietBeforeTheNextRequest) {
    Silence();
    const qint64 t0 = clock.NowUs();
    // The interval, the echo, 110 ms without an answer: then the late answer comes.
    line->QueueAt(t0 + (220 + 120) * 1000, KwpFrame(Hex("610111")));
    EXPECT_TRUE(Await(link.KwpQuery(Hex("2101"))).isEmpty());
    EXPECT_EQ(link.LastExchange().outcome, ExchangeRecord::Outcome::NoAnswer);
    EXPECT_TRUE(line->incoming.empty());
    EXPECT_TRUE(line->later.empty());
    // The drain ended once the line had been quiet for 55 ms.
    EXPECT_GE(clock.NowUs() - t0, (220 + 120 + 55) * 1000);
    EXPECT_LT(clock.NowUs() - t0, (220 + 120 + 55 + 30) * 1000);

    log.Clear();
    Answer("610122");
    EXPECT_EQ(Await(link.KwpQuery(Hex("2101"))), Hex("0122"));
    EXPECT_TRUE(log.rows.isEmpty());
}

// "Response pending" (7F 21 78) makes the wait for that request's answer longer, up to 5 s in
// all; each is one history line and no error row.
TEST_F(KwpTransportTest, AResponsePendingWaitsForTheRealAnswerUpToFiveSeconds) {
    Answer("7F2178");
    const qint64 t0 = clock.NowUs();
    line->QueueAt(t0 + 1500 * 1000, KwpFrame(Hex("7F2178")));
    line->QueueAt(t0 + 3200 * 1000, KwpFrame(Hex("610133")));
    EXPECT_EQ(Await(link.KwpQuery(Hex("2101"))), Hex("0133"));
    EXPECT_TRUE(log.rows.isEmpty());
    EXPECT_EQ(log.rx.count(QStringLiteral("response pending")), 2);
    EXPECT_EQ(link.LastExchange().answer, Hex("610133"));

    log.Clear();
    Answer("7F2178");
    line->QueueAt(clock.NowUs() + 6000 * 1000, KwpFrame(Hex("610144")));
    EXPECT_TRUE(Await(link.KwpQuery(Hex("2101"))).isEmpty());
    EXPECT_EQ(link.LastExchange().outcome, ExchangeRecord::Outcome::NoAnswer);
}

} // namespace
