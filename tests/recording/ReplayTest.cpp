#include "async/RunTask.h"
#include "sim/SimLink.h"

#include "recording/RecordedGaps.h"
#include "recording/RecordingAnswers.h"
#include "recording/ReplayController.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecorder.h"
#include "recording/SessionRecording.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Outcome = ExchangeRecord::Outcome;

std::shared_ptr<const SessionRecording> Parsed(const QByteArray& text) {
    auto r = std::make_shared<SessionRecording>();
    EXPECT_TRUE(r->Parse(text)) << r->ErrorText().toStdString();
    EXPECT_TRUE(r->Warning().isEmpty()) << r->Warning().toStdString();
    return r;
}

} // namespace

TEST(ReplayAnswers, LatestRecordedAtOrBeforeTheMoment) {
    const RecordingAnswers answers(Parsed("Kelvo session recording 1\n"
                                          "1000 21 01 > 61 01 0A\n"
                                          "2000 21 03 > 61 03 0B\n"
                                          "3000 21 01 > 61 01 0C\n"
                                          "4000 21 01 ! no-answer\n"
                                          "5000 21 01 > 7F 21 12\n"
                                          "6000 21 01 ! cut 61 01\n"
                                          "7000 1A 90 > 5A 90 41\n"
                                          "7000 1A 90 > 5A 90 42\n"
                                          "7500 1A 91 ! bad-checksum 5A 91\n"
                                          "8000 1A 92 ! no-echo\n"));
    const char* silence = "";
    const struct {
        const char* request;
        qint64 atMs;
        const char* answer; // nullptr: the recording never saw the request
    } cases[] = {
        {"2101", -5, "61010A"},    {"2101", 0, "61010A"},     {"2101", 1000, "61010A"},
        {"2101", 2999, "61010A"},  {"2101", 3000, "61010C"},  {"2101", 3999, "61010C"},
        {"2101", 4000, silence},   {"2101", 4999, silence},   {"2101", 5000, "7F2112"},
        {"2101", 6000, silence},   {"2101", 99999, silence},  {"2103", 0, "61030B"},
        {"2103", 99999, "61030B"}, {"1A90", 7000, "5A9042"},  {"1A90", 0, "5A9041"},
        {"1A91", 7500, silence},   {"1A92", 9000, silence},   {"2102", 3000, nullptr},
        {"21", 3000, nullptr},     {"210100", 3000, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QByteArray> a = answers.AnswerAt(Hex(c.request), c.atMs);
        ASSERT_EQ(a.has_value(), c.answer != nullptr) << c.request << " at " << c.atMs;
        if (a) {
            EXPECT_EQ(a->toHex(), QByteArray(c.answer).toLower()) << c.request << " at " << c.atMs;
        }
    }
}

TEST(ReplayTimeline, PlaysPausesSpeedsUpSeeksAndStopsAtTheEnd) {
    ManualClock clock;
    clock.Advance(123456);
    ReplayTimeline t(clock, 10000);
    enum Step { Wait, Play, Pause, Speed, Seek, Rewind };
    const struct {
        Step step;
        qint64 value; // milliseconds waited, speed factor or position
        qint64 position;
        bool playing;
        int speed;
    } steps[] = {
        {Wait, 1000, 0, false, 1},      // a new replay stands at the start
        {Play, 0, 0, true, 1},          //
        {Wait, 1000, 1000, true, 1},    //
        {Speed, 4, 1000, true, 4},      //
        {Wait, 500, 3000, true, 4},     //
        {Speed, 3, 3000, true, 4},      // not a speed the bar offers
        {Pause, 0, 3000, false, 4},     //
        {Wait, 5000, 3000, false, 4},   //
        {Seek, 8000, 8000, false, 4},   // seeking while paused stays paused
        {Play, 0, 8000, true, 4},       //
        {Wait, 250, 9000, true, 4},     //
        {Wait, 1000, 10000, false, 4},  // the end pauses on the last moment
        {Wait, 1000, 10000, false, 4},  //
        {Seek, 2000, 2000, false, 4},   // and stays paused when moved back
        {Play, 0, 2000, true, 4},       //
        {Seek, 6000, 6000, true, 4},    // seeking while playing plays on
        {Wait, 250, 7000, true, 4},     //
        {Seek, -50, 0, true, 4},        // held within the recording
        {Seek, 20000, 10000, false, 4}, //
        {Play, 0, 0, true, 4},          // playing from the end starts over
        {Speed, 1, 0, true, 1},         //
        {Wait, 700, 700, true, 1},      //
        {Rewind, 0, 0, true, 1},        //
        {Wait, 300, 300, true, 1},      //
    };
    int n = 0;
    for (const auto& s : steps) {
        switch (s.step) {
        case Wait:
            clock.Advance(s.value * 1000);
            break;
        case Play:
            t.Play();
            break;
        case Pause:
            t.Pause();
            break;
        case Speed:
            EXPECT_EQ(t.SetSpeed(int(s.value)), s.value != 3) << n;
            break;
        case Seek:
            t.Seek(s.value);
            break;
        case Rewind:
            t.Rewind();
            break;
        }
        EXPECT_EQ(t.PositionMs(), s.position) << "step " << n;
        EXPECT_EQ(t.IsPlaying(), s.playing) << "step " << n;
        EXPECT_EQ(t.Speed(), s.speed) << "step " << n;
        ++n;
    }
    EXPECT_EQ(t.DurationMs(), 10000);
}

// Looping, the timeline plays on from the start past the end, paused and moved as usual.
TEST(ReplayTimeline, LoopsWhenAsked) {
    ManualClock clock;
    ReplayTimeline t(clock, 1000);
    t.SetLoop(true);
    t.Play();
    const struct {
        qint64 waitMs;
        qint64 position;
    } steps[] = {{400, 400}, {600, 1000}, {1, 0}, {1500, 499}, {1001, 499}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        clock.Advance(steps[i].waitMs * 1000);
        EXPECT_EQ(t.PositionMs(), steps[i].position) << i;
        EXPECT_TRUE(t.IsPlaying()) << i;
    }
    t.Pause();
    clock.Advance(700'000);
    EXPECT_EQ(t.PositionMs(), 499);
    t.SetLoop(false);
    t.Play();
    clock.Advance(5'000'000);
    EXPECT_EQ(t.PositionMs(), 1000);
    EXPECT_FALSE(t.IsPlaying());
}

// kelvo-ecusim's replay: still at the start until a tester opens the session; then playing;
// a session opened while it plays leaves it playing; one opened after the end plays it again.
TEST(ReplayLine, StartsWhenATesterOpensTheSession) {
    auto recording = std::make_shared<SessionRecording>();
    ASSERT_TRUE(recording->Parse("Kelvo session recording 1\n"
                                 "0 21 01 > 61 01 0A\n"
                                 "5000 21 01 > 61 01 0B\n"));
    SimLink play;
    auto timeline = std::make_shared<ReplayTimeline>(play.clock, recording->DurationMs());
    play.ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
    play.ecu->SetAnswerSource(ReplayController::MakeStartingAnswerSource(
        std::make_shared<const RecordingAnswers>(recording), timeline));
    play.clock.Advance(60'000'000); // the tool waits for its tester
    EXPECT_FALSE(timeline->IsPlaying());
    ASSERT_TRUE(play.Open());
    EXPECT_TRUE(timeline->IsPlaying());
    EXPECT_EQ(play.Query("2101"), Hex("010A"));
    play.clock.Advance(3'000'000);
    ASSERT_TRUE(play.Open()); // a new session while it plays
    play.clock.Advance(3'000'000);
    EXPECT_EQ(play.Query("2101"), Hex("010B"));
    EXPECT_FALSE(timeline->IsPlaying()) << "stopped on its last moment";
    ASSERT_TRUE(play.Open());
    EXPECT_TRUE(timeline->IsPlaying());
    EXPECT_EQ(play.Query("2101"), Hex("010A"));
}

// Recorded through the real transport against the emulated controller, then played back on
// its own line with no controller behind it: the same requests get the recorded answers at the
// recorded moments, session services work whatever the recording holds, and the replay can be
// played again from the start.
TEST(ReplayLine, AnswersThroughTheTransportAsRecorded) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drive.txt"));

    // The recording starts mid-session: no session service of the connection is in it.
    std::vector<QByteArray> engine; // the recorded engine payloads, in order
    {
        SimLink rec(EcuEmulator::Options{});
        ASSERT_TRUE(rec.Open());
        SessionRecorder recorder(rec.clock);
        ASSERT_TRUE(recorder.Open(path, RecordingHeader()));
        auto exchange = [&](const char* request, bool silent = false) {
            rec.ecu->SetFault(EcuEmulator::Fault::SilentController, silent);
            const QByteArray answer = rec.Raw(request);
            recorder.ExchangeDone(
                {Hex(request), answer.isEmpty() ? Outcome::NoAnswer : Outcome::Answer, answer});
            return answer;
        };
        for (int i = 0; i < 6; ++i) {
            QByteArray payload = rec.ecu->EngineRecord(0);
            payload[12] = char(10 + i); // every record its own engine speed
            rec.ecu->SetEngineRecordOverride(payload);
            const bool silent = i == 3;
            const QByteArray answer = exchange("2101", silent);
            engine.push_back(silent ? QByteArray() : answer.mid(1));
            exchange("2103");
            exchange("3E01", i == 4); // a lost keep-alive is recorded too
        }
        exchange("1A90");
        ASSERT_TRUE(recorder.Close());
    }
    auto recording = std::make_shared<SessionRecording>();
    ASSERT_TRUE(recording->Load(path)) << recording->ErrorText().toStdString();
    ASSERT_EQ(recording->ExchangeCount(), 19);
    std::vector<qint64> engineTimes;
    for (const RecordedExchange& e : recording->DecodeAll())
        if (e.exchange.request == Hex("2101"))
            engineTimes.push_back(e.timeMs);

    SimLink play;
    auto timeline = std::make_shared<ReplayTimeline>(play.clock, recording->DurationMs());
    play.ecu = ReplayController::MakeReplayEmulator(recording, timeline);
    ASSERT_TRUE(play.Open());

    // Paused at the start: the first record.
    EXPECT_EQ(play.Query("2101"), engine[0]);
    for (size_t i = 0; i < engine.size(); ++i) {
        timeline->Seek(engineTimes[i]);
        play.log.Clear();
        EXPECT_EQ(play.Query("2101"), engine[i]) << i;
        if (engine[i].isEmpty()) { // recorded silence is replayed as silence
            EXPECT_EQ(play.log.rows.value(0),
                      QStringLiteral("E ReadByte: Ошибка получения длины сообщения|"));
        }
        // Keep-alive is answered even where the recording lost one.
        EXPECT_EQ(play.Raw("3E01"), Hex("7E")) << i;
    }
    EXPECT_EQ(play.Query("1A90").left(1), Hex("90"));
    // Never recorded: an honest refusal, request out of range, and the session goes on.
    EXPECT_EQ(play.Raw("2102"), Hex("7F2131"));
    EXPECT_EQ(play.Raw("1A97"), Hex("7F1A31"));
    EXPECT_TRUE(play.state.DiagSessionActive);

    // Played through to the end, it stays on the last moment.
    timeline->Rewind();
    timeline->Play();
    for (int asked = 0; timeline->IsPlaying() && asked < 100000; ++asked)
        play.Query("2103");
    ASSERT_FALSE(timeline->IsPlaying()) << "the replay never reached its end";
    play.clock.Advance(60000000);
    EXPECT_EQ(timeline->PositionMs(), recording->DurationMs());
    EXPECT_EQ(play.Query("2101"), engine.back());
    // Back to the start and playing again shows the first record again.
    timeline->Rewind();
    timeline->Play();
    play.log.Clear();
    EXPECT_EQ(play.Query("2101"), engine[0]);

    Await(play.session.Disconnect());
    EXPECT_FALSE(play.state.DiagSessionActive);
    EXPECT_TRUE(play.log.rows.isEmpty()) << play.log.rows.join(QLatin1Char('\n')).toStdString();
}

// At a recorded gap's edge the program, playing it, ends the session when its timer gets
// there. Until it says the gap has begun, a poll that comes first gets the answer from just
// before the gap, not the gap's recorded silence (which would end the session with the
// poll's own errors); once it says so, or where nobody follows the gaps, the car is away.
TEST(ReplayLine, AGapBeginsWhenThePlayerSaysSo) {
    auto recording = std::make_shared<SessionRecording>();
    ASSERT_TRUE(recording->Parse(
        "Kelvo session recording 1; port COM1\n"
        "0 21 01 > 61 01 0A\n"
        "2000 21 01 > 61 01 0B\n"
        "2200 21 01 ! no-answer\n"
        "2400 21 01 ! no-answer\n"
        "2600 21 01 ! no-answer\n"
        "#event 2900 controller-lost; reason Контроллер не ответил на 3 запроса подряд\n"
        "#event 5000 reconnected; port COM1; standard Евро-II\n"
        "5000 21 01 > 61 01 0C\n"));
    SimLink play;
    auto timeline = std::make_shared<ReplayTimeline>(play.clock, recording->DurationMs());
    auto source = std::make_shared<ReplaySource>(
        ReplaySource{std::make_shared<const RecordingAnswers>(recording),
                     std::make_shared<const RecordedGaps>(*recording)});
    auto answer = ReplayController::MakeAnswerSource(source, timeline);
    const struct {
        qint64 atMs;
        std::optional<bool> inGap;
        const char* answered; // hex; "" for silence
    } cases[] = {
        {2300, false, "61010B"},       // the player has not reached the edge yet
        {2300, true, ""},              // it has
        {2300, std::nullopt, ""},      // nobody follows the gaps: the moment alone
        {4000, false, "61010B"},       // held out all along, deep in the gap
        {5100, true, ""},              // held in past the end, till the player lets go
        {5100, false, "61010C"},       // let go
        {1000, std::nullopt, "61010A"} // before the gap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atMs);
        timeline->Seek(c.atMs);
        source->inGap = c.inGap;
        const std::optional<QByteArray> got = answer(Hex("2101"), 0);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->toHex().toUpper(), QByteArray(c.answered));
    }
}
