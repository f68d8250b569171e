/*
 * Keeps one loaded recording as a selectable port. Load reads a file and hands it to Adopt, which
 * builds a fresh paused timeline, a ReplaySource and an emulator, and stores the emulator and port
 * name in state_, which is shared with every factory returned by Lines(). Upgrade swaps the
 * answers and gaps inside the existing ReplaySource, so emulators already built go on with the
 * whole recording and the timeline keeps its place. Gap queries and HoldGap all pass through
 * source_ and do nothing before the first load.
 */
#include "recording/ReplayPort.h"

#include "common/Clock.h"
#include "recording/RecordedGaps.h"
#include "recording/RecordingAnswers.h"
#include "recording/ReplayController.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "sim/SimPortBackend.h"

#include <QFileInfo>

const QString ReplayPort::kNamePrefix = QStringLiteral("Запись: ");

ReplayPort::ReplayPort(IClock& clock, EcuEmulator::Options options)
    : clock_(clock), options_(options) {}

ReplayPort::~ReplayPort() = default;

QString ReplayPort::PortNameFor(const QString& path) {
    return kNamePrefix + QFileInfo(path).fileName();
}

bool ReplayPort::Load(const QString& path) {
    auto recording = std::make_shared<SessionRecording>();
    // On failure only the error and warning change; the previous recording, timeline and emulator
    // stay in use.
    if (!recording->Load(path)) {
        error_ = recording->ErrorText();
        warning_.clear();
        return false;
    }
    Adopt(std::move(recording), path);
    return true;
}

void ReplayPort::Adopt(std::shared_ptr<const SessionRecording> recording, const QString& path) {
    error_.clear();
    warning_ = recording->Warning();
    // The new timeline starts paused at 0.
    auto timeline = std::make_shared<ReplayTimeline>(clock_, recording->DurationMs());
    source_ = std::make_shared<ReplaySource>(
        ReplaySource{std::make_shared<const RecordingAnswers>(recording),
                     std::make_shared<const RecordedGaps>(*recording)});
    // A line still open on the recording before keeps its own controller; new lines get this.
    state_->ecu = ReplayController::MakeReplayEmulator(source_, timeline, options_);
    state_->name = PortNameFor(path);
    recording_ = std::move(recording);
    timeline_ = std::move(timeline);
    path_ = path;
}

void ReplayPort::Upgrade(std::shared_ptr<const SessionRecording> whole) {
    // Before any Adopt there is no source to upgrade, and the call does nothing.
    if (!source_)
        return;
    warning_ = whole->Warning();
    // The emulator's answer source holds this same ReplaySource, so its next request reads the
    // whole recording.
    source_->answers = std::make_shared<const RecordingAnswers>(whole);
    source_->gaps = std::make_shared<const RecordedGaps>(*whole);
    // SetDuration keeps the position and the playing state.
    timeline_->SetDuration(whole->DurationMs());
    recording_ = std::move(whole);
}

PortBackendFactory ReplayPort::Lines(PortBackendFactory others) const {
    // The name is compared on each call, so a later Adopt that renames the port redirects
    // factories made before it.
    return [state = state_, &clock = clock_,
            others = std::move(others)](const QString& name) -> std::unique_ptr<PortBackend> {
        if (state->ecu && name == state->name)
            return std::make_unique<SimPortBackend>(state->ecu, clock, state->name);
        // A name that is not the replay's and has no fallback factory gives nullptr.
        return others ? others(name) : nullptr;
    };
}

std::optional<bool> ReplayPort::Russia83At(qint64 timeMs) const {
    return source_ ? source_->answers->Russia83At(timeMs) : std::nullopt;
}

const RecordedGap* ReplayPort::GapAt(qint64 timeMs) const {
    return source_ && source_->gaps ? source_->gaps->At(timeMs) : nullptr;
}

qint64 ReplayPort::NextGapEdgeAfter(qint64 timeMs) const {
    return source_ && source_->gaps ? source_->gaps->NextEdgeAfter(timeMs) : -1;
}

void ReplayPort::HoldGap(std::optional<bool> inGap) {
    if (source_)
        source_->inGap = inGap;
}
