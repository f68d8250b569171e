#pragma once

#include "dashboard/AlarmTable.h"

#include <QStringList>
#include <vector>

class QSettings;

// What the user chose on the dashboard, kept in ~/.config/Kelvo/Dashboard.conf: the quantities
// shown, the colour scheme, whether alarms sound, and the alarm table's thresholds.
struct DashboardSettings {
    QStringList quantities = DefaultQuantities();
    bool night = false;
    bool sound = true;
    std::vector<AlarmRule> rules = AlarmTable::Defaults();

    // Revolutions, coolant, speed, the oxygen sensor, the injection pulse, the ignition
    // advance, the supply voltage, fuel per hour and per 100 km.
    static QStringList DefaultQuantities();

    // The rules are the default ones; what the user can change of each (on, threshold,
    // hysteresis, the engine-running condition) is kept by its name. A value that does not
    // read keeps the default.
    static DashboardSettings Load(QSettings& settings);
    void Save(QSettings& settings) const;
};
