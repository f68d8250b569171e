#pragma once

#include "workbench/ComputedLane.h"
#include "workbench/DriveLoader.h"
#include "workbench/MarkersFile.h"
#include "workbench/PlotViewState.h"
#include "workbench/ReplayLink.h"

#include <QWidget>
#include <memory>

class AnalysisPanel;
class ChannelPicker;
class DriveLoadJob;
class MarkerBar;
class CursorReadout;
class PlotView;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class RangeSelector;
class XyView;

// One open drive in the workbench: the quantities to pick, the time plot with its range
// selector, the cursor readout and the XY view; a second drive to compare, the markers kept
// beside the recording, the replay of the same recording followed by the cursor. A file still
// being written is read again every kFollowMs and the plot follows its end until the user
// zooms.
class DriveTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFollowMs = 500;
    static constexpr int kReplayMs = 200;

    explicit DriveTab(QWidget* parent = nullptr);
    ~DriveTab() override;

    // False with ErrorText() when the file is not a drive.
    bool Open(const QString& path);
    // The same on a thread of its own: the tab shows how far the reading is, with a button to
    // give it up, and the window goes on meanwhile. Opened() tells when it is over (false with
    // ErrorText() when refused, given up or failed).
    void Load(const QString& path);
    bool Loading() const { return job_ != nullptr; }
    void CancelLoading();
    QString ErrorText() const { return loader_.ErrorText(); }
    QString Warning() const { return loader_.Warning(); }
    bool Cancelled() const { return loader_.Cancelled(); }
    const Drive& GetDrive() const { return loader_.GetDrive(); }

    // Overlays a second drive; false with `error` when it is not one.
    bool Compare(const QString& path, QString* error);
    // The same read on a thread of its own, with the progress and "Отмена" of Load();
    // ComparisonOpened() tells when it is over (false with the reason, empty when given up).
    // The drive compared so far stays until the new one is read.
    void LoadComparison(const QString& path);
    bool LoadingComparison() const { return comparisonJob_ != nullptr; }
    const Drive* Comparison() const;
    // "По началу", "По метке «...»" for every note both drives' markers share and "По разгону
    // N" for every full-throttle pull both drives have.
    QComboBox* Alignment() const { return align_; }
    double ComparisonOffsetMs() const { return comparisonOffset_; }
    // The compared drive moved by hand (the offset box, a drag with Shift on the plot).
    void SetComparisonOffset(double ms);
    QDoubleSpinBox* OffsetBox() const { return offset_; }

    // A marker at the cursor with this note, saved beside the recording. A marker that cannot
    // be saved stays on the plot, and MarkersNotSaved() says why.
    bool AddMarker(const QString& note, QString* error = nullptr);
    // The marker's note replaced, or the marker taken away; saved the same way.
    bool EditMarker(std::size_t index, const QString& note, QString* error = nullptr);
    bool RemoveMarker(std::size_t index, QString* error = nullptr);
    MarkerBar* MarkerList() const { return markerBar_; }
    const std::vector<DriveMarker>& Markers() const { return markers_; }

    void SetReplayLink(const ReplayLink& source);
    // Reads what the file gained; the plot follows its end unless the user zoomed.
    void FollowFile();
    // The cursor goes where the replay is.
    void FollowReplay();
    // The replay goes to a moment of the plot (a double-click).
    void SeekReplay(qint64 timeMs);

    PlotViewState& View() { return view_; }
    PlotView* Plot() const { return plot_; }
    ChannelPicker* Picker() const { return picker_; }
    CursorReadout* Readout() const { return readout_; }
    XyView* Xy() const { return xy_; }
    AnalysisPanel* Analysis() const { return analysis_; }
    const std::vector<qint64>& Highlight() const { return highlight_; }
    // Everything the view shows, after a change of the data or of the view.
    void Refresh();
    // The plot as a picture (by suffix), the visible range as CSV.
    bool SavePicture(const QString& path, QString* error) const;
    bool SaveVisibleCsv(const QString& path, QString* error) const;
    // The records of the visible range with the computed quantities, by the condition filter;
    // the cell table.
    bool SaveTableCsv(const QString& path, QString* error) const;
    bool SaveCellsCsv(const QString& path, QString* error) const;

signals:
    void Opened(bool ok);
    void ComparisonOpened(bool ok, const QString& error);
    void MarkersNotSaved(const QString& why);

private:
    void Adopt(const QString& path);
    void AdoptComparison(const QString& path, std::unique_ptr<DriveLoader> loader);
    void ShowLoading();
    // Puts the markers in order, shows them and saves them; false with `error` when they cannot
    // be saved.
    bool MarkersChanged(QString* error);
    void LanesChanged();
    void ApplyAlignment();
    void FillAlignment();

    DriveLoader loader_;
    std::unique_ptr<DriveLoadJob> job_;
    std::unique_ptr<DriveLoader> comparison_;
    std::unique_ptr<DriveLoadJob> comparisonJob_;
    PlotViewState view_;
    std::vector<DriveMarker> markers_;
    std::vector<DriveMarker> comparisonMarkers_;
    std::vector<qint64> highlight_;
    std::vector<ComputedTrace> traces_; // the computed quantities on the plot
    double comparisonOffset_ = 0;
    ReplayLink replay_;
    qint64 lastReplayMs_ = -1;

    ChannelPicker* picker_;
    PlotView* plot_;
    RangeSelector* range_;
    CursorReadout* readout_;
    XyView* xy_;
    AnalysisPanel* analysis_;
    QLabel* source_;
    QComboBox* align_;
    QDoubleSpinBox* offset_;
    QLineEdit* note_;
    MarkerBar* markerBar_;
    QTimer* follow_;
    QTimer* replayTimer_;
    QWidget* loading_;
    QProgressBar* loadingBar_;
};
