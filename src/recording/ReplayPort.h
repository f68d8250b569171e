#pragma once

#include "link/lines/PortBackend.h"
#include "sim/EcuEmulator.h"

#include <QString>
#include <memory>
#include <optional>

class IClock;
class ReplayTimeline;
struct RecordedGap;
struct ReplaySource;
class SessionRecording;

// A recording offered among the ports as a controller of its own: the file read back, the
// timeline that plays it on the program's clock, and the emulated line answering from it at
// the timeline's moment. The line is named after the file: "Запись: <file name>".
class ReplayPort {
public:
    explicit ReplayPort(IClock& clock, EcuEmulator::Options options = {});
    ~ReplayPort();
    ReplayPort(const ReplayPort&) = delete;
    ReplayPort& operator=(const ReplayPort&) = delete;

    // A long recording's first part, read first so that its replay can begin at once (hours
    // of polling); the whole of it follows.
    static constexpr qint64 kFirstViewBytes = 16 << 20;

    // "Запись: ", which every replay's port name starts with.
    static const QString kNamePrefix;
    static QString PortNameFor(const QString& path);

    // The timing of the controllers made by later loads.
    void SetOptions(const EcuEmulator::Options& options) { options_ = options; }

    // Reads the file. On success it takes the place of the recording before, its timeline
    // paused at the start; Warning() tells of skipped lines. False with ErrorText() and
    // nothing changed when the file cannot be read or is not a recording.
    bool Load(const QString& path);
    // The same with a recording read already (in the background); it may be the first part of
    // a long one.
    void Adopt(std::shared_ptr<const SessionRecording> recording, const QString& path);
    // The whole recording in place of its first part: lines open on it go on with it, the
    // timeline where it was.
    void Upgrade(std::shared_ptr<const SessionRecording> whole);

    // What the recording shows at a moment: the engine record's layout (true for "Россия-83";
    // nothing when it holds no engine record), and the gap it lies in (nullptr outside one).
    std::optional<bool> Russia83At(qint64 timeMs) const;
    const RecordedGap* GapAt(qint64 timeMs) const;
    // The first moment after timeMs at which a gap begins or ends; -1 when none is left.
    qint64 NextGapEdgeAfter(qint64 timeMs) const;
    // The replaying controller is in a gap, or not, as the program says (nothing: as the
    // timeline's moment says).
    void HoldGap(std::optional<bool> inGap);
    QString ErrorText() const { return error_; }
    QString Warning() const { return warning_; }

    bool IsLoaded() const { return state_->ecu != nullptr; }
    QString PortName() const { return state_->name; }
    QString FilePath() const { return path_; }
    ReplayTimeline* Timeline() const { return timeline_.get(); }
    const SessionRecording* Recording() const { return recording_.get(); }
    std::shared_ptr<const SessionRecording> SharedRecording() const { return recording_; }

    // The lines behind port names: the replay's own under its name, the rest from others.
    // The lines made stay usable after this object is gone.
    PortBackendFactory Lines(PortBackendFactory others) const;

private:
    // What the lines made by Lines() need, shared with them.
    struct Shared {
        QString name;
        std::shared_ptr<EcuEmulator> ecu;
    };

    IClock& clock_;
    EcuEmulator::Options options_;
    std::shared_ptr<Shared> state_ = std::make_shared<Shared>();
    std::shared_ptr<const SessionRecording> recording_;
    std::shared_ptr<ReplaySource> source_;
    std::shared_ptr<ReplayTimeline> timeline_;
    QString path_;
    QString error_;
    QString warning_;
};
