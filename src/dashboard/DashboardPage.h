#pragma once

#include "dashboard/AlarmTable.h"
#include "dashboard/DashboardSettings.h"
#include "dashboard/TripComputer.h"

#include <QByteArray>
#include <QHash>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QListWidget;
class QTableWidget;
struct EventFields;
struct PageContext;

// The work-area page "PanelDDashboard", "Приборная панель": the quantities the user picked in
// large figures readable from the driver's seat, in a day or a night scheme; the alarm table
// (a raised alarm turns its figure red, sounds if allowed, writes a session-log row and an
// event line into a running recording); the trip computer.
//
// It is fed by the engine record the engine page polls (see Feed): while it is shown the
// engine page's poll runs for it, and the line carries nothing extra.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    // Where an alarm's event line goes: into the running recording, if there is one.
    using EventSink = std::function<void(const EventFields&)>;

    explicit DashboardPage(PageContext& ctx, QWidget* parent = nullptr);
    ~DashboardPage() override;

    void SetEventSink(EventSink sink) { eventSink_ = std::move(sink); }
    void ShowDashboardPage();

    // One engine record as the engine page read it (empty when the read failed), at nowMs of
    // the program's clock. The trip computer counts every record; the alarms and the figures
    // follow them while the page is shown.
    void Feed(const QByteArray& payload, qint64 nowMs);

    const AlarmTable& Alarms() const { return alarms_; }
    const TripComputer& Trip() const { return trip_; }
    const DashboardSettings& Settings() const { return settings_; }
    // The figure of a quantity by its name; nullptr when it is not shown.
    QLabel* Figure(const QString& name) const { return figures_.value(name); }
    QLabel* TripLabel() const { return tripLabel_; }
    QTableWidget* AlarmList() const { return alarmTable_; }
    QListWidget* QuantityList() const { return quantityList_; }
    QComboBox* SchemeBox() const { return scheme_; }
    void ResetTrip();

private:
    void BuildFigures();
    void FillAlarmTable();
    void AlarmCellChanged(int row, int column);
    void QuantityChanged();
    void ApplyScheme();
    void Paint();
    void ShowTrip();
    void Save();
    void Announce(const AlarmTable::Change& change);

    PageContext& ctx_;
    DashboardSettings settings_;
    AlarmTable alarms_;
    TripComputer trip_;
    EventSink eventSink_;
    QHash<QString, QWidget*> tiles_;
    QHash<QString, QLabel*> figures_;
    QGridLayout* grid_;
    QWidget* figuresArea_;
    QLabel* tripLabel_;
    QLabel* alarmLine_;
    QComboBox* scheme_;
    QCheckBox* sound_;
    QTableWidget* alarmTable_;
    QListWidget* quantityList_;
    QWidget* setup_;
    qint64 lastTripSaveMs_ = 0;
    bool filling_ = false;
};
