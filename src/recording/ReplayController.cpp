/*
 * Builds the answer functions through which an emulated controller replies from a recording at the
 * replay timeline's current moment. Each request first checks whether the replay is in a gap: the
 * held flag in ReplaySource wins, otherwise the recorded gap at the moment decides, and in a gap
 * the answer is an empty array. Outside a gap, session services return nullopt so the built-in
 * controller answers them, and any other request gets the recorded answer or, failing that, a 7F
 * refusal. The ReplaySource is read on every request, so answers or gaps replaced in it take
 * effect from the next request.
 */
#include "recording/ReplayController.h"

#include "recording/RecordedGaps.h"
#include "recording/RecordingAnswers.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"

namespace ReplayController {

bool IsSessionService(quint8 serviceId) {
    switch (serviceId) {
    case 0x81: // StartCommunication
    case 0x10: // StartDiagnosticSession
    case 0x3E: // TesterPresent
    case 0x20: // StopDiagnosticSession
    case 0x82: // StopCommunication
        return true;
    default:
        return false;
    }
}

QByteArray NeverRecordedAnswer(const QByteArray& request) {
    QByteArray answer = QByteArray::fromHex("7F0031");
    // The second byte is replaced by the request's service byte, so request 21 01 gets 7F 21 31;
    // an empty request gets 7F 00 31.
    answer[1] = request.isEmpty() ? char(0) : request.at(0);
    return answer;
}

EcuEmulator::AnswerSource MakeAnswerSource(std::shared_ptr<const ReplaySource> source,
                                           std::shared_ptr<const ReplayTimeline> timeline) {
    return [source = std::move(source), timeline = std::move(timeline)](
               const QByteArray& request, qint64) -> std::optional<QByteArray> {
        // This is not const because a gap that the timeline has reached but the program does not
        // hold moves the lookup moment to just before that gap.
        qint64 now = timeline->PositionMs();
        // In a recorded gap the car is away: nothing answers, as nothing did.
        const RecordedGap* recordedGap = source->gaps ? source->gaps->At(now) : nullptr;
        // A held false overrides a recorded gap. For example, with a gap starting at 5000 and the
        // timeline at 5200, the request falls through and is answered as at 4999.
        const bool gap = source->inGap ? *source->inGap : recordedGap != nullptr;
        if (gap)
            return QByteArray();
        // Held out of a gap the timeline has already reached: the program ends the session at
        // the gap's edge when it gets there, and till then the car answers as just before it,
        // so a poll that runs first is not told of the gap on its own.
        if (recordedGap)
            now = recordedGap->startMs - 1;
        // An empty request also goes to the built-in controller, and this check comes after the
        // gap check, so session services stay silent in a gap too.
        if (request.isEmpty() || IsSessionService(quint8(request.at(0))))
            return std::nullopt;
        if (auto answer = source->answers->AnswerAt(request, now))
            return answer;
        return NeverRecordedAnswer(request);
    };
}

EcuEmulator::AnswerSource MakeAnswerSource(std::shared_ptr<const RecordingAnswers> answers,
                                           std::shared_ptr<const ReplayTimeline> timeline) {
    // The gaps are worked out from the same recording that the answers come from.
    auto gaps = std::make_shared<const RecordedGaps>(answers->Recording());
    return MakeAnswerSource(
        std::make_shared<const ReplaySource>(ReplaySource{std::move(answers), std::move(gaps)}),
        std::move(timeline));
}

EcuEmulator::AnswerSource MakeStartingAnswerSource(std::shared_ptr<const RecordingAnswers> answers,
                                                   std::shared_ptr<ReplayTimeline> timeline) {
    // The inner source shares this timeline, so the lookup that follows sees the position after
    // any rewind.
    return [timeline, recorded = MakeAnswerSource(std::move(answers), timeline)](
               const QByteArray& request, qint64 nowUs) -> std::optional<QByteArray> {
        // Only a timeline that is not playing is restarted from 0, whether it was paused or
        // stopped at its end. A StartCommunication while it plays leaves the position alone.
        if (!request.isEmpty() && quint8(request.at(0)) == 0x81 && !timeline->IsPlaying()) {
            timeline->Rewind();
            timeline->Play();
        }
        return recorded(request, nowUs);
    };
}

std::shared_ptr<EcuEmulator> MakeReplayEmulator(std::shared_ptr<const ReplaySource> source,
                                                std::shared_ptr<const ReplayTimeline> timeline,
                                                const EcuEmulator::Options& options) {
    // Each call makes a new emulator; options set only its timing.
    auto ecu = std::make_shared<EcuEmulator>(options);
    ecu->SetAnswerSource(MakeAnswerSource(std::move(source), std::move(timeline)));
    return ecu;
}

std::shared_ptr<EcuEmulator> MakeReplayEmulator(std::shared_ptr<const SessionRecording> recording,
                                                std::shared_ptr<const ReplayTimeline> timeline,
                                                const EcuEmulator::Options& options) {
    // The gaps are computed before the recording pointer is moved into RecordingAnswers.
    auto gaps = std::make_shared<const RecordedGaps>(*recording);
    return MakeReplayEmulator(
        std::make_shared<const ReplaySource>(ReplaySource{
            std::make_shared<const RecordingAnswers>(std::move(recording)), std::move(gaps)}),
        std::move(timeline), options);
}

} // namespace ReplayController
