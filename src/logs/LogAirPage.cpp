#include "logs/LogAirPage.h"

#include "common/Clock.h"
#include "common/TimeText.h"
#include "common/UserPrompts.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "logs/ListExport.h"
#include "logs/LogToolBar.h"
#include "logs/LogValueText.h"
#include "pagebase/PageContext.h"
#include "pagebase/RunCaughtAsync.h"
#include "pages/EngineRecord.h"
#include "pages/NumberText.h"
#include "pages/ReportList.h"

#include <QAction>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

const QString LogAirPage::kFilter =
    QStringLiteral("Kelvo log text files (*.log)|*.log|Все файлы|*.*");

namespace {

const QString kSeparator = QStringLiteral("----------------------------------");
// The M of "Mассовый" is the Latin capital letter: files already written have it.
const QString kHeader = QStringLiteral("Обороты:") + QStringLiteral("Mассовый Расход:") +
                        QStringLiteral("Цикловый Расход:") + QStringLiteral("Дроссель:") +
                        QStringLiteral("УОЗ:") + QStringLiteral("Детонация");

enum LiveRow {
    RowSpeed = 0,
    RowThrottle = 1,
    RowVehicleSpeed = 3,
    RowAirPerCycle = 5,
    RowCoolant = 7,
    RowVoltage = 8,
    RowAdvance = 9,
};

} // namespace

LogAirPage::LogAirPage(PageContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx),
      airLogFile_(ctx.log, QStringLiteral("AirLogFile"), LogTextFile::Durability::PerLine),
      openWorkbook_(OpenWithDesktop) {
    setObjectName(QStringLiteral("PanelLogAir"));

    QToolBar* bar = MakeLogToolBar(QStringLiteral("ActionToolBarLogAir"), 28, this);
    aFileAirLog_ =
        AddLogAction(bar, QStringLiteral("aFileAirLog"), QStringLiteral("Файл"), 0, true);
    aStartLog_ = AddLogAction(bar, QStringLiteral("aStartLog"), QStringLiteral("Запись"), 1, false);
    aStopLog_ =
        AddLogAction(bar, QStringLiteral("aStopLog"), QStringLiteral("Остановить"), 2, false);
    aPauseLog_ = AddLogAction(bar, QStringLiteral("aPauseLog"), QStringLiteral("Пауза"), 6, false);
    aExportAirExcel_ = AddLogAction(bar, QStringLiteral("aExportAirExcel"),
                                    QStringLiteral("Экспорт в Excel"), 7, true);
    aClearAirLog_ =
        AddLogAction(bar, QStringLiteral("aClearAirLog"), QStringLiteral("Очистить"), 4, true);
    connect(aFileAirLog_, &QAction::triggered, this, &LogAirPage::aFileAirLogExecute);
    connect(aStartLog_, &QAction::triggered, this, &LogAirPage::aStartLogExecute);
    connect(aStopLog_, &QAction::triggered, this, &LogAirPage::aStopLogExecute);
    connect(aExportAirExcel_, &QAction::triggered, this, &LogAirPage::aExportAirExcelExecute);
    connect(aClearAirLog_, &QAction::triggered, this, &LogAirPage::aClearAirLogExecute);

    lvLogAir_ = ReportList::Make(QStringLiteral("LvLogAir"),
                                 {{QStringLiteral("Лог воздух"), 200}, {QString(), -1}}, this);
    lvLogAir_->setFixedHeight(165);
    ReportList::AddRows(lvLogAir_,
                        {QStringLiteral("Обороты двитателя"), QStringLiteral("Дроссель"), QString(),
                         QStringLiteral("Скорость автомобиля"), QString(),
                         QStringLiteral("Цикловый расход воздуха"), QString(),
                         QStringLiteral("Температура ОЖ"), QStringLiteral("Напряжение бортсети"),
                         QStringLiteral("Угол опережения зажигания")});

    lvLogAirDetail_ = ReportList::Make(QStringLiteral("LvLogAirDetail"),
                                       {{QStringLiteral("Обороты"), 60},
                                        {QStringLiteral("Массовый расход"), 105},
                                        {QStringLiteral("Цикловый расход"), 105},
                                        {QStringLiteral("УОЗ"), 40},
                                        {QStringLiteral("Скорость"), 60},
                                        {QStringLiteral("Дроссель"), 65},
                                        {QStringLiteral("Детонация"), 70}},
                                       this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(lvLogAir_);
    layout->addWidget(lvLogAirDetail_, 1);
}

void LogAirPage::ShowLogAirPage() {
    ctx_.status.SetFileField(fileName_);
    ctx_.showWorkPanel(objectName());
}

void LogAirPage::aFileAirLogExecute() {
    const QString chosen = ctx_.prompts.OpenFileName(kFilter, fileName_);
    if (!chosen.isEmpty())
        fileName_ = chosen;
    ctx_.status.SetFileField(fileName_);
}

void LogAirPage::aStartLogExecute() {
    if (fileName_.isEmpty() || AirLogRecording)
        return;
    // A file that cannot be opened is reported once; the table goes on recording all the same.
    airLogFile_.Open(fileName_);
    AirLogRecording = true;
    aStartLog_->setEnabled(false);
    aStopLog_->setEnabled(true);
    airLogFile_.WriteLine(QStringLiteral("Started time: ") + LongTimeText(ctx_.clock.TimeOfDay()));
    airLogFile_.WriteLine(kSeparator);
    airLogFile_.WriteLine(kHeader);
}

void LogAirPage::aStopLogExecute() {
    if (!AirLogRecording)
        return;
    AirLogRecording = false;
    aStartLog_->setEnabled(true);
    aStopLog_->setEnabled(false);
    const QTime ended = ctx_.clock.TimeOfDay();
    airLogFile_.WriteLine(kSeparator);
    airLogFile_.WriteLine(QStringLiteral("Ended time: ") + LongTimeText(ended));
    airLogFile_.WriteLine(QString());
    airLogFile_.Close();
}

void LogAirPage::FinishRecording() {
    aStopLogExecute();
}

void LogAirPage::aExportAirExcelExecute() {
    ExportListToExcel(*lvLogAirDetail_, openWorkbook_, ctx_.log);
}

void LogAirPage::aClearAirLogExecute() {
    ReportList::DeleteRows(lvLogAirDetail_);
}

Task<void> LogAirPage::TimerLogAirTimer() {
    LinkTurn turn;
    if (!isVisible() || !TakeTurnToPoll(ctx_, turn))
        co_return;
    co_await RunCaughtAsync(ctx_.log, Poll());
}

// The rows are cleared once both answers are in, not while they are awaited.
Task<void> LogAirPage::Poll() {
    const QByteArray a = co_await ctx_.link.KwpQuery(0x21, 0x01);
    const QByteArray b = co_await ctx_.link.KwpQuery(0x21, 0x01);
    ReportList::ClearValues(lvLogAir_);
    if (a.isEmpty()) {
        LogCaughtError(ctx_.log, RecordFault(a));
        co_return;
    }
    const EngineDataRecord record(a);
    const auto speed = record.EngineSpeed();
    const auto airFlow = record.MassAirFlow();
    const auto airPerCycle = record.AirMassPerCycle();
    const auto advance = record.IgnitionAdvance();
    const auto vehicleSpeed = record.VehicleSpeed();
    const auto throttle = record.ThrottlePosition();
    const auto coolant = record.CoolantTemperature();
    const auto voltage = record.SupplyVoltage();
    ReportList::SetValue(lvLogAir_, RowSpeed, QuantityText(speed, QStringLiteral(" об/мин")));
    ReportList::SetValue(lvLogAir_, RowAirPerCycle,
                         QuantityText(airPerCycle, QStringLiteral(" мг/такт")));
    ReportList::SetValue(lvLogAir_, RowAdvance, QuantityText(advance, QStringLiteral(" град")));
    ReportList::SetValue(lvLogAir_, RowVehicleSpeed,
                         QuantityText(vehicleSpeed, QStringLiteral(" км/час")));
    ReportList::SetValue(lvLogAir_, RowThrottle, QuantityText(throttle, QStringLiteral(" %")));
    ReportList::SetValue(lvLogAir_, RowCoolant, QuantityText(coolant, QStringLiteral(" °C")));
    ReportList::SetValue(lvLogAir_, RowVoltage, QuantityText(voltage, QStringLiteral(" V")));
    // An answer too short for a quantity leaves its row empty: one warning a poll says why,
    // recording or not. (The mass air flow lies before the air mass per cycle.)
    const bool tooShort = !speed || !airFlow || !airPerCycle || !advance || !vehicleSpeed ||
                          !throttle || !coolant || !voltage;
    if (tooShort)
        LogCaughtError(ctx_.log, RecordFault(a));

    if (AirLogRecording) {
        ctx_.status.SetLogStatus(QStringLiteral("Идет запись.."));
        // A sample is recorded whole or not at all: a short answer would leave holes.
        if (tooShort)
            co_return;
        const QString speedText = NumberText(*speed);
        const QString airFlowText = NumberText(*airFlow) + QStringLiteral(" кг/час");
        const QString airPerCycleText = NumberText(*airPerCycle) + QStringLiteral(" мг/такт");
        const QString advanceText = NumberText(*advance);
        const QString throttleText = NumberText(*throttle);
        auto* row = new QTreeWidgetItem(lvLogAirDetail_);
        row->setText(0, speedText);
        row->setText(1, airFlowText);
        row->setText(2, airPerCycleText);
        row->setText(3, advanceText);
        row->setText(4, NumberText(*vehicleSpeed));
        row->setText(5, throttleText + QStringLiteral(" %"));
        const auto knock = EngineDataRecord(b).BitIfPresent(4, 5);
        if (!knock) {
            LogCaughtError(ctx_.log, RecordFault(b));
            co_return;
        }
        row->setText(6, FlagText(*knock));
        const QString colon = QStringLiteral(":");
        airLogFile_.WriteLine(speedText + colon + airFlowText + colon + airPerCycleText + colon +
                              throttleText + colon + advanceText + colon + FlagText(*knock) +
                              colon);
    } else {
        ctx_.status.SetLogStatus(QStringLiteral("Стоп"));
    }
    if (!fileName_.isEmpty() && !AirLogRecording)
        aStartLog_->setEnabled(true);
}
