// The format's newer parts: the start with its UTC offset, event lines, recordings joined into
// one file (segments), and a long file read in blocks.
#include "support/FakePort.h"

#include "common/Clock.h"
#include "recording/RecordingFormat.h"
#include "recording/SessionRecorder.h"
#include "recording/SessionRecording.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using Outcome = ExchangeRecord::Outcome;

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QDateTime At(int offsetSeconds, int ms = 345) {
    return QDateTime(QDate(2026, 12, 13), QTime(10, 15, 2, ms), Qt::OffsetFromUTC, offsetSeconds);
}

std::string Text(const QByteArray& bytes) {
    return bytes.toStdString();
}

} // namespace

// The start to the millisecond with its own offset, written and read back; a recording that
// knows only its local start has no offset; one that knows none has no absolute time.
TEST(RecordingFormat, StartWithItsOffset) {
    const struct {
        int offset;
        const char* iso;
    } cases[] = {
        {3 * 3600, "2026-12-13T10:15:02.345+03:00"},
        {-(5 * 3600 + 30 * 60), "2026-12-13T10:15:02.345-05:30"},
        {0, "2026-12-13T10:15:02.345+00:00"},
    };
    for (const auto& c : cases) {
        RecordingHeader h;
        h.startedAt = At(c.offset);
        EXPECT_EQ(RecordingFormat::IsoTime(h.startedAt), QLatin1String(c.iso));
        const QByteArray line = RecordingFormat::HeaderLine(h);
        EXPECT_TRUE(line.endsWith(QByteArray("; startedAt ") + c.iso + "\n")) << Text(line);
        SessionRecording r;
        ASSERT_TRUE(r.Parse(line)) << r.ErrorText().toStdString();
        EXPECT_EQ(r.Header().startedAt, h.startedAt) << c.iso;
        EXPECT_EQ(r.Header().startedAt.offsetFromUtc(), c.offset) << c.iso;
        EXPECT_TRUE(r.Header().StartOffsetKnown());
        EXPECT_EQ(RecordingFormat::IsoTime(r.WallClockAt(1500)),
                  QString::fromLatin1(c.iso).replace("02.345", "03.845"));
    }

    // Only "started", as older recordings have it: local time, offset unknown.
    SessionRecording local;
    ASSERT_TRUE(local.Parse("Kelvo session recording 1; started 2026-12-13 10:15:02\n"));
    EXPECT_FALSE(local.Header().StartOffsetKnown());
    EXPECT_EQ(RecordingFormat::IsoTime(local.WallClockAt(250)),
              QStringLiteral("2026-12-13T10:15:02.250"));
    // startedAt wins over started.
    SessionRecording both;
    ASSERT_TRUE(both.Parse("Kelvo session recording 1; started 2026-12-13 11:00:00; startedAt "
                           "2026-12-13T10:15:02.345+03:00\n"));
    EXPECT_EQ(both.Header().AbsoluteStart(), At(3 * 3600));
    SessionRecording none;
    ASSERT_TRUE(none.Parse("Kelvo session recording 1\n"));
    EXPECT_FALSE(none.WallClockAt(0).isValid());

    // What the program writes now: both keys, the same moment.
    RecordingHeader now;
    now.startedAt = RecordingFormat::NowWithOffset();
    now.started = now.startedAt.toLocalTime();
    SessionRecording written;
    ASSERT_TRUE(written.Parse(RecordingFormat::HeaderLine(now)));
    EXPECT_EQ(written.Header().startedAt, now.startedAt);
    EXPECT_EQ(written.Header().startedAt.offsetFromUtc(), now.startedAt.offsetFromUtc());
    EXPECT_EQ(written.Header().started.toSecsSinceEpoch(), now.startedAt.toSecsSinceEpoch());
}

// The link's events as lines, and back; unknown events and keys are kept; broken event lines
// are skipped and counted, notes that only look alike are passed over.
TEST(RecordingFormat, EventLines) {
    using Kind = LinkEvent::Kind;
    auto event = [](Kind kind, const char* reason = "") {
        LinkEvent e(kind, QString::fromUtf8(reason));
        e.port = QStringLiteral("ttyUSB0");
        e.standard = QStringLiteral("Евро-II");
        return e;
    };
    const struct {
        LinkEvent event;
        const char* line;
    } cases[] = {
        {event(Kind::Connected), "#event 15020 connected; port ttyUSB0; standard Евро-II\n"},
        {event(Kind::Disconnected), "#event 15020 disconnected\n"},
        {event(Kind::AdapterLost, "Адаптер на порту /dev/ttyUSB0 пропал."),
         "#event 15020 adapter-lost; reason Адаптер на порту /dev/ttyUSB0 пропал.\n"},
        {event(Kind::ControllerLost,
               "Контроллер не ответил на 3 запроса подряд (зажигание выключено?)|"),
         "#event 15020 controller-lost; reason Контроллер не ответил на 3 запроса подряд "
         "(зажигание выключено?)\n"},
        {event(Kind::ControllerLost, "a; b\nc|d"),
         "#event 15020 controller-lost; reason a, b c d\n"},
        {event(Kind::Reconnected), "#event 15020 reconnected; port ttyUSB0; standard Евро-II\n"},
    };
    QByteArray text = "Kelvo session recording 1\n";
    for (const auto& c : cases) {
        const QByteArray line =
            RecordingFormat::EventLine(15020, RecordingFormat::FieldsOf(c.event));
        EXPECT_EQ(Text(line), c.line);
        text += line;
    }
    text += "#event 16000 tyre-change; side left; pressure 2.1\n" // someone else's
            "#eventually a note\n"
            "# event 5 also a note\n"
            "#event x connected\n" // no time
            "#event 5\n"           // no name
            "#event 5 two words\n" // a name is one word
            "#event 17000 connected; port COM1";
    SessionRecording r;
    ASSERT_TRUE(r.Parse(text)) << r.ErrorText().toStdString();
    EXPECT_EQ(r.SkippedLines(), 4) << r.Warning().toStdString();
    EXPECT_EQ(r.FirstBadLine(), 11);
    ASSERT_EQ(r.Events().size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SessionRecording one;
        ASSERT_TRUE(one.Parse(QByteArray("Kelvo session recording 1\n") + cases[i].line));
        EXPECT_EQ(r.Events()[i].event, one.Events()[0].event) << i;
        EXPECT_EQ(r.Events()[i].timeMs, 15020);
    }
    EXPECT_EQ(r.Events()[0].event.Value("standard"), QStringLiteral("Евро-II"));
    const EventFields& other = r.Events().back().event;
    EXPECT_EQ(other.name, QStringLiteral("tyre-change"));
    EXPECT_EQ(other.fields,
              (QList<QPair<QString, QString>>{{"side", "left"}, {"pressure", "2.1"}}));
    EXPECT_EQ(r.DurationMs(), 16000); // events count for the timeline's length
}

// Two recordings joined by hand (and a third in a format this program cannot read): each
// follows the one before on the timeline, never interleaved, each keeps its own wall clock.
TEST(RecordingFormat, JoinedRecordingsFollowOneAnother) {
    const QByteArray text = "Kelvo session recording 1; port COM1; standard Евро-II; startedAt "
                            "2026-12-13T10:00:00.000+03:00\n"
                            "100 21 01 > 61 01 01\n"
                            "#event 900 disconnected\n"
                            "500 21 01 > 61 01 02\n"
                            "Kelvo session recording 1; port ttyUSB0; standard Россия-83; "
                            "startedAt 2026-12-14T08:00:00.000+01:00\n"
                            "50 21 01 > 61 01 03\n"
                            "0 21 03 > 61 03 04\n"
                            "Kelvo session recording 7; port COM9\n"
                            "10 21 01 > 61 01 05\n"
                            "Kelvo session recording 1\n"
                            "#event 20 connected; port COM2; standard Евро-II\n";
    SessionRecording r;
    ASSERT_TRUE(r.Parse(text)) << r.ErrorText().toStdString();
    // The newer segment's header and its line.
    EXPECT_EQ(r.SkippedLines(), 2);
    EXPECT_EQ(r.FirstBadLine(), 8);

    // The first ends with its event at 900; the second starts 1 ms later, its own lines in
    // order; the third has only an event, 1 ms after the second's last line.
    const struct {
        qint64 timeMs;
        const char* request;
        const char* answer;
    } expected[] = {{100, "2101", "610101"},
                    {500, "2101", "610102"},
                    {901, "2103", "610304"},
                    {951, "2101", "610103"}};
    const std::vector<RecordedExchange> all = r.DecodeAll();
    ASSERT_EQ(all.size(), std::size(expected));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].timeMs, expected[i].timeMs) << i;
        EXPECT_EQ(all[i].exchange.request, Hex(expected[i].request)) << i;
        EXPECT_EQ(all[i].exchange.answer, Hex(expected[i].answer)) << i;
    }
    ASSERT_EQ(r.Segments().size(), 3u);
    EXPECT_EQ(r.Segments()[0].startMs, 0);
    EXPECT_EQ(r.Segments()[0].endMs, 900);
    EXPECT_EQ(r.Segments()[1].startMs, 901);
    EXPECT_EQ(r.Segments()[1].endMs, 951);
    EXPECT_EQ(r.Segments()[1].header.standard, QStringLiteral("Россия-83"));
    EXPECT_EQ(r.Segments()[2].startMs, 952);
    ASSERT_EQ(r.Events().size(), 2u);
    EXPECT_EQ(r.Events()[1].timeMs, 972);
    EXPECT_EQ(r.Events()[1].segment, 2);
    EXPECT_EQ(r.DurationMs(), 972);

    EXPECT_EQ(RecordingFormat::IsoTime(r.WallClockAt(500)),
              QStringLiteral("2026-12-13T10:00:00.500+03:00"));
    EXPECT_EQ(RecordingFormat::IsoTime(r.WallClockAt(900)),
              QStringLiteral("2026-12-13T10:00:00.900+03:00"));
    EXPECT_EQ(RecordingFormat::IsoTime(r.WallClockAt(951)),
              QStringLiteral("2026-12-14T08:00:00.050+01:00"));
    EXPECT_FALSE(r.WallClockAt(960).isValid());

    // The replay's rule across the join: the latest before the moment, from the earlier
    // recording until the later one has its own.
    EXPECT_EQ(r.ExchangeAt(Hex("2101"), 920), 1);
    EXPECT_EQ(r.ExchangeAt(Hex("2101"), 951), 3);
    EXPECT_EQ(r.ExchangeAt(Hex("2103"), 0), 2);
}

// A file is read a few megabytes at a time: lines across the blocks' edges, CR LF ends, a line
// far too long to be one, a second segment; it reads exactly as the same text in memory does.
// How far the reading is goes up to the end, and it can be given up.
TEST(RecordingFormat, FileReadInBlocksAsItsTextInMemory) {
    QByteArray text = "Kelvo session recording 1; port COM1\n";
    const QByteArray engine = " 21 01 > 61 01" + QByteArray(" 5A").repeated(34);
    for (int i = 0; i < 120000; ++i) {
        text += QByteArray::number(i * 10) + engine + (i % 7 == 0 ? "\r\n" : "\n");
        if (i == 40000)
            text += QByteArray(3 * 4096, 'x') + "\n"; // one bad line
        if (i == 70000)
            text += "#event 700000 adapter-lost; reason gone\n";
        if (i == 90000)
            text += "Kelvo session recording 1; port COM2\n";
        if (i % 1000 == 999)
            text += "1 21 03 > 61 03 0" + QByteArray::number(i % 10) + "\n";
    }
    ASSERT_GT(text.size(), 3 * (4 << 20)) << "the file spans several blocks";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    SessionRecording memory;
    ASSERT_TRUE(memory.Parse(text));
    SessionRecording file;
    std::vector<double> progress;
    ASSERT_TRUE(file.Load(path, [&progress](double f) {
        progress.push_back(f);
        return true;
    })) << file.ErrorText().toStdString();
    EXPECT_EQ(file.SkippedLines(), 1);
    EXPECT_EQ(file.FirstBadLine(), memory.FirstBadLine());
    EXPECT_EQ(file.ExchangeCount(), 120000 + 120);
    ASSERT_EQ(file.ExchangeCount(), memory.ExchangeCount());
    for (qint64 i = 0; i < file.ExchangeCount(); i += 997) {
        const RecordedExchange a = file.Exchange(i), b = memory.Exchange(i);
        ASSERT_EQ(a.timeMs, b.timeMs) << i;
        ASSERT_EQ(a.exchange, b.exchange) << i;
    }
    EXPECT_EQ(file.Exchange(file.ExchangeCount() - 1).exchange.answer.size(), 36);
    EXPECT_EQ(file.Segments().size(), 2u);
    EXPECT_EQ(file.Events().size(), 1u);
    EXPECT_EQ(file.DurationMs(), memory.DurationMs());
    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);

    // Its first part only: the lines wholly within the first bytes, as if the file ended there.
    const qint64 first = 5 * 1000 * 1000 + 17;
    SessionRecording part;
    ASSERT_TRUE(part.Load(path, {}, first));
    EXPECT_TRUE(part.Partial());
    SessionRecording cut;
    ASSERT_TRUE(cut.Parse(text.left(text.lastIndexOf('\n', first - 1) + 1)));
    EXPECT_EQ(part.ExchangeCount(), cut.ExchangeCount());
    EXPECT_EQ(part.Exchange(part.ExchangeCount() - 1).exchange,
              cut.Exchange(cut.ExchangeCount() - 1).exchange);
    EXPECT_EQ(part.DurationMs(), cut.DurationMs());
    EXPECT_EQ(part.SkippedLines(), 1); // the long line lies in it
    EXPECT_FALSE(file.Partial());
    SessionRecording whole;
    ASSERT_TRUE(whole.Load(path, {}, text.size()));
    EXPECT_FALSE(whole.Partial());

    SessionRecording given;
    EXPECT_FALSE(given.Load(path, [](double f) { return f < 0.3; }));
    EXPECT_TRUE(given.Cancelled());
    EXPECT_EQ(given.ExchangeCount(), 0);
}

// The recorder writes the link's events among the exchanges. While the adapter is gone the
// recording is paused; the first exchange asked for after that resumes it, not the one that
// showed the adapter gone.
TEST(RecordingFormat, RecorderWritesEventsAndPausesWhileTheAdapterIsGone) {
    QTemporaryDir dir;
    ManualClock clock;
    const QString path = dir.filePath(QStringLiteral("events.txt"));
    SessionRecorder recorder(clock);
    const qint64 t0 = clock.NowUs();
    ASSERT_TRUE(recorder.Open(path, RecordingHeader()));
    auto exchange = [&](qint64 sentMs) {
        ExchangeRecord x{Hex("2101"), Outcome::NoEcho, {}};
        x.sentUs = t0 + sentMs * 1000;
        recorder.ExchangeDone(x);
    };
    auto event = [&](LinkEvent::Kind kind, qint64 atMs, const char* reason = "") {
        LinkEvent e(kind, QString::fromUtf8(reason));
        e.port = QStringLiteral("COM1");
        e.standard = QStringLiteral("Евро-II");
        e.atUs = t0 + atMs * 1000;
        recorder.LinkEventHappened(e);
    };
    event(LinkEvent::Kind::Connected, 50);
    exchange(100);
    // The supervisor hears of the exchange first and tells of the loss; then the exchange.
    event(LinkEvent::Kind::AdapterLost, 480, "Адаптер на порту COM1 пропал.");
    exchange(250);
    event(LinkEvent::Kind::AdapterLost, 490, "again"); // no second pause
    exchange(3000);
    exchange(3250);
    event(LinkEvent::Kind::Reconnected, 3600);
    ASSERT_TRUE(recorder.Close());
    const QByteArray expected = "#event 50 connected; port COM1; standard Евро-II\n"
                                "100 21 01 ! no-echo\n"
                                "#event 480 adapter-lost; reason Адаптер на порту COM1 пропал.\n"
                                "#event 480 recording-paused\n"
                                "250 21 01 ! no-echo\n"
                                "#event 490 adapter-lost; reason again\n"
                                "#event 3000 recording-resumed\n"
                                "3000 21 01 ! no-echo\n"
                                "3250 21 01 ! no-echo\n"
                                "#event 3600 reconnected; port COM1; standard Евро-II\n";
    const QByteArray bytes = FileBytes(path);
    const QByteArray body = bytes.mid(bytes.indexOf('\n') + 1);
    // Lines may end with blanks the writer put there to keep to its blocks.
    QByteArray trimmed;
    for (const QByteArray& line : body.split('\n'))
        if (!line.trimmed().isEmpty())
            trimmed += line.trimmed() + '\n';
    EXPECT_EQ(Text(trimmed), Text(expected));

    // Read back in time order.
    SessionRecording r;
    ASSERT_TRUE(r.Load(path));
    QStringList names;
    for (const RecordedEvent& e : r.Events())
        names << QStringLiteral("%1 %2").arg(e.timeMs).arg(e.event.name);
    EXPECT_EQ(names,
              QStringList({"50 connected", "480 adapter-lost", "480 recording-paused",
                           "490 adapter-lost", "3000 recording-resumed", "3600 reconnected"}));
}
