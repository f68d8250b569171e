#pragma once

#include "sim/EcuEmulator.h"

#include <memory>
#include <optional>

class RecordedGaps;
class RecordingAnswers;
class ReplayTimeline;
class SessionRecording;

// A recording played back as a controller on the emulated line.
//
// Requests are answered by what the recording holds at the timeline's moment (see
// RecordingAnswers); one whose recorded exchange failed gets silence, as it did then. A request
// the recording never saw gets an honest refusal, request out of range (7F <sid> 31): silence
// would look like a controller gone, and the program would end the session over it. The session
// services (StartCommunication, StartDiagnosticSession, TesterPresent, StopDiagnosticSession,
// StopCommunication) are always answered by the built-in controller instead: their answers show on
// no page, the session start carries the replaying program's own speed byte, a recording begun
// mid-session has none of them, and a failure recorded at the slider's moment must not keep a
// replay from connecting or staying connected.
// What a replaying controller answers from; replaced while it plays when a long recording's
// first part gives way to the whole of it.
struct ReplaySource {
    std::shared_ptr<const RecordingAnswers> answers;
    // Where the car was away: silent then, to the session services too.
    std::shared_ptr<const RecordedGaps> gaps;
    // Whether the replay is in a gap, when whoever plays it says so (the program, in step with
    // the session it ends); nothing to follow the timeline's moment alone.
    std::optional<bool> inGap = std::nullopt;
};

namespace ReplayController {

// True for the services the built-in controller always answers.
bool IsSessionService(quint8 serviceId);

// 7F <sid> 31: the negative answer to a request the recording never saw.
QByteArray NeverRecordedAnswer(const QByteArray& request);

// The answer source of a replaying emulator.
EcuEmulator::AnswerSource MakeAnswerSource(std::shared_ptr<const ReplaySource> source,
                                           std::shared_ptr<const ReplayTimeline> timeline);
EcuEmulator::AnswerSource MakeAnswerSource(std::shared_ptr<const RecordingAnswers> answers,
                                           std::shared_ptr<const ReplayTimeline> timeline);
// The same for a replay of its own (kelvo-ecusim) that starts playing when a tester opens the
// session with StartCommunication; one that finds it stopped at its end plays it again from
// the start, one while it plays leaves it playing.
EcuEmulator::AnswerSource MakeStartingAnswerSource(std::shared_ptr<const RecordingAnswers> answers,
                                                   std::shared_ptr<ReplayTimeline> timeline);

// An emulated adapter and controller answering from the recording at the timeline's moment,
// with the real line's timing (bytes at 10400 baud, 25 to 50 ms before each answer). Put it on
// a SimPortBackend like the demo controller.
std::shared_ptr<EcuEmulator> MakeReplayEmulator(std::shared_ptr<const SessionRecording> recording,
                                                std::shared_ptr<const ReplayTimeline> timeline,
                                                const EcuEmulator::Options& options = {});
std::shared_ptr<EcuEmulator> MakeReplayEmulator(std::shared_ptr<const ReplaySource> source,
                                                std::shared_ptr<const ReplayTimeline> timeline,
                                                const EcuEmulator::Options& options = {});

} // namespace ReplayController
