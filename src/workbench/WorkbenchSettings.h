#pragma once

#include "workbench/PlotViewState.h"

#include <vector>

// What the workbench keeps for the user between runs (QSettings "Kelvo", "Workbench"): the
// quantities chosen and their lanes, reused for the next file.
namespace WorkbenchSettings {

// The lanes last chosen; a few common quantities the first time.
std::vector<PlotViewState::Lane> Lanes();
void SetLanes(const std::vector<PlotViewState::Lane>& lanes);

} // namespace WorkbenchSettings
