#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

// What the time plot shows, apart from any widget: the lanes and their quantities (indices
// into WorkbenchChannels::All()), the visible range of the timeline, the two cursors. It
// follows the end of a growing drive until the user zooms or pans; "show all" follows again.
class PlotViewState {
public:
    using Lane = std::vector<int>;
    // The narrowest range a zoom goes to.
    static constexpr double kMinSpanMs = 20;

    const std::vector<Lane>& Lanes() const { return lanes_; }
    void SetLanes(std::vector<Lane> lanes);
    // Adds the quantity on a lane of its own; nothing when it is shown already.
    void Add(int channel);
    void Remove(int channel);
    bool Shows(int channel) const;
    // Every quantity shown, lane by lane.
    std::vector<int> Channels() const;
    // Moves the quantity onto the first other lane whose quantities have its unit; false when
    // there is none.
    bool ShareLane(int channel);
    // Moves it onto a lane of its own.
    void OwnLane(int channel);
    // "rpm+idle_rpm,coolant_temp": lanes apart by ',', quantities of a lane joined by '+'.
    QString LanesText() const;
    // The lanes a text names; unknown names go into `unknown`.
    static std::vector<Lane> ParseLanes(const QString& text, QStringList* unknown = nullptr);

    // The drive's timeline ends at endMs (it may grow).
    void SetExtent(double endMs);
    double ExtentMs() const { return extent_; }
    double From() const { return from_; }
    double To() const { return to_; }
    double Span() const { return to_ - from_; }
    bool Following() const { return following_; }

    // Zoom by factor (< 1 in, > 1 out) keeping `at` where it is on the screen.
    void ZoomAt(double at, double factor);
    void Pan(double byMs);
    // Exactly this range (a drag, the range selector, --from/--to).
    void SetRange(double from, double to);
    // The whole drive, following its end.
    void ShowAll();

    std::optional<qint64> cursor;  // the main cursor
    std::optional<qint64> cursor2; // the second cursor, for a span

private:
    void Clamp();

    std::vector<Lane> lanes_;
    double extent_ = 0;
    double from_ = 0;
    double to_ = 1000;
    bool following_ = true;
};
