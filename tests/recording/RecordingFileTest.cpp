#include "support/FakePort.h"

#include "common/Clock.h"
#include "recording/SessionRecorder.h"
#include "recording/SessionRecording.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using Outcome = ExchangeRecord::Outcome;

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

RecordingHeader Header() {
    RecordingHeader h;
    h.programVersion = QStringLiteral("1.0.1");
    h.port = QStringLiteral("/dev/ttyUSB0");
    h.standard = QStringLiteral("Евро-II");
    h.started = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 2));
    return h;
}

ExchangeRecord Exchange(const char* request, Outcome outcome, const char* answer = "") {
    return {Hex(request), outcome, Hex(answer)};
}

} // namespace

// Everything written comes back: the header's fields, each outcome, the times on the
// recorder's clock, answers longer than a short frame holds.
TEST(RecordingFile, WhatIsWrittenIsReadBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new/drive.txt"));
    ManualClock clock;
    clock.Advance(5000000); // the recording's time starts when it opens, not with the clock

    const QByteArray longAnswer = QByteArray(1, '\x63') + QByteArray(100, '\x5A');
    const struct {
        qint64 afterMs;
        ExchangeRecord exchange;
    } written[] = {
        {1502, Exchange("2101", Outcome::Answer, "6101AB5E")},
        {0, Exchange("2101", Outcome::Answer, "7F2112")},
        {298, Exchange("2103", Outcome::NoAnswer)},
        {220, Exchange("3E01", Outcome::NoEcho)},
        {220, Exchange("1A90", Outcome::Cut, "5A9058")},
        {220, Exchange("1A90", Outcome::Cut)},
        {220, Exchange("18000000", Outcome::BadChecksum, "5801")},
        {220, {Hex("2300FD0040"), Outcome::Answer, longAnswer}},
    };
    SessionRecorder recorder(clock);
    ASSERT_TRUE(recorder.Open(path, Header())) << recorder.ErrorText().toStdString();
    qint64 ms = 0;
    for (const auto& w : written) {
        clock.Advance(w.afterMs * 1000);
        ms += w.afterMs;
        recorder.ExchangeDone(w.exchange);
    }
    EXPECT_EQ(recorder.ExchangesWritten(), 8);
    // Each line is in the file once the writer has had a moment, not when the recording closes.
    ASSERT_TRUE(recorder.WaitWritten(5000)) << "the writer's thread handing the lines over";
    const QList<QByteArray> lines = FileBytes(path).split('\n');
    ASSERT_EQ(lines.size(), 10); // header, 8 exchanges, nothing after the last LF
    EXPECT_EQ(QString::fromUtf8(lines[0]),
              QStringLiteral("Kelvo session recording 1; version 1.0.1; port /dev/ttyUSB0; "
                             "standard Евро-II; started 2026-12-13 10:15:02"));
    EXPECT_EQ(lines[1], "1502 21 01 > 61 01 AB 5E");
    EXPECT_EQ(lines[3], "1800 21 03 ! no-answer");
    EXPECT_EQ(lines[5], "2240 1A 90 ! cut 5A 90 58");
    EXPECT_EQ(lines[6], "2460 1A 90 ! cut");
    EXPECT_TRUE(lines[9].isEmpty());
    EXPECT_TRUE(recorder.Close());

    SessionRecording r;
    ASSERT_TRUE(r.Load(path)) << r.ErrorText().toStdString();
    RecordingHeader expected = Header();
    expected.format = 1;
    EXPECT_EQ(r.Header(), expected);
    EXPECT_TRUE(r.Warning().isEmpty());
    const std::vector<RecordedExchange> all = r.DecodeAll();
    ASSERT_EQ(all.size(), std::size(written));
    qint64 t = 0;
    for (size_t i = 0; i < std::size(written); ++i) {
        t += written[i].afterMs;
        EXPECT_EQ(all[i].timeMs, t) << i;
        EXPECT_EQ(all[i].exchange, written[i].exchange) << i;
    }
    EXPECT_EQ(r.DurationMs(), ms);
}

// A header with nothing but the format, and one whose values would break its syntax.
TEST(RecordingFile, HeaderFieldsAreOptionalAndKeptInOneLine) {
    RecordingHeader bare;
    bare.format = 1;
    RecordingHeader odd = Header();
    odd.format = 1;
    odd.port = QStringLiteral("Демо-ЭБУ; (эмулятор)\nx");
    odd.standard.clear();
    const struct {
        RecordingHeader written;
        QString port;
    } cases[] = {{bare, QString()}, {odd, QStringLiteral("Демо-ЭБУ, (эмулятор) x")}};
    for (const auto& c : cases) {
        const QByteArray line = RecordingFormat::HeaderLine(c.written);
        EXPECT_EQ(line.count('\n'), 1);
        SessionRecording r;
        ASSERT_TRUE(r.Parse(line + "10 21 01 > 61 01\n")) << r.ErrorText().toStdString();
        RecordingHeader expected = c.written;
        expected.port = c.port;
        EXPECT_EQ(r.Header(), expected) << line.toStdString();
        EXPECT_EQ(r.ExchangeCount(), 1);
    }
}

// Damaged and foreign files: never a crash, a refusal when the first line is not a
// recording's, otherwise every good line is kept and the bad ones are counted.
TEST(RecordingFile, DamagedFilesKeepTheirGoodLines) {
    const QByteArray head = "Kelvo session recording 1; version 1.0.1\n";
    const QString notRecording = QStringLiteral("Файл не является записью сеанса Kelvo");
    const struct {
        const char* name;
        QByteArray text;
        QString error; // empty: read
        int exchanges;
        int skipped;
        int firstBad;
    } cases[] = {
        {"empty file", "", QStringLiteral("Файл пуст — это не запись сеанса Kelvo"), 0, 0, 0},
        {"another text file", "Hello\nworld\n", notRecording, 0, 0, 0},
        {"binary junk", QByteArray("\x00\xFF\x13Kelvo\x00\n\x01", 10), notRecording, 0, 0, 0},
        {"no format number", "Kelvo session recording x\n", notRecording, 0, 0, 0},
        {"newer format", "Kelvo session recording 2; version 9\n10 21 01 > 61\n",
         QStringLiteral("Запись сделана в формате 2, а эта версия Kelvo читает только формат 1"), 0,
         0, 0},
        {"header only", head, QString(), 0, 0, 0},
        {"header without its LF", "Kelvo session recording 1", QString(), 0, 0, 0},
        {"bad lines in the middle",
         head + "10 21 01 > 61 01\n"
                "garbage\n"
                "20 21 01 > 61 0\n"
                "30 21 01 ! lost\n"
                "40 21 01 > 61 02\n",
         QString(), 2, 3, 3},
        {"truncated last line", head + "10 21 01 > 61 01\n20 21 01 > 61 01 A", QString(), 1, 1, 3},
        {"last line cut at a byte boundary", head + "10 21 01 > 61 01\n20 21 01 > 61", QString(), 1,
         1, 3},
        {"zeros after a power cut", head + "10 21 01 > 61 01\n" + QByteArray(40, '\0'), QString(),
         1, 1, 3},
        {"junk lines", head + QByteArray("\x01\x02\n\xFF\xFE\n20 21 01 > 61\n"), QString(), 1, 2,
         2},
        {"notes, blank lines, CR LF, byte-order mark",
         "\xEF\xBB\xBF" + head.left(head.size() - 1) +
             "\r\n# a note\r\n\r\n   \n"
             "10 21 01 > 61 01\r\n",
         QString(), 1, 0, 0},
        {"each part of a line wrong",
         head + "100 21 01\n"                // no answer and no failure
                "100 > 61\n"                 // no request
                "1x0 21 01 > 61\n"           // time
                "1234567890123 21 01 > 61\n" // time too long
                "100 21 1 > 61\n"            // one digit
                "100 21 01 > 61 0G\n"
                "100 21 01 ! no-answer 61\n"
                "100 21 01 ! no-echo 61\n"
                "100 21 01 !\n"
                "100 21 01 ! cut 6\n"
                "100 21 01 > 61 > 01\n"
                "-5 21 01 > 61\n",
         QString(), 0, 12, 2},
        {"answers up to 255 bytes",
         head + "1 21 01 >" + QByteArray(" 61").repeated(255) + "\n2 21 01 >" +
             QByteArray(" 61").repeated(256) + "\n",
         QString(), 1, 1, 3},
    };
    for (const auto& c : cases) {
        SessionRecording r;
        const bool read = r.Parse(c.text);
        EXPECT_EQ(read, c.error.isEmpty()) << c.name;
        EXPECT_EQ(r.ErrorText(), c.error) << c.name;
        EXPECT_EQ(r.ExchangeCount(), c.exchanges) << c.name;
        EXPECT_EQ(r.SkippedLines(), c.skipped) << c.name;
        EXPECT_EQ(r.FirstBadLine(), c.firstBad) << c.name;
    }
}

TEST(RecordingFile, OneWarningNamesTheFirstBadLineAndTheCount) {
    SessionRecording r;
    ASSERT_TRUE(r.Parse("Kelvo session recording 1\n1 21 01 > 61\nbad\n2 21 01 > 61\nbad\n"));
    EXPECT_EQ(r.Warning(), QStringLiteral("Пропущено строк: 2, первая — строка 3"));
    // A second read starts afresh.
    ASSERT_TRUE(r.Parse("Kelvo session recording 1\n1 21 01 > 61\n"));
    EXPECT_TRUE(r.Warning().isEmpty());

    QTemporaryDir dir;
    EXPECT_FALSE(r.Load(dir.filePath(QStringLiteral("missing.txt"))));
    EXPECT_TRUE(r.ErrorText().startsWith(QStringLiteral("Не удалось открыть файл ")))
        << r.ErrorText().toStdString();
    // The reason in Russian too, not the system's English.
    EXPECT_TRUE(r.ErrorText().endsWith(QStringLiteral(": файл не найден")))
        << r.ErrorText().toStdString();
    EXPECT_EQ(r.ExchangeCount(), 0);
}

// Lines out of time order (joined by hand) are put in order; equal times keep their order.
TEST(RecordingFile, ExchangesAreInTimeOrder) {
    SessionRecording r;
    ASSERT_TRUE(r.Parse("Kelvo session recording 1\n"
                        "300 21 01 > 61 03\n"
                        "100 21 01 > 61 01\n"
                        "300 21 01 > 61 04\n"
                        "200 21 01 > 61 02\n"));
    QByteArray order;
    for (const RecordedExchange& e : r.DecodeAll())
        order.append(e.exchange.answer.at(1));
    EXPECT_EQ(order, Hex("01020304"));
    EXPECT_EQ(r.DurationMs(), 300);
}

// A file the recorder cannot have is refused at once with the reason, and nothing is written.
TEST(RecordingFile, RecorderRefusesWhatItCannotHave) {
    QTemporaryDir dir;
    ManualClock clock;
    QStringList told;
    SessionRecorder recorder(clock);
    recorder.SetFailureHandler([&told](const QString& reason) { told << reason; });

    // A folder cannot be made under a file.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(recorder.Open(dir.filePath(QStringLiteral("file/sub/drive.txt")), Header()));
    EXPECT_TRUE(recorder.ErrorText().startsWith(QStringLiteral("Не удалось создать папку ")))
        << recorder.ErrorText().toStdString();
    EXPECT_FALSE(recorder.IsOpen());

#ifdef Q_OS_UNIX
    // A device is no file to record into, and it is left alone.
    EXPECT_FALSE(recorder.Open(QStringLiteral("/dev/null"), Header()));
    EXPECT_EQ(recorder.ErrorText(),
              QStringLiteral("/dev/null — не обычный файл, сеанс в него не записать"));
#endif
    recorder.ExchangeDone(Exchange("2101", Outcome::NoAnswer)); // nothing to write to
    EXPECT_EQ(recorder.ExchangesWritten(), 0);

    // A new recording after a refused one starts clean.
    const QString path = dir.filePath(QStringLiteral("ok.txt"));
    ASSERT_TRUE(recorder.Open(path, Header()));
    EXPECT_FALSE(recorder.Failed());
    recorder.ExchangeDone(Exchange("2101", Outcome::NoAnswer));
    EXPECT_TRUE(recorder.Close());
    EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
    EXPECT_TRUE(FileBytes(path).endsWith("0 21 01 ! no-answer\n"));
}

// The example in the format's description is a recording as the reader takes it.
TEST(RecordingFile, DocumentedExampleReads) {
    QFile doc(QStringLiteral(KELVO_SOURCE_DIR "/docs/recording-format.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QByteArray text = doc.readAll();
    const qsizetype start = text.indexOf("```\n") + 4;
    const QByteArray example = text.mid(start, text.indexOf("```", start) - start);
    SessionRecording r;
    ASSERT_TRUE(r.Parse(example)) << r.ErrorText().toStdString();
    EXPECT_EQ(r.SkippedLines(), 0) << r.Warning().toStdString();
    EXPECT_EQ(r.ExchangeCount(), 13);
    EXPECT_EQ(r.Header().standard, QStringLiteral("Евро-II"));
    EXPECT_EQ(r.Header().startedAt.offsetFromUtc(), 3 * 3600);
    EXPECT_EQ(r.Exchange(0).exchange.answer.size(), 36);
    QStringList names;
    for (const RecordedEvent& e : r.Events())
        names << e.event.name;
    EXPECT_EQ(names, QStringList(
                         {"adapter-lost", "recording-paused", "recording-resumed", "reconnected"}));
    EXPECT_EQ(r.Events()[0].event.Value("reason"),
              QStringLiteral("Адаптер на порту /dev/ttyUSB0 пропал."));
}

TEST(RecordingFile, DefaultFileIsNamedAfterTheStart) {
    const QString path = SessionRecorder::DefaultPath(Header().started);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Kelvo/session-2026-12-13_10-15-02.txt")))
        << path.toStdString();
}

// Every line reaches the file a moment after it is given, without waiting for any sync.
TEST(RecordingFile, EachLineIsInTheFileAtOnce) {
    QTemporaryDir dir;
    ManualClock clock;
    const QString path = dir.filePath(QStringLiteral("d.txt"));
    SessionRecorder recorder(clock);
    ASSERT_TRUE(recorder.Open(path, Header()));
    for (int i = 1; i <= 3; ++i) {
        clock.Advance(42000);
        recorder.ExchangeDone(Exchange("2103", Outcome::Answer, "6103FF"));
        ASSERT_TRUE(recorder.WaitWritten(5000)) << "line " << i << " handed to the system";
        EXPECT_TRUE(FileBytes(path).endsWith(QByteArray::number(42 * i) + " 21 03 > 61 03 FF\n"))
            << i;
    }
}

// An exchange is dated by when its request went out, not when its answer was in: a replay at
// the recorded pace then asks for each answer at the moment it was asked for. One under way
// when the recording started counts from the start.
TEST(RecordingFile, ExchangesAreDatedByTheirRequest) {
    QTemporaryDir dir;
    ManualClock clock;
    clock.Advance(1'000'000);
    const QString path = dir.filePath(QStringLiteral("dated.txt"));
    SessionRecorder recorder(clock);
    ASSERT_TRUE(recorder.Open(path, Header()));
    const struct {
        qint64 sentUs; // -1: not known
        qint64 doneUs; // the clock when the exchange is told
        const char* line;
    } cases[] = {
        {900'000, 1'100'000, "0 21 01 ! no-answer\n"},
        {1'250'000, 1'480'000, "250 21 01 ! no-answer\n"},
        {1'500'999, 1'730'000, "500 21 01 ! no-answer\n"},
        {-1, 1'960'000, "960 21 01 ! no-answer\n"},
    };
    for (const auto& c : cases) {
        clock.Advance(c.doneUs - clock.NowUs());
        ExchangeRecord x = Exchange("2101", Outcome::NoAnswer);
        x.sentUs = c.sentUs;
        recorder.ExchangeDone(x);
        ASSERT_TRUE(recorder.WaitWritten(5000));
        EXPECT_TRUE(FileBytes(path).endsWith(c.line)) << c.line;
    }
}
