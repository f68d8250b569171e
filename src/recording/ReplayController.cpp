#include "recording/ReplayController.h"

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

EcuEmulator::AnswerSource MakeAnswerSource(std::shared_ptr<const RecordingAnswers> answers,
                                           std::shared_ptr<const ReplayTimeline> timeline) {
    return [answers = std::move(answers), timeline = std::move(timeline)](
               const QByteArray& request, qint64) -> std::optional<QByteArray> {
        if (request.isEmpty() || IsSessionService(quint8(request.at(0))))
            return std::nullopt;
        return answers->AnswerAt(request, timeline->PositionMs()).value_or(QByteArray());
    };
}

std::shared_ptr<EcuEmulator> MakeReplayEmulator(std::shared_ptr<const SessionRecording> recording,
                                                std::shared_ptr<const ReplayTimeline> timeline,
                                                const EcuEmulator::Options& options) {
    auto ecu = std::make_shared<EcuEmulator>(options);
    ecu->SetAnswerSource(MakeAnswerSource(
        std::make_shared<const RecordingAnswers>(std::move(recording)), std::move(timeline)));
    return ecu;
}

} // namespace ReplayController
