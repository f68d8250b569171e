#include "workbench/WorkbenchSettings.h"

#include <QSettings>

namespace {
const QString kLanes = QStringLiteral("Lanes");
const QString kFirstTime = QStringLiteral("rpm,coolant_temp,throttle,maf");
} // namespace

namespace WorkbenchSettings {

std::vector<PlotViewState::Lane> Lanes() {
    const QSettings settings(QStringLiteral("Kelvo"), QStringLiteral("Workbench"));
    // A user who removed every lane keeps none (an empty text), unlike one who never chose.
    if (!settings.contains(kLanes))
        return PlotViewState::ParseLanes(kFirstTime);
    return PlotViewState::ParseLanes(settings.value(kLanes).toString());
}

void SetLanes(const std::vector<PlotViewState::Lane>& lanes) {
    PlotViewState state;
    state.SetLanes(lanes);
    QSettings settings(QStringLiteral("Kelvo"), QStringLiteral("Workbench"));
    settings.setValue(kLanes, state.LanesText());
}

} // namespace WorkbenchSettings
