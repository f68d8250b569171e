#include "logs/LogDetPage.h"

#include "common/Clock.h"
#include "common/TimeText.h"
#include "common/UserPrompts.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "logs/ListExport.h"
#include "logs/LogTextFile.h"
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

const QString LogDetPage::kFilter =
    QStringLiteral("Kelvo log text files (*.log)|*.log|Все файлы|*.*");

namespace {

const QString kSeparator = QStringLiteral("----------------------------------");
const QString kHeader =
    QStringLiteral("Обороты:") + QStringLiteral("Угол опережения зажигания:") +
    QStringLiteral("Воздух/Топливо..СО:") + QStringLiteral("Дроссель:") +
    QStringLiteral("Длительность импульса впрыска:") + QStringLiteral("Массовый расход топлива:") +
    QStringLiteral("Цикловый расход топлива:") + QStringLiteral("Мощностной режим?");

enum LiveRow { RowSpeed = 0, RowAdvance = 2, RowThrottle = 3 };
constexpr int kAirPerCycleColumn = 6;

} // namespace

LogDetPage::LogDetPage(PageContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), openWorkbook_(OpenWithDesktop) {
    setObjectName(QStringLiteral("PanelLogDet"));

    QToolBar* bar = MakeLogToolBar(QStringLiteral("ActionToolBarLogDet"), 28, this);
    aFileDetLog_ =
        AddLogAction(bar, QStringLiteral("aFileDetLog"), QStringLiteral("Файл"), 0, true);
    aSaveDetLog_ =
        AddLogAction(bar, QStringLiteral("aSaveDetLog"), QStringLiteral("Сохранить"), 3, false);
    aExportDetExcel_ = AddLogAction(bar, QStringLiteral("aExportDetExcel"),
                                    QStringLiteral("Экспорт в Excel"), 7, true);
    aClearDetLog_ =
        AddLogAction(bar, QStringLiteral("aClearDetLog"), QStringLiteral("Очистить"), 4, true);
    connect(aFileDetLog_, &QAction::triggered, this, &LogDetPage::aFileDetLogExecute);
    connect(aSaveDetLog_, &QAction::triggered, this, &LogDetPage::aSaveDetLogExecute);
    connect(aExportDetExcel_, &QAction::triggered, this, &LogDetPage::aExportDetExcelExecute);
    connect(aClearDetLog_, &QAction::triggered, this, &LogDetPage::aClearDetLogExecute);

    lvLogDet_ = ReportList::Make(QStringLiteral("LvLogDet"),
                                 {{QStringLiteral("Лог детонация"), 200}, {QString(), -1}}, this);
    lvLogDet_->setFixedHeight(85);
    ReportList::AddRows(lvLogDet_,
                        {QStringLiteral("Обороты двитателя"), QString(),
                         QStringLiteral("Угол опережения зажигания"), QStringLiteral("Дроссель")});

    lvDet_ = ReportList::Make(QStringLiteral("LvDet"),
                              {{QStringLiteral("Обороты"), 60},
                               {QStringLiteral("УОЗ"), 40},
                               {QStringLiteral("ALF"), 80},
                               {QStringLiteral("Дроссель"), 65},
                               {QStringLiteral("Импульс впрыска"), 105},
                               {QStringLiteral("Массовый расход"), 105},
                               {QStringLiteral("Цикловый расход"), 105},
                               {QStringLiteral("Мощностной режим"), 120}},
                              this);
    lvDet_->headerItem()->setTextAlignment(kAirPerCycleColumn, Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(lvLogDet_);
    layout->addWidget(lvDet_, 1);
}

void LogDetPage::ShowLogDetPage() {
    ctx_.status.SetFileField(fileName_);
    ctx_.showWorkPanel(objectName());
}

void LogDetPage::aFileDetLogExecute() {
    const QString chosen = ctx_.prompts.OpenFileName(kFilter, fileName_);
    if (!chosen.isEmpty())
        fileName_ = chosen;
    ctx_.status.SetFileField(fileName_);
    if (!fileName_.isEmpty())
        aSaveDetLog_->setEnabled(true);
}

void LogDetPage::aSaveDetLogExecute() {
    if (fileName_.isEmpty())
        return;
    // A save that cannot open or write its file says so in the session log.
    LogTextFile file(ctx_.log, QStringLiteral("DetLogFile"));
    if (!file.Open(fileName_))
        return;
    file.WriteLine(QStringLiteral("Time: ") + LongTimeText(ctx_.clock.TimeOfDay()));
    file.WriteLine(kSeparator);
    file.WriteLine(kHeader);
    const int columns = lvDet_->columnCount();
    for (int r = 0; r < lvDet_->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = lvDet_->topLevelItem(r);
        QString line;
        for (int c = 0; c < columns; ++c)
            line += item->text(c) + QLatin1Char(':');
        file.WriteLine(line);
    }
    file.WriteLine(kSeparator);
    file.Close();
}

void LogDetPage::aExportDetExcelExecute() {
    ExportListToExcel(*lvDet_, openWorkbook_, ctx_.log);
}

void LogDetPage::aClearDetLogExecute() {
    ReportList::DeleteRows(lvDet_);
}

Task<void> LogDetPage::TimerLogDetTimer() {
    LinkTurn turn;
    if (!isVisible() || !TakeTurnToPoll(ctx_, turn))
        co_return;
    co_await RunCaughtAsync(ctx_.log, Poll());
}

// The rows are cleared once both answers are in, not while they are awaited.
Task<void> LogDetPage::Poll() {
    const QByteArray a = co_await ctx_.link.KwpQuery(0x21, 0x01);
    const QByteArray b = co_await ctx_.link.KwpQuery(0x21, 0x01);
    ReportList::ClearValues(lvLogDet_);
    if (a.isEmpty()) {
        LogCaughtError(ctx_.log, RecordFault(a));
        co_return;
    }
    const EngineDataRecord record(a);
    const auto speed = record.EngineSpeed();
    const auto advance = record.IgnitionAdvance();
    const auto throttle = record.ThrottlePosition();
    ReportList::SetValue(lvLogDet_, RowSpeed, QuantityText(speed, QStringLiteral(" об/мин")));
    ReportList::SetValue(lvLogDet_, RowAdvance, QuantityText(advance, QStringLiteral(" град")));
    ReportList::SetValue(lvLogDet_, RowThrottle, QuantityText(throttle, QStringLiteral(" %")));
    // An answer too short for a quantity leaves a row empty: one warning a poll says why,
    // knock or not, and only one however many rows it empties.
    const bool liveShort = !speed || !advance || !throttle;

    const EngineDataRecord flags(b);
    const auto knock = flags.BitIfPresent(4, 5);
    if (!knock) {
        LogCaughtError(ctx_.log, RecordFault(liveShort ? a : b));
        co_return;
    }
    if (*knock) {
        const auto airFuel = record.AirFuelRatio();
        const auto pulse = record.InjectionPulse();
        const auto airFlow = record.MassAirFlow();
        const auto airPerCycle = record.AirMassPerCycle();
        // A row is taken whole or not at all: a short answer would leave holes in it.
        if (liveShort || !airFuel || !pulse || !airFlow || !airPerCycle) {
            LogCaughtError(ctx_.log, RecordFault(a));
            co_return;
        }
        auto* row = new QTreeWidgetItem(lvDet_);
        row->setText(0, NumberText(*speed));
        row->setText(1, NumberText(*advance));
        row->setText(2, NumberText(*airFuel));
        row->setText(3, NumberText(*throttle) + QStringLiteral(" %"));
        row->setText(4, NumberText(*pulse) + QStringLiteral(" мсек"));
        row->setText(5, NumberText(*airFlow) + QStringLiteral(" кг/час"));
        row->setText(kAirPerCycleColumn, NumberText(*airPerCycle) + QStringLiteral(" мг/такт"));
        row->setTextAlignment(kAirPerCycleColumn, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(7, FlagText(flags.Bit(3, 2)));
        co_return;
    }
    if (liveShort)
        LogCaughtError(ctx_.log, RecordFault(a));
    if (!fileName_.isEmpty()) {
        ctx_.status.SetFileField(fileName_);
        aSaveDetLog_->setEnabled(true);
    }
}
