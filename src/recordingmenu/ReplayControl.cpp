#include "recordingmenu/ReplayControl.h"

#include "async/Task.h"
#include "common/UserPrompts.h"
#include "link/protocol/DiagnosticLink.h"
#include "recording/RecordedGaps.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "recordingmenu/BackgroundRun.h"
#include "recordingmenu/RecordingExports.h"
#include "recordingmenu/ReplayBar.h"
#include "recovery/LinkConnection.h"
#include "recovery/LinkSupervisor.h"

#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

namespace {
constexpr int kBarRefreshMs = 250;
} // namespace

ReplayControl::ReplayControl(DiagnosticLink& link, LinkConnection& connection, BackgroundRun& run,
                             IClock& clock, IUserPrompts& prompts, std::weak_ptr<int> running,
                             QString& lastFolder, QMainWindow* window)
    : QObject(window), link_(link), connection_(connection), run_(run), prompts_(prompts),
      running_(std::move(running)), others_(link.Lines()), replay_(clock), lastFolder_(lastFolder) {
    link.SetLines(replay_.Lines(others_));
    // A replay's layout is the recording's, whatever the probe hears at that moment.
    link.Session().SetLayoutSource([this]() -> std::optional<bool> {
        if (!Replaying())
            return std::nullopt;
        return replay_.Russia83At(replay_.Timeline()->PositionMs());
    });

    bar_ = new ReplayBar(window);
    window->addToolBar(Qt::BottomToolBarArea, bar_);
    bar_->hide();
    connect(bar_, &ReplayBar::Moved, this, &ReplayControl::Moved);
    run.SetProgressSink([this](int percent) { bar_->SetLoading(percent); });
    barTimer_ = new QTimer(this);
    barTimer_->setObjectName(QStringLiteral("TimerReplayBar"));
    barTimer_->setInterval(kBarRefreshMs);
    connect(barTimer_, &QTimer::timeout, this, &ReplayControl::Refresh);
    gapTimer_ = new QTimer(this);
    gapTimer_->setObjectName(QStringLiteral("TimerReplayGap"));
    gapTimer_->setSingleShot(true);
    gapTimer_->setTimerType(Qt::PreciseTimer);
    connect(gapTimer_, &QTimer::timeout, this, &ReplayControl::Refresh);
}

// The link outlives the replay: its lines and layout go back to what they were.
ReplayControl::~ReplayControl() {
    alive_.reset();
    link_.Session().SetLayoutSource({});
    link_.SetLines(others_);
}

bool ReplayControl::Holds(const std::function<bool(const QString&)>& same) const {
    return (replay_.IsLoaded() && same(replay_.FilePath())) || (preloaded_ && same(preloadedPath_));
}

Task<bool> ReplayControl::LoadReplay(QString path) {
    const std::shared_ptr<int> busy = running_.lock();
    const std::weak_ptr<const int> alive = alive_;
    std::shared_ptr<SessionRecording> recording = co_await run_.Read(path, firstViewBytes_);
    if (alive.expired() || !recording)
        co_return false;
    const bool partial = recording->Partial();
    preloaded_ = std::move(recording);
    preloadedPath_ = path;
    if (partial)
        ReadTheRest(path);
    co_return true;
}

Task<void> ReplayControl::ReadTheRest(QString path) {
    const std::shared_ptr<int> busy = running_.lock();
    const std::weak_ptr<const int> alive = alive_;
    auto whole = std::make_shared<SessionRecording>();
    BackgroundJob::Work work = [whole, path](const BackgroundJob::Progress& progress) {
        whole->Load(path, progress);
    };
    run_.SetReadingPath(path);
    const bool completed = co_await run_.Run(std::move(work), QString(), false);
    if (alive.expired())
        co_return;
    run_.SetReadingPath(QString());
    if (!completed)
        co_return;
    if (!whole->ErrorText().isEmpty()) {
        prompts_.Warning(ShownPath(path) + QStringLiteral("\nЗапись прочитана не до конца: ") +
                         whole->ErrorText());
        co_return;
    }
    if (preloaded_ && preloadedPath_ == path) { // not offered yet
        preloaded_ = std::move(whole);
        co_return;
    }
    if (replay_.FilePath() != path || !replay_.Recording() || !replay_.Recording()->Partial())
        co_return; // another recording is played meanwhile
    const int skippedBefore = replay_.Recording()->SkippedLines();
    replay_.Upgrade(whole);
    bar_->SetTimeline(replay_.Timeline(), replay_.Recording());
    if (whole->SkippedLines() > skippedBefore)
        WarnOfSkippedLines(prompts_, path, whole->Warning());
}

Task<void> ReplayControl::dxBarFileReplayClick() {
    const std::shared_ptr<int> busy = running_.lock();
    const QString path = prompts_.OpenFileName(BackgroundRun::kRecordingFilter, lastFolder_);
    if (path.isEmpty())
        co_return;
    const bool loaded = co_await LoadReplay(path);
    if (loaded)
        co_await Replay(path);
}

Task<bool> ReplayControl::Replay(QString path) {
    if (!OfferReplay(path))
        co_return false;
    co_return co_await ConnectReplay();
}

bool ReplayControl::OfferReplay(const QString& path) {
    if (preloaded_ && preloadedPath_ == path) {
        replay_.Adopt(std::exchange(preloaded_, nullptr), path);
        preloadedPath_.clear();
    } else if (!replay_.Load(path)) {
        run_.Refuse(path, replay_.ErrorText());
        return false;
    }
    bar_->SetTimeline(replay_.Timeline(), replay_.Recording());
    lastFolder_ = QFileInfo(path).absolutePath();
    WarnOfSkippedLines(prompts_, path, replay_.Warning());

    // The replay's line goes on the port list beside the demo controller, in place of an
    // earlier recording's.
    QStringList offered;
    for (const QString& name : link_.OfferedPorts())
        if (!name.startsWith(ReplayPort::kNamePrefix))
            offered << name;
    offered << replay_.PortName();
    link_.SetOfferedPorts(offered);
    return true;
}

// What the link is on (a car, the demo, another replay) is disconnected to its end first: the
// replay's port can be chosen only with the port closed, and its timeline must not start
// before its connection does.
Task<bool> ReplayControl::ConnectReplay() {
    if (!replay_.IsLoaded())
        co_return false;
    const std::weak_ptr<const int> alive = alive_;
    connection_.CancelConnect();
    co_await connection_.Disconnect();
    if (alive.expired() || !replay_.IsLoaded())
        co_return false;
    ConnectionSettings settings = link_.Settings();
    settings.SetPortText(replay_.PortName());
    link_.ApplySettings(settings);
    // Playing from the start as the connection begins, so the replay keeps the recorded pace
    // when the recording began as its connection did.
    ReplayTimeline* timeline = replay_.Timeline();
    timeline->Rewind();
    timeline->Play();
    if (connect_) {
        co_await connect_();
    } else {
        const LinkConnection::Outcome outcome = co_await connection_.Connect();
        if (outcome == LinkConnection::Outcome::Failed)
            prompts_.Error(connection_.ConnectFailureText());
    }
    if (alive.expired())
        co_return false;
    const bool connected = Replaying();
    if (!connected) {
        timeline->Pause();
        timeline->Rewind();
    }
    Refresh();
    co_return connected;
}

bool ReplayControl::Replaying() const {
    return replay_.IsLoaded() && link_.Port().Connected() &&
           link_.Port().PortName() == replay_.PortName();
}

QString ReplayControl::ConnectionLabel() const {
    return Replaying() ? replay_.PortName() : QString();
}

// A recording's name may be longer than the field: its middle gives way.
bool ReplayControl::ShowReplayIn(QLabel* field) const {
    const QString label = ConnectionLabel();
    field->setToolTip(label.isEmpty() ? QString() : ShownPath(replay_.FilePath()));
    if (label.isEmpty())
        return false;
    const QFontMetrics metrics = field->fontMetrics();
    field->setText(metrics.elidedText(label, Qt::ElideMiddle,
                                      field->contentsRect().width() -
                                          metrics.horizontalAdvance(QLatin1Char('x'))));
    return true;
}

void ReplayControl::Refresh() {
    const bool replaying = Replaying();
    if (bar_->isHidden() == replaying)
        bar_->setVisible(replaying);
    // The bar's own timer moves it between the main timer's ticks while it is shown.
    if (replaying && !barTimer_->isActive())
        barTimer_->start();
    else if (!replaying)
        barTimer_->stop();
    if (replaying) {
        bar_->Refresh();
        FollowGaps();
    }
}

// A stretch the recording shows the car away in is played as such: the session ends as it
// begins and comes back as it ends, at the moment the recording says, and the replaying
// controller is silent in step with it (an exchange under way at the edge keeps its answer).
void ReplayControl::FollowGaps() {
    ReplayTimeline* timeline = replay_.Timeline();
    const qint64 now = timeline->PositionMs();
    const RecordedGap* gap = replay_.GapAt(now);
    replay_.HoldGap(gap != nullptr);
    connection_.Supervisor().ReplayGap(gap != nullptr, gap ? gap->reason : QString());
    const qint64 edge = replay_.NextGapEdgeAfter(now);
    if (edge < 0 || !timeline->IsPlaying()) {
        gapTimer_->stop();
        return;
    }
    gapTimer_->start(int((edge - now) / std::max(timeline->Speed(), 1)) + 1);
}
