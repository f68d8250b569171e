/*
 * Keeps the plot's lanes and visible range consistent. Lane edits keep each quantity on at most
 * one lane and drop lanes left empty. Range edits all end in Clamp(), which keeps the range within
 * [0, max(extent, kMinSpanMs)] and at least kMinSpanMs wide. Zoom, pan and SetRange clear
 * following_, SetExtent resets the range to the whole drive while following_ is set, and ShowAll
 * sets it again.
 */
#include "workbench/PlotViewState.h"

#include "workbench/WorkbenchChannels.h"

#include <algorithm>

namespace {

// No bounds check: callers pass a valid channel index.
const QString& UnitOf(int channel) {
    return WorkbenchChannels::All()[std::size_t(channel)].unit;
}

} // namespace

void PlotViewState::SetLanes(std::vector<Lane> lanes) {
    lanes_.clear();
    for (Lane& lane : lanes) {
        Lane kept;
        // A quantity is kept only if its index is valid, it is not on an earlier lane and it is
        // not already on this one; e.g. {{1,1,2},{2,3}} becomes {{1,2},{3}}.
        for (int c : lane)
            if (c >= 0 && c < int(WorkbenchChannels::All().size()) && !Shows(c) &&
                std::find(kept.begin(), kept.end(), c) == kept.end())
                kept.push_back(c);
        // A lane whose quantities were all dropped is not kept.
        if (!kept.empty())
            lanes_.push_back(kept);
    }
}

void PlotViewState::Add(int channel) {
    // A new quantity always goes onto a new last lane.
    if (!Shows(channel))
        lanes_.push_back({channel});
}

void PlotViewState::Remove(int channel) {
    for (Lane& lane : lanes_)
        lane.erase(std::remove(lane.begin(), lane.end(), channel), lane.end());
    lanes_.erase(
        std::remove_if(lanes_.begin(), lanes_.end(), [](const Lane& l) { return l.empty(); }),
        lanes_.end());
}

bool PlotViewState::Shows(int channel) const {
    for (const Lane& lane : lanes_)
        if (std::find(lane.begin(), lane.end(), channel) != lane.end())
            return true;
    return false;
}

std::vector<int> PlotViewState::Channels() const {
    std::vector<int> all;
    for (const Lane& lane : lanes_)
        all.insert(all.end(), lane.begin(), lane.end());
    return all;
}

bool PlotViewState::ShareLane(int channel) {
    if (!Shows(channel))
        return false;
    auto sameUnit = [channel](const Lane& lane) {
        // A target must not be the channel's own lane, and every quantity on it must share the
        // channel's unit (an empty lane never exists here).
        return std::find(lane.begin(), lane.end(), channel) == lane.end() &&
               std::all_of(lane.begin(), lane.end(),
                           [channel](int c) { return UnitOf(c) == UnitOf(channel); });
    };
    const auto target = std::find_if(lanes_.begin(), lanes_.end(), sameUnit);
    if (target == lanes_.end())
        return false;
    // Added first, then erased from every other lane; the target is skipped by address, so the
    // channel survives there.
    target->push_back(channel);
    // Out of its old lane; a lane left empty goes.
    for (Lane& lane : lanes_)
        if (&lane != &*target)
            lane.erase(std::remove(lane.begin(), lane.end(), channel), lane.end());
    lanes_.erase(
        std::remove_if(lanes_.begin(), lanes_.end(), [](const Lane& l) { return l.empty(); }),
        lanes_.end());
    return true;
}

void PlotViewState::OwnLane(int channel) {
    if (!Shows(channel))
        return;
    // Remove then append, so the quantity ends on a new last lane even when it was already alone.
    Remove(channel);
    lanes_.push_back({channel});
}

QString PlotViewState::LanesText() const {
    QStringList lanes;
    for (const Lane& lane : lanes_) {
        QStringList names;
        for (int c : lane)
            names << WorkbenchChannels::All()[std::size_t(c)].name;
        lanes << names.join(QLatin1Char('+'));
    }
    return lanes.join(QLatin1Char(','));
}

std::vector<PlotViewState::Lane> PlotViewState::ParseLanes(const QString& text,
                                                           QStringList* unknown) {
    std::vector<Lane> lanes;
    // SkipEmptyParts drops empty pieces such as ",," or a trailing '+', and names are trimmed.
    // Duplicates are not removed here; SetLanes does that.
    for (const QString& laneText : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Lane lane;
        for (const QString& name : laneText.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
            const int c = WorkbenchChannels::IndexOf(name.trimmed());
            if (c >= 0)
                lane.push_back(c);
            else if (unknown)
                *unknown << name.trimmed();
        }
        if (!lane.empty())
            lanes.push_back(lane);
    }
    return lanes;
}

void PlotViewState::SetExtent(double endMs) {
    // A negative end counts as 0.
    extent_ = std::max(0.0, endMs);
    if (following_) {
        from_ = 0;
        // While following, the range covers the whole drive but is never narrower than kMinSpanMs.
        to_ = std::max(extent_, kMinSpanMs);
    }
    Clamp();
}

void PlotViewState::ZoomAt(double at, double factor) {
    if (factor <= 0)
        return;
    // The new span is bounded by kMinSpanMs and the drive's length, and `at` keeps its fraction
    // across the range. Zooming [0, 1000] at 250 by 0.8 gives span 800 and share 0.25, so the
    // range becomes [50, 850].
    const double span = std::clamp(Span() * factor, kMinSpanMs, std::max(extent_, kMinSpanMs));
    const double share = Span() > 0 ? (at - from_) / Span() : 0.5;
    from_ = at - share * span;
    to_ = from_ + span;
    following_ = false;
    Clamp();
}

void PlotViewState::Pan(double byMs) {
    from_ += byMs;
    to_ += byMs;
    following_ = false;
    Clamp();
}

void PlotViewState::SetRange(double from, double to) {
    if (to < from)
        std::swap(from, to);
    // A too-narrow range is widened about its middle: SetRange(100, 104) gives [92, 112].
    if (to - from < kMinSpanMs) {
        const double mid = (from + to) / 2;
        from = mid - kMinSpanMs / 2;
        to = mid + kMinSpanMs / 2;
    }
    from_ = from;
    to_ = to;
    following_ = false;
    Clamp();
}

void PlotViewState::ShowAll() {
    following_ = true;
    // Re-applies the extent with following_ set, which resets the range to [0, max(extent,
    // kMinSpanMs)].
    SetExtent(extent_);
}

// The range stays within the drive, and keeps its width where the drive allows it.
void PlotViewState::Clamp() {
    // A drive shorter than kMinSpanMs still gets a kMinSpanMs range.
    const double end = std::max(extent_, kMinSpanMs);
    double span = std::min(Span(), end);
    if (span < kMinSpanMs)
        span = kMinSpanMs;
    if (from_ < 0)
        from_ = 0;
    // The range is shifted rather than shrunk. With extent 10000, [9500, 10500] becomes [9000,
    // 10000]. Since span never exceeds end, this cannot push from_ below 0 again.
    if (from_ + span > end)
        from_ = end - span;
    to_ = from_ + span;
}
