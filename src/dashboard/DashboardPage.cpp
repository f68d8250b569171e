/*
 * A page of large figures for chosen engine quantities, with an alarm line, a trip summary and a
 * hidden setup panel. Feed takes each engine record's payload and turns it into named values.
 * While the page is visible it runs the alarm table on them; it always adds fuel and speed to the
 * trip, and it refreshes the tiles. Settings and trip totals live in QSettings: settings are saved
 * on every edit, the trip at most every ten seconds while feeding, on reset and on destruction.
 * ApplyScheme colours tiles from the scheme and the raised alarms, so it follows every tile
 * rebuild and alarm change.
 */
#include "dashboard/DashboardPage.h"

#include "common/Clock.h"
#include "link/protocol/EventLog.h"
#include "pagebase/PageContext.h"
#include "pages/EngineQuantities.h"
#include "pages/EngineRecord.h"
#include "recording/RecordingFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kSource = QStringLiteral("Приборная панель");
// Least gap, in record time, between two trip saves while records arrive.
constexpr qint64 kTripSaveMs = 10000;
// Tiles per grid row: tile i goes to row i / 3, column i % 3, so the fifth tile (i = 4) lands at
// row 1, column 1.
constexpr int kColumns = 3;

// Column order of the alarm table; kColumnCount sizes it.
enum AlarmColumn { kOn, kText, kCondition, kThreshold, kHysteresis, kRunning, kColumnCount };

// Linear search by name; null for status bits and unknown names.
const EngineQuantity* Quantity(const QString& name) {
    for (const EngineQuantity& q : EngineQuantities::All())
        if (q.Name() == name)
            return &q;
    return nullptr;
}

// Engine quantity captions first, then the two status bits the default rules use, then the bare
// name.
QString Caption(const QString& name) {
    if (const EngineQuantity* q = Quantity(name))
        return q->Caption();
    if (name == QLatin1String("knock"))
        return QStringLiteral("Признак обнаружения детонации");
    if (name == QLatin1String("fan_relay"))
        return QStringLiteral("Управление реле вентилятора");
    return name;
}

// Few digits, readable at a glance: none for hundreds, one for tens, two below.
QString FigureText(double v) {
    const double a = std::abs(v);
    // Chosen by magnitude, so negatives match positives: 1160.4 shows "1160", 87.36 shows "87.4",
    // 3.14159 shows "3.14".
    const int decimals = a >= 100 ? 0 : a >= 10 ? 1 : 2;
    // As the pages write numbers: no group separator in "1160".
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', decimals);
}

// Every load and save opens a fresh QSettings on the same organisation and application names, so
// all of them reach one store.
QSettings Store() {
    return QSettings(QStringLiteral("Kelvo"), QStringLiteral("Dashboard"));
}

// A scheme's colours: page background, tile background, caption text, figure text.
struct Scheme {
    const char* page;
    const char* tile;
    const char* caption;
    const char* figure;
};
const Scheme kDay{"#e8ebef", "#ffffff", "#505860", "#101418"};
const Scheme kNight{"#06080a", "#12161a", "#7a8088", "#f0a030"};
// Used for raised tiles and the alarm line in both schemes.
const char* const kAlarmTile = "#c62828";

} // namespace

DashboardPage::DashboardPage(PageContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("PanelDDashboard"));
    {
        QSettings store = Store();
        settings_ = DashboardSettings::Load(store);
        trip_.Load(store);
    }
    // The alarm logic gets its own copy of the rules; later edits to settings_.rules reach it only
    // through SetRules.
    alarms_.SetRules(settings_.rules);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Схема:"), this));
    scheme_ = new QComboBox(this);
    scheme_->setObjectName(QStringLiteral("DashboardScheme"));
    scheme_->addItems({QStringLiteral("Дневная"), QStringLiteral("Ночная")});
    // Set before the signals are connected below, so restoring the saved index neither restyles
    // nor saves.
    scheme_->setCurrentIndex(settings_.night ? 1 : 0);
    bar->addWidget(scheme_);
    sound_ = new QCheckBox(QStringLiteral("Звук тревоги"), this);
    sound_->setObjectName(QStringLiteral("DashboardSound"));
    sound_->setChecked(settings_.sound);
    bar->addWidget(sound_);
    auto* reset = new QPushButton(QStringLiteral("Сбросить поездку"), this);
    reset->setObjectName(QStringLiteral("DashboardTripReset"));
    bar->addWidget(reset);
    auto* setupButton = new QPushButton(QStringLiteral("Настройка…"), this);
    setupButton->setObjectName(QStringLiteral("DashboardSetup"));
    setupButton->setCheckable(true);
    bar->addWidget(setupButton);
    bar->addStretch(1);

    figuresArea_ = new QWidget(this);
    figuresArea_->setObjectName(QStringLiteral("DashboardFigures"));
    figuresArea_->setAutoFillBackground(true);
    grid_ = new QGridLayout(figuresArea_);
    grid_->setSpacing(8);

    alarmLine_ = new QLabel(this);
    alarmLine_->setObjectName(QStringLiteral("DashboardAlarmLine"));
    alarmLine_->setStyleSheet(QStringLiteral("color: white; background: %1; font-weight: bold; "
                                             "padding: 4px;")
                                  .arg(QLatin1String(kAlarmTile)));
    alarmLine_->hide();
    tripLabel_ = new QLabel(this);
    tripLabel_->setObjectName(QStringLiteral("DashboardTrip"));
    QFont tripFont = tripLabel_->font();
    tripFont.setPointSizeF(tripFont.pointSizeF() * 1.4);
    tripLabel_->setFont(tripFont);

    // The settings: which quantities, and the alarm table.
    setup_ = new QWidget(this);
    auto* setupLayout = new QHBoxLayout(setup_);
    setupLayout->setContentsMargins(0, 0, 0, 0);
    quantityList_ = new QListWidget(setup_);
    quantityList_->setObjectName(QStringLiteral("DashboardQuantities"));
    for (const EngineQuantity& q : EngineQuantities::All()) {
        auto* item = new QListWidgetItem(q.Caption(), quantityList_);
        item->setData(Qt::UserRole, q.Name());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The items are filled before itemChanged is connected, so QuantityChanged does not run
        // for them.
        item->setCheckState(settings_.quantities.contains(q.Name()) ? Qt::Checked : Qt::Unchecked);
    }
    quantityList_->setMaximumWidth(300);
    alarmTable_ = new QTableWidget(0, kColumnCount, setup_);
    alarmTable_->setObjectName(QStringLiteral("DashboardAlarms"));
    alarmTable_->setHorizontalHeaderLabels({QStringLiteral("Вкл."), QStringLiteral("Тревога"),
                                            QStringLiteral("Условие"), QStringLiteral("Порог"),
                                            QStringLiteral("Гистерезис"),
                                            QStringLiteral("При работающем двигателе")});
    alarmTable_->verticalHeader()->hide();
    alarmTable_->horizontalHeader()->setSectionResizeMode(kText, QHeaderView::Stretch);
    setupLayout->addWidget(quantityList_);
    setupLayout->addWidget(alarmTable_, 1);
    setup_->setMaximumHeight(220);
    setup_->hide();
    // Filled before cellChanged is connected; filling_ also guards later refills.
    FillAlarmTable();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(alarmLine_);
    layout->addWidget(figuresArea_, 1);
    layout->addWidget(tripLabel_);
    layout->addWidget(setup_);

    connect(scheme_, &QComboBox::currentIndexChanged, this, [this](int index) {
        settings_.night = index == 1;
        ApplyScheme();
        Save();
    });
    connect(sound_, &QCheckBox::toggled, this, [this](bool on) {
        settings_.sound = on;
        Save();
    });
    connect(reset, &QPushButton::clicked, this, &DashboardPage::ResetTrip);
    // The button's checked state drives the panel's visibility directly.
    connect(setupButton, &QPushButton::toggled, setup_, &QWidget::setVisible);
    connect(quantityList_, &QListWidget::itemChanged, this, &DashboardPage::QuantityChanged);
    connect(alarmTable_, &QTableWidget::cellChanged, this, &DashboardPage::AlarmCellChanged);

    // BuildFigures ends in ApplyScheme, so the tiles get their colours here too.
    BuildFigures();
    ShowTrip();
}

// Saves the trip totals counted since the last periodic save.
DashboardPage::~DashboardPage() {
    QSettings store = Store();
    trip_.Save(store);
}

void DashboardPage::ShowDashboardPage() {
    ctx_.showWorkPanel(objectName());
}

void DashboardPage::BuildFigures() {
    // Deleting a tile deletes its labels too, so figures_ must be cleared with tiles_ or it would
    // hold dead pointers.
    for (QWidget* tile : std::as_const(tiles_))
        delete tile;
    tiles_.clear();
    figures_.clear();
    int i = 0;
    // The quantity list's order sets grid positions; a name that is no engine quantity gets no
    // tile and takes no grid slot.
    for (const QString& name : settings_.quantities) {
        const EngineQuantity* q = Quantity(name);
        if (!q)
            continue;
        auto* tile = new QWidget(figuresArea_);
        tile->setObjectName(QStringLiteral("Tile_") + name);
        tile->setAttribute(Qt::WA_StyledBackground);
        auto* v = new QVBoxLayout(tile);
        auto* caption = new QLabel(
            q->Unit().isEmpty() ? q->Caption() : q->Caption() + QStringLiteral(", ") + q->Unit(),
            tile);
        caption->setObjectName(QStringLiteral("Caption"));
        caption->setWordWrap(true);
        auto* figure = new QLabel(QStringLiteral("—"), tile);
        figure->setObjectName(QStringLiteral("Figure_") + name);
        figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont f = figure->font();
        f.setPixelSize(44);
        f.setBold(true);
        figure->setFont(f);
        v->addWidget(caption);
        v->addWidget(figure, 1);
        grid_->addWidget(tile, i / kColumns, i % kColumns);
        tiles_.insert(name, tile);
        figures_.insert(name, figure);
        ++i;
    }
    ApplyScheme();
}

void DashboardPage::ApplyScheme() {
    const Scheme& s = settings_.night ? kNight : kDay;
    figuresArea_->setStyleSheet(
        QStringLiteral("#DashboardFigures { background: %1; }").arg(QLatin1String(s.page)));
    // Matched by the rule's main quantity only: a second test's quantity does not colour its tile,
    // and any raised rule on a quantity colours that tile.
    const QStringList raised = alarms_.RaisedQuantities();
    for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it) {
        const bool alarm = raised.contains(it.key());
        // The #name selector keeps the background on the tile itself; captions and figures then
        // take their own text colours.
        it.value()->setStyleSheet(
            QStringLiteral("QWidget#%1 { background: %2; border-radius: 6px; } "
                           "QLabel#Caption { color: %3; } QLabel { color: %4; }")
                .arg(it.value()->objectName(), QLatin1String(alarm ? kAlarmTile : s.tile),
                     QLatin1String(alarm ? "#ffffff" : s.caption),
                     QLatin1String(alarm ? "#ffffff" : s.figure)));
        it.value()->setProperty("alarm", alarm);
    }
}

void DashboardPage::FillAlarmTable() {
    // setItem emits cellChanged; filling_ keeps AlarmCellChanged from treating the table's own
    // filling as user edits.
    filling_ = true;
    alarmTable_->setRowCount(int(settings_.rules.size()));
    for (int r = 0; r < int(settings_.rules.size()); ++r) {
        const AlarmRule& rule = settings_.rules[size_t(r)];
        // Only editing is removed, so the check boxes in the on and running columns stay clickable
        // and still reach AlarmCellChanged.
        auto set = [&](int column, const QString& text, bool editable) {
            auto* item = new QTableWidgetItem(text);
            if (!editable)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            alarmTable_->setItem(r, column, item);
            return item;
        };
        set(kOn, QString(), false)->setCheckState(rule.enabled ? Qt::Checked : Qt::Unchecked);
        set(kText, rule.text, false);
        // Only the sign is kept ("≥" out of "≥ 105"), since the threshold has its own editable
        // column; the second test is shown whole because nothing edits it.
        QString condition = Caption(rule.condition.quantity) + QLatin1Char(' ') +
                            rule.condition.Text().section(QLatin1Char(' '), 0, 0);
        if (rule.also)
            condition += QStringLiteral(", и ") + Caption(rule.also->quantity) + QLatin1Char(' ') +
                         rule.also->Text();
        set(kCondition, condition, false);
        set(kThreshold, QLocale().toString(rule.condition.threshold), true);
        set(kHysteresis, QLocale().toString(rule.hysteresis), true);
        set(kRunning, QString(), false)
            ->setCheckState(rule.engineRunning ? Qt::Checked : Qt::Unchecked);
    }
    alarmTable_->resizeColumnsToContents();
    filling_ = false;
}

void DashboardPage::AlarmCellChanged(int row, int column) {
    // Ignores the table's own filling and rows outside the rules.
    if (filling_ || row < 0 || row >= int(settings_.rules.size()))
        return;
    AlarmRule& rule = settings_.rules[size_t(row)];
    QTableWidgetItem* item = alarmTable_->item(row, column);
    bool ok = true;
    switch (column) {
    case kOn:
        rule.enabled = item->checkState() == Qt::Checked;
        break;
    case kRunning:
        rule.engineRunning = item->checkState() == Qt::Checked;
        break;
    case kThreshold: {
        const double v = QLocale().toDouble(item->text(), &ok);
        if (ok && std::isfinite(v))
            rule.condition.threshold = v;
        break;
    }
    case kHysteresis: {
        const double v = QLocale().toDouble(item->text(), &ok);
        // A hysteresis must be finite and not negative; anything else leaves the old value in
        // force.
        ok = ok && std::isfinite(v) && v >= 0;
        if (ok)
            rule.hysteresis = v;
        break;
    }
    default:
        return;
    }
    // The cell is reset under filling_ so this setText does not call back into this method.
    if (!ok) { // the cell shows what is in force
        filling_ = true;
        item->setText(
            QLocale().toString(column == kThreshold ? rule.condition.threshold : rule.hysteresis));
        filling_ = false;
        return;
    }
    // Changed rules start cleared; the next record raises what still holds.
    alarms_.SetRules(settings_.rules);
    ApplyScheme();
    alarmLine_->hide();
    Save();
}

void DashboardPage::QuantityChanged() {
    // Rebuilt in the list's order, which is the order of EngineQuantities::All, not the order of
    // checking.
    settings_.quantities.clear();
    for (int i = 0; i < quantityList_->count(); ++i)
        if (quantityList_->item(i)->checkState() == Qt::Checked)
            settings_.quantities << quantityList_->item(i)->data(Qt::UserRole).toString();
    BuildFigures();
    Save();
}

void DashboardPage::Save() {
    QSettings store = Store();
    settings_.Save(store);
}

void DashboardPage::ResetTrip() {
    trip_.Reset();
    QSettings store = Store();
    trip_.Save(store);
    ShowTrip();
}

void DashboardPage::ShowTrip() {
    // With no average, the text shows a dash in its place.
    const std::optional<double> average = trip_.LitresPer100Km();
    tripLabel_->setText(
        QStringLiteral("Поездка: израсходовано %1 л, пройдено %2 км, средний расход %3")
            .arg(QLocale().toString(trip_.Litres(), 'f', 2),
                 QLocale().toString(trip_.Kilometres(), 'f', 1),
                 average ? QLocale().toString(*average, 'f', 1) + QStringLiteral(" л/100км")
                         : QStringLiteral("—")));
}

void DashboardPage::Feed(const QByteArray& payload, qint64 nowMs) {
    // An empty payload marks a failed read; the trip is paused rather than fed zeros.
    if (payload.isEmpty()) {
        // A failed read: the figures say nothing rather than show a stale value as current.
        trip_.Pause();
        if (isVisible())
            for (QLabel* f : std::as_const(figures_))
                f->setText(QStringLiteral("—"));
        return;
    }
    const EngineDataRecord record(payload);
    AlarmTable::Values values;
    AlarmTable::AddValues(record, values);
    // The alarms watch while their figures are on the screen; the trip counts every record.
    if (isVisible()) {
        bool changed = false;
        for (const AlarmTable::Change& c : alarms_.Update(values, nowMs)) {
            Announce(c);
            changed = true;
        }
        if (changed)
            ApplyScheme();
    }
    // A missing fuel rate or speed counts as 0.
    trip_.Add(values.value(QStringLiteral("fuel_per_hour"), 0),
              values.value(QStringLiteral("speed"), 0), nowMs);
    // Example: with saves at 0 and records every 3 s, the next save comes at 12000, the first
    // record at least 10000 later.
    if (nowMs - lastTripSaveMs_ >= kTripSaveMs) {
        lastTripSaveMs_ = nowMs;
        QSettings store = Store();
        trip_.Save(store);
    }
    if (!isVisible())
        return;
    for (auto it = figures_.cbegin(); it != figures_.cend(); ++it) {
        const auto v = values.constFind(it.key());
        const QString text = v == values.constEnd() ? QStringLiteral("—") : FigureText(*v);
        // setText runs only on a change, so unchanged figures cause no relayout.
        if (it.value()->text() != text)
            it.value()->setText(text);
    }
    ShowTrip();
}

void DashboardPage::Announce(const AlarmTable::Change& c) {
    const AlarmRule& rule = alarms_.Rules()[size_t(c.rule)];
    const EngineQuantity* q = Quantity(rule.condition.quantity);
    // Written in the C locale with up to six significant digits plus the unit; the same text goes
    // to the log, the alarm line and the recording event.
    const QString value = QLocale::c().toString(c.value, 'g', 6) +
                          (q && !q->Unit().isEmpty() ? QLatin1Char(' ') + q->Unit() : QString());
    if (c.raised) {
        ctx_.log.LogEvent(kSource, QStringLiteral("Тревога: %1 (%2)").arg(rule.text, value),
                          ekWarning);
        alarmLine_->setText(QStringLiteral("Тревога: %1 — %2").arg(rule.text, value));
        alarmLine_->show();
        if (settings_.sound)
            QApplication::beep();
    } else {
        ctx_.log.LogEvent(kSource, QStringLiteral("Тревога снята: %1 (%2)").arg(rule.text, value),
                          ekWarning);
        // The line hides only once no alarm is raised; until then it keeps the last raised alarm's
        // text.
        if (alarms_.RaisedQuantities().isEmpty())
            alarmLine_->hide();
    }
    // Sent only when a sink is set; raise events carry name, text and value, clear events name and
    // value.
    if (eventSink_) {
        EventFields e;
        e.name = QLatin1String(c.raised ? RecordingFormat::Event::kAlarm
                                        : RecordingFormat::Event::kAlarmCleared);
        e.fields = {{QStringLiteral("name"), rule.name}};
        if (c.raised)
            e.fields << qMakePair(QStringLiteral("text"), rule.text);
        e.fields << qMakePair(QStringLiteral("value"), value);
        eventSink_(e);
    }
}
