/*
 * A workbench tab that shows one drive read by a DriveLoader, and optionally a second drive for
 * comparison. The channel picker, plot and range selector are built on view_, and the cursor,
 * marker and replay handlers all change that same view. Files are read either on the calling
 * thread (Open, Compare) or by background DriveLoadJob objects (Load, LoadComparison). Their
 * callbacks hand the result to Adopt or AdoptComparison, which give the drive to every panel.
 * Nearly every change ends in Refresh, which rebuilds the plot picture and pushes the current view
 * and comparison offset to the readout, analysis panel and XY view. Markers are kept sorted by
 * timeline position and saved beside the drive's file through MarkersFile.
 */
#include "workbench/DriveTab.h"

#include "common/FileReason.h"
#include "recording/ReplayTimeline.h"
#include "workbench/AnalysisPanel.h"
#include "workbench/ChannelPicker.h"
#include "workbench/CursorReadout.h"
#include "workbench/DriveComparison.h"
#include "workbench/DriveLoadJob.h"
#include "workbench/MarkerBar.h"
#include "workbench/PictureExport.h"
#include "workbench/PlotView.h"
#include "workbench/RangeCsv.h"
#include "workbench/RangeSelector.h"
#include "workbench/WorkbenchSettings.h"
#include "workbench/XyView.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
// The alignment box's entries for a pull carry its number here.
constexpr int kPullRole = Qt::UserRole + 1;
} // namespace

// The picker, plot and range selector are constructed on view_, the view state that Refresh, the
// marker handlers and the replay cursor change below.
DriveTab::DriveTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WorkbenchDrive"));
    picker_ = new ChannelPicker(view_, this);
    plot_ = new PlotView(view_, this);
    range_ = new RangeSelector(view_, this);
    readout_ = new CursorReadout(this);
    xy_ = new XyView(this);
    analysis_ = new AnalysisPanel(this);
    source_ = new QLabel(this);
    source_->setObjectName(QStringLiteral("WorkbenchSource"));

    auto* showAll = new QPushButton(QStringLiteral("Показать всё"), this);
    showAll->setObjectName(QStringLiteral("WorkbenchShowAll"));
    align_ = new QComboBox(this);
    align_->setObjectName(QStringLiteral("WorkbenchAlignment"));
    align_->setToolTip(QStringLiteral("Выравнивание сравниваемой записи"));
    align_->setEnabled(false);
    align_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    align_->setMinimumContentsLength(12);
    offset_ = new QDoubleSpinBox(this);
    offset_->setObjectName(QStringLiteral("WorkbenchComparisonOffset"));
    offset_->setToolTip(QStringLiteral("Сдвиг сравниваемой записи по времени; на графике — "
                                       "перетаскивание с Shift"));
    offset_->setRange(-1e7, 1e7);
    offset_->setDecimals(1);
    offset_->setSingleStep(0.1);
    offset_->setSuffix(QStringLiteral(" с"));
    offset_->setEnabled(false);
    note_ = new QLineEdit(this);
    note_->setObjectName(QStringLiteral("WorkbenchMarkerNote"));
    note_->setPlaceholderText(QStringLiteral("Заметка к метке"));
    auto* mark = new QPushButton(QStringLiteral("Метка"), this);
    mark->setObjectName(QStringLiteral("WorkbenchAddMarker"));
    mark->setToolTip(QStringLiteral("Метка с заметкой на месте курсора"));

    markerBar_ = new MarkerBar(
        [this](const DriveMarker& m) {
            // TimelineOf gives the marker's place on the whole timeline in ms, and dividing by
            // 1000 gives seconds shown as h:mm:ss. For example, 3725000 ms becomes 3725 s and the
            // label "1:02:05" followed by the note.
            const qint64 s = GetDrive().TimelineOf(m.segment, m.ms) / 1000;
            return QStringLiteral("%1:%2:%3 %4")
                .arg(s / 3600)
                .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(s % 60, 2, 10, QLatin1Char('0'))
                .arg(m.note);
        },
        this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(showAll);
    bar->addWidget(new QLabel(QStringLiteral("Сравнение:"), this));
    bar->addWidget(align_);
    bar->addWidget(offset_);
    bar->addStretch(1);
    bar->addWidget(note_);
    bar->addWidget(mark);
    bar->addWidget(markerBar_);

    // Shown while the file is read in the background.
    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("WorkbenchLoading"));
    loadingBar_ = new QProgressBar(loading_);
    loadingBar_->setRange(0, 100);
    loadingBar_->setFormat(QStringLiteral("Чтение файла: %p%"));
    auto* cancelLoading = new QPushButton(QStringLiteral("Отмена"), loading_);
    cancelLoading->setObjectName(QStringLiteral("WorkbenchCancelLoading"));
    auto* loadingLayout = new QHBoxLayout(loading_);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(loadingBar_, 1);
    loadingLayout->addWidget(cancelLoading);
    loading_->hide();
    // One button stops both background readings, whichever of them are running.
    connect(cancelLoading, &QPushButton::clicked, this, &DriveTab::CancelLoading);

    auto* centre = new QWidget(this);
    auto* centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(2);
    centreLayout->addWidget(loading_);
    centreLayout->addLayout(bar);
    centreLayout->addWidget(plot_, 1);
    centreLayout->addWidget(range_);
    centreLayout->addWidget(source_);
    // The readout under the plot has the plot's width for its columns, the second cursor's
    // statistics included.
    auto* centreSplit = new QSplitter(Qt::Vertical, this);
    centreSplit->addWidget(centre);
    centreSplit->addWidget(readout_);
    centreSplit->setStretchFactor(0, 1);
    centreSplit->setStretchFactor(1, 0);
    centreSplit->setSizes({760, 200});

    // The XY view and the analysis panel share the side as tabs, so the plot keeps the width.
    auto* right = new QTabWidget(this);
    right->setObjectName(QStringLiteral("WorkbenchSidePanels"));
    right->addTab(xy_, QStringLiteral("XY"));
    right->addTab(analysis_, QStringLiteral("Анализ"));
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(picker_);
    split->addWidget(centreSplit);
    split->addWidget(right);
    // The plot is what the user came for: it takes most of the width, and the panels beside it
    // give way (down to a narrow strip, or folded away by dragging the handle).
    picker_->setMinimumWidth(120);
    right->setMinimumWidth(160);
    split->setChildrenCollapsible(true);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    split->setSizes({220, 1060, 320});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(split);

    // Both timers only poll. follow_ is started by Adopt once a drive is shown, and replayTimer_
    // is started by SetReplayLink.
    follow_ = new QTimer(this);
    follow_->setObjectName(QStringLiteral("TimerWorkbenchFollow"));
    follow_->setInterval(kFollowMs);
    connect(follow_, &QTimer::timeout, this, &DriveTab::FollowFile);
    replayTimer_ = new QTimer(this);
    replayTimer_->setObjectName(QStringLiteral("TimerWorkbenchReplay"));
    replayTimer_->setInterval(kReplayMs);
    connect(replayTimer_, &QTimer::timeout, this, &DriveTab::FollowReplay);

    // Any zoom or pan, from the plot or from the range strip, repaints every panel through
    // Refresh.
    connect(plot_, &PlotView::ViewChanged, this, &DriveTab::Refresh);
    connect(range_, &RangeSelector::ViewChanged, this, &DriveTab::Refresh);
    connect(plot_, &PlotView::SeekRequested, this, &DriveTab::SeekReplay);
    connect(picker_, &ChannelPicker::LanesChanged, this, &DriveTab::LanesChanged);
    connect(showAll, &QPushButton::clicked, this, [this] {
        view_.ShowAll();
        Refresh();
    });
    // The note is cleared only when a marker was actually appended; AddMarker appends nothing
    // without a cursor or a segment. A marker whose save failed stays in memory, and an empty
    // error text, as in those refusals, emits nothing.
    connect(mark, &QPushButton::clicked, this, [this] {
        QString error;
        const std::size_t before = markers_.size();
        const bool saved = AddMarker(note_->text(), &error);
        if (markers_.size() > before)
            note_->clear();
        if (!saved && !error.isEmpty())
            emit MarkersNotSaved(error);
    });
    // Picking a marker moves the cursor to it. When that falls outside [From, To], the view pans
    // by the distance from its middle: with a view of 10000–20000 and a marker at 35000 the pan is
    // 20000.
    connect(markerBar_, &MarkerBar::Picked, this, [this](int index) {
        const DriveMarker& m = markers_[std::size_t(index)];
        view_.cursor = GetDrive().TimelineOf(m.segment, m.ms);
        if (double(*view_.cursor) < view_.From() || double(*view_.cursor) > view_.To())
            view_.Pan(double(*view_.cursor) - (view_.From() + view_.To()) / 2);
        Refresh();
    });
    connect(markerBar_, &MarkerBar::EditRequested, this, [this](int index) {
        QString error;
        if (!EditMarker(std::size_t(index), note_->text(), &error) && !error.isEmpty())
            emit MarkersNotSaved(error);
    });
    connect(markerBar_, &MarkerBar::RemoveRequested, this, [this](int index) {
        QString error;
        if (!RemoveMarker(std::size_t(index), &error) && !error.isEmpty())
            emit MarkersNotSaved(error);
    });
    connect(align_, &QComboBox::currentIndexChanged, this, &DriveTab::ApplyAlignment);
    // The box shows seconds while the offset is kept in ms. A value within half a millisecond of
    // the stored offset is treated as the same value, so it does not cause another
    // SetComparisonOffset and repaint.
    connect(offset_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        if (std::abs(seconds * 1000 - comparisonOffset_) >= 0.5)
            SetComparisonOffset(seconds * 1000);
    });
    // A Shift-drag on the plot reports only the change, so it is added to the offset already set.
    connect(plot_, &PlotView::ComparisonDragged, this,
            [this](double byMs) { SetComparisonOffset(comparisonOffset_ + byMs); });
    connect(analysis_, &AnalysisPanel::FilterChanged, this, [this] {
        xy_->SetFilter(&analysis_->Filter());
        Refresh();
    });
    connect(analysis_, &AnalysisPanel::TracesChanged, this, [this] {
        xy_->SetComputed(&analysis_->Computed());
        Refresh();
    });
    connect(analysis_, &AnalysisPanel::MomentsMarked, this,
            [this](const std::vector<qint64>& times) {
                highlight_ = times;
                Refresh();
            });
    // Brushing in the XY view and moments marked by the analysis panel both replace the same
    // highlight list, so the later of the two wins.
    connect(xy_, &XyView::Brushed, this, [this](const std::vector<qint64>& times) {
        highlight_ = times;
        Refresh();
    });
}

DriveTab::~DriveTab() = default;

// Reads on the calling thread. Only a successful read reaches Adopt, so on failure the panels keep
// what they showed.
bool DriveTab::Open(const QString& path) {
    if (!loader_.Open(path))
        return false;
    Adopt(path);
    return true;
}

// Reads in the background. The source label is set at once so the path is visible during the
// reading, and the bar's percentage is driven by the job's progress calls.
void DriveTab::Load(const QString& path) {
    source_->setText(QDir::toNativeSeparators(path));
    loadingBar_->setValue(0);
    job_ = std::make_unique<DriveLoadJob>(
        path, [this](int percent) { loadingBar_->setValue(percent); },
        [this, path](std::unique_ptr<DriveLoader> loaded) {
            // The whole loader is moved into loader_, so its reader state is there for
            // FollowFile's Update calls.
            loader_ = std::move(*loaded);
            // The job is let go once its call is over.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    job_.reset();
                    ShowLoading();
                },
                Qt::QueuedConnection);
            // job_ is still set inside this call, so ShowLoading would keep the bar up; only the
            // comparison job decides it here.
            loading_->setVisible(comparisonJob_ != nullptr);
            // A cancelled reading also leaves ErrorText set, so it ends here as not ok. Opened is
            // emitted either way.
            const bool ok = loader_.ErrorText().isEmpty();
            if (ok)
                Adopt(path);
            emit Opened(ok);
        });
    ShowLoading();
}

// Same flow as Load, but the loaded drive is kept only on success, and the main drive is left
// alone.
void DriveTab::LoadComparison(const QString& path) {
    loadingBar_->setValue(0);
    comparisonJob_ = std::make_unique<DriveLoadJob>(
        path, [this](int percent) { loadingBar_->setValue(percent); },
        [this, path](std::unique_ptr<DriveLoader> loaded) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    comparisonJob_.reset();
                    ShowLoading();
                },
                Qt::QueuedConnection);
            loading_->setVisible(job_ != nullptr);
            // A cancelled reading is reported with empty text, so the receiver can tell giving up
            // apart from a failure.
            if (!loaded->ErrorText().isEmpty()) {
                emit ComparisonOpened(false, loaded->Cancelled() ? QString() : loaded->ErrorText());
                return;
            }
            AdoptComparison(path, std::move(loaded));
            emit ComparisonOpened(true, QString());
        });
    ShowLoading();
}

// The bar is there while either drive is being read; "Отмена" gives up both.
void DriveTab::ShowLoading() {
    loading_->setVisible(job_ || comparisonJob_);
}

void DriveTab::CancelLoading() {
    if (job_)
        job_->Cancel();
    if (comparisonJob_)
        comparisonJob_->Cancel();
}

// Markers come from the file that MarkersFile pairs with this path, and lanes come from the saved
// settings. The extent becomes the drive's EndMs, and every panel gets a pointer to the drive. The
// analysis panel gets no comparison here. Starting follow_ makes FollowFile poll the file from now
// on.
void DriveTab::Adopt(const QString& path) {
    markers_ = MarkersFile::Load(MarkersFile::PathFor(path));
    markerBar_->SetMarkers(markers_);
    view_.SetLanes(WorkbenchSettings::Lanes());
    view_.SetExtent(double(GetDrive().EndMs()));
    picker_->SetDrive(&GetDrive());
    range_->SetDrive(&GetDrive());
    xy_->SetDrive(&GetDrive());
    analysis_->SetDrive(&GetDrive(), nullptr);
    source_->setText(QDir::toNativeSeparators(path));
    follow_->start();
    Refresh();
}

// The on-thread counterpart of LoadComparison. error is optional, and on failure the current
// comparison is kept.
bool DriveTab::Compare(const QString& path, QString* error) {
    auto loader = std::make_unique<DriveLoader>();
    if (!loader->Open(path)) {
        if (error)
            *error = loader->ErrorText();
        return false;
    }
    AdoptComparison(path, std::move(loader));
    return true;
}

// The comparison's own markers are loaded so that notes the two drives share can be offered as
// alignments. Rebuilding the box leaves its first entry, "По началу", selected with signals
// blocked, so ApplyAlignment is called explicitly and sets the offset to 0.
void DriveTab::AdoptComparison(const QString& path, std::unique_ptr<DriveLoader> loader) {
    comparison_ = std::move(loader);
    comparisonMarkers_ = MarkersFile::Load(MarkersFile::PathFor(path));
    source_->setText(QDir::toNativeSeparators(GetDrive().path) + QStringLiteral("  ⟷  ") +
                     QDir::toNativeSeparators(path));
    analysis_->SetDrive(&GetDrive(), Comparison());
    FillAlignment();
    ApplyAlignment();
}

const Drive* DriveTab::Comparison() const {
    return comparison_ ? &comparison_->GetDrive() : nullptr;
}

// Signals are blocked while the box is rebuilt, so each insertion does not run ApplyAlignment.
void DriveTab::FillAlignment() {
    align_->blockSignals(true);
    align_->clear();
    align_->addItem(QStringLiteral("По началу"));
    for (const DriveMarker& m : markers_) {
        const bool shared = std::any_of(comparisonMarkers_.begin(), comparisonMarkers_.end(),
                                        [&m](const DriveMarker& o) { return o.note == m.note; });
        // A note is offered only if it is non-empty, present among the comparison's markers, and
        // not already listed; findData on the note drops duplicates.
        if (shared && !m.note.isEmpty() && align_->findData(m.note) < 0)
            align_->addItem(QStringLiteral("По метке «") + m.note + QStringLiteral("»"), m.note);
    }
    if (comparison_) {
        const std::vector<DriveComparison::Pull> mine = DriveComparison::Pulls(GetDrive());
        // Pulls are paired by order, so only as many are offered as the drive with fewer has. With
        // 3 pulls here and 2 there, two entries appear, numbered from 1, while kPullRole holds the
        // 0-based index.
        const std::size_t both =
            std::min(mine.size(), DriveComparison::Pulls(comparison_->GetDrive()).size());
        for (std::size_t k = 0; k < both; ++k) {
            align_->addItem(QStringLiteral("По разгону %1 (%2)")
                                .arg(k + 1)
                                .arg(PlotPainter::SinceStartText(mine[k].startMs)));
            align_->setItemData(align_->count() - 1, int(k), kPullRole);
        }
    }
    align_->setEnabled(comparison_ != nullptr);
    offset_->setEnabled(comparison_ != nullptr);
    align_->blockSignals(false);
}

// The compared drive's marker lands on this drive's marker of the same note, its pull on this
// drive's pull of the same number.
void DriveTab::ApplyAlignment() {
    // Stays 0 for "По началу", or when the chosen pull or note no longer has a match.
    double offset = 0;
    const QString note = align_->currentData().toString();
    const QVariant pull = align_->currentData(kPullRole);
    // Pull entries are recognised by kPullRole, and note entries carry the note as their plain
    // data. OffsetForPulls can have no answer, which gives 0.
    if (comparison_ && pull.isValid()) {
        const DriveComparison both{&GetDrive(), &comparison_->GetDrive(), 0};
        offset =
            both.OffsetForPulls(std::size_t(pull.toInt()), std::size_t(pull.toInt())).value_or(0);
    } else if (comparison_ && !note.isEmpty()) {
        auto mine = std::find_if(markers_.begin(), markers_.end(),
                                 [&note](const DriveMarker& m) { return m.note == note; });
        auto theirs = std::find_if(comparisonMarkers_.begin(), comparisonMarkers_.end(),
                                   [&note](const DriveMarker& m) { return m.note == note; });
        // The first marker with the note is used on each side. With this drive's marker at 120000
        // ms and the compared one at 45000 ms, the offset is 75000 ms.
        if (mine != markers_.end() && theirs != comparisonMarkers_.end())
            offset = double(GetDrive().TimelineOf(mine->segment, mine->ms) -
                            comparison_->GetDrive().TimelineOf(theirs->segment, theirs->ms));
    }
    SetComparisonOffset(offset);
}

// The box is updated with its signals blocked, so its valueChanged handler does not feed the
// rounded seconds back into the offset.
void DriveTab::SetComparisonOffset(double ms) {
    comparisonOffset_ = ms;
    offset_->blockSignals(true);
    offset_->setValue(ms / 1000);
    offset_->blockSignals(false);
    Refresh();
}

// Needs a cursor and at least one segment. The marker is stored as a segment index plus ms from
// that segment's timeline start: a cursor at 90000 in a segment starting at 60000 gives ms 30000.
bool DriveTab::AddMarker(const QString& note, QString* error) {
    if (!view_.cursor || GetDrive().segments.empty())
        return false;
    const int segment = GetDrive().SegmentAt(*view_.cursor);
    DriveMarker m;
    m.segment = segment;
    m.ms = *view_.cursor - GetDrive().segments[std::size_t(segment)].timelineStartMs;
    m.note = note.trimmed();
    markers_.push_back(m);
    return MarkersChanged(error);
}

// An index out of range is refused without an error text, so the caller emits nothing.
bool DriveTab::EditMarker(std::size_t index, const QString& note, QString* error) {
    if (index >= markers_.size())
        return false;
    markers_[index].note = note.trimmed();
    return MarkersChanged(error);
}

bool DriveTab::RemoveMarker(std::size_t index, QString* error) {
    if (index >= markers_.size())
        return false;
    markers_.erase(markers_.begin() + qsizetype(index));
    return MarkersChanged(error);
}

// The stable sort keeps markers at the same moment in the order they were added. The alignment box
// is rebuilt because marker notes are among its entries. With no drive path there is no file to
// write, and that counts as success.
bool DriveTab::MarkersChanged(QString* error) {
    std::stable_sort(
        markers_.begin(), markers_.end(), [this](const DriveMarker& a, const DriveMarker& b) {
            return GetDrive().TimelineOf(a.segment, a.ms) < GetDrive().TimelineOf(b.segment, b.ms);
        });
    markerBar_->SetMarkers(markers_);
    FillAlignment();
    Refresh();
    if (GetDrive().path.isEmpty())
        return true;
    return MarkersFile::Save(MarkersFile::PathFor(GetDrive().path), markers_, error);
}

// The link is kept by value, and FollowReplay polls it every kReplayMs from now on.
void DriveTab::SetReplayLink(const ReplayLink& source) {
    replay_ = source;
    replayTimer_->start();
}

// Update returns the count of new records, or -1 when the file can no longer be read. With nothing
// new and the extent already at EndMs, nothing is redone, including after -1.
void DriveTab::FollowFile() {
    const int added = loader_.Update();
    if (added <= 0 && double(GetDrive().EndMs()) == view_.ExtentMs())
        return;
    view_.SetExtent(double(GetDrive().EndMs()));
    picker_->Refresh();
    xy_->SetDrive(&GetDrive());
    analysis_->SetDrive(&GetDrive(), Comparison());
    Refresh();
}

// The replay and the drive read the recording with one reader: their timelines are one, joined
// recordings included.
void DriveTab::FollowReplay() {
    // The replay is found through the drive's path, so a tab with no matching replay ignores the
    // link.
    const ReplayTimeline* timeline = replay_.TimelineOf(GetDrive().path);
    if (!timeline)
        return;
    const qint64 position = timeline->PositionMs();
    // Only a change of replay position moves the cursor. While the replay stands still, a cursor
    // the user placed is left where it is.
    if (position == lastReplayMs_)
        return;
    lastReplayMs_ = position;
    const qint64 t = position;
    view_.cursor = t;
    if (double(t) < view_.From() || double(t) > view_.To())
        view_.Pan(double(t) - (view_.From() + view_.To()) / 2);
    Refresh();
}

// The requested time is clamped to the drive's span, 0 to EndMs. Storing the resulting position
// means the next poll does not count this seek as replay movement.
void DriveTab::SeekReplay(qint64 timeMs) {
    ReplayTimeline* timeline = replay_.TimelineOf(GetDrive().path);
    if (!timeline || GetDrive().segments.empty())
        return;
    timeline->Seek(std::clamp<qint64>(timeMs, 0, GetDrive().EndMs()));
    lastReplayMs_ = timeline->PositionMs();
}

// The lane layout is saved to the settings, so Adopt restores it for the next drive.
void DriveTab::LanesChanged() {
    WorkbenchSettings::SetLanes(view_.Lanes());
    picker_->Refresh();
    Refresh();
}

// The picture holds pointers into members, so the markers, highlight and traces it shows live as
// long as the tab. The traces are copied into traces_ for that reason. passed stays null while the
// filter is inactive, so nothing is drawn as filtered.
void DriveTab::Refresh() {
    PlotPicture picture;
    picture.drive = &GetDrive();
    picture.comparison = Comparison();
    picture.comparisonOffsetMs = comparisonOffset_;
    picture.markers = &markers_;
    picture.highlight = &highlight_;
    picture.passed = analysis_->Filter().Active() ? &analysis_->Filter().Spans() : nullptr;
    traces_ = analysis_->Traces();
    picture.computed = &traces_;
    plot_->SetPicture(picture);
    range_->update();
    // A DriveComparison is built on each call with the current offset; without a comparison drive
    // it carries a null second drive.
    const DriveComparison comparison{&GetDrive(), Comparison(), comparisonOffset_};
    readout_->Show(GetDrive(), view_, &comparison, &analysis_->Filter(), &traces_);
    analysis_->Show(view_, comparison);
    // The view's bounds are rounded outward to whole ms, so the XY range covers the whole view:
    // 1000.4–2000.2 becomes 1000–2001.
    xy_->SetRange(qint64(std::floor(view_.From())), qint64(std::ceil(view_.To())));
}

// The saved image is at least 1200×700 and takes the plot's size when that is larger.
bool DriveTab::SavePicture(const QString& path, QString* error) const {
    PlotPicture picture = plot_->Picture();
    return PictureExport::Save(
        picture, path, QSize(std::max(plot_->width(), 1200), std::max(plot_->height(), 700)),
        error);
}

// Exports the visible span with the same outward rounding, limited to the view's channels and the
// analysis filter.
bool DriveTab::SaveVisibleCsv(const QString& path, QString* error) const {
    const QByteArray text =
        RangeCsv::Text(GetDrive(), view_.Channels(), qint64(std::floor(view_.From())),
                       qint64(std::ceil(view_.To())), &analysis_->Filter());
    QSaveFile file(path);
    // QSaveFile keeps the target unchanged unless opening, the complete write and the commit all
    // succeed; any failed step leads to the error text with FileReason's explanation.
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + FileReason::ForWriting(path);
    return false;
}

// The analysis panel writes its table for the visible span and channels, and reports errors
// itself.
bool DriveTab::SaveTableCsv(const QString& path, QString* error) const {
    return analysis_->SaveTable(path, view_.Channels(), qint64(std::floor(view_.From())),
                                qint64(std::ceil(view_.To())), error);
}

bool DriveTab::SaveCellsCsv(const QString& path, QString* error) const {
    return analysis_->SaveCells(path, error);
}
