#include "pages/StatusEcuPortsPage.h"

#include "common/PageContext.h"
#include "common/RunCaughtAsync.h"
#include "link/KwpTransport.h"
#include "link/LinkState.h"
#include "pages/AdcQuantities.h"
#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"
#include "pages/NumberText.h"
#include "pages/ReportList.h"

#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

struct BitRow {
    int row;
    int offset;
    int bit;
};

// Status rows 0 to 14; bit 0 of offset 4 is not shown.
constexpr BitRow kStatusRows[] = {
    {0, 3, 0}, {1, 3, 1}, {2, 3, 2},  {3, 3, 3},  {4, 3, 4},  {5, 3, 5},  {6, 3, 6},  {7, 3, 7},
    {8, 4, 1}, {9, 4, 2}, {10, 4, 3}, {11, 4, 4}, {12, 4, 5}, {13, 4, 6}, {14, 4, 7},
};
// The lambda flags exist only in the "Евро-II" record.
constexpr BitRow kLambdaRows[] = {{15, 22, 0}, {16, 22, 1}};

} // namespace

StatusEcuPortsPage::StatusEcuPortsPage(PageContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("PanelDStatusEcuPorts"));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    lvStatus_ = ReportList::Make(QStringLiteral("LvStatus"),
                                 {QStringLiteral("Признаки состояния"), QString()}, 370, splitter);
    ReportList::AddRows(
        lvStatus_,
        {
            QStringLiteral("Признак выключения двигателя"),
            QStringLiteral("Признак ХолостогоХода"),
            QStringLiteral("Признак Мощностного обогащения"),
            QStringLiteral("Признак блокировки подачи топлива"),
            QStringLiteral("Признак зоны регулирования по Лямбде"),
            QStringLiteral("Признак попдпния в зону детонации"),
            QStringLiteral("Признак разрешения продувки адсорбера"),
            QStringLiteral("Признак разрешения сохранения результатов по Лямбде"),
            QStringLiteral("Признак наличия Холостого Хода в прошлом цикле вычислений"),
            QStringLiteral("Разрешение блокировки выхода из режима Холостого Хода"),
            QStringLiteral("Признак попадания в зону детонации в прошлом цикле вычислений"),
            QStringLiteral("Признак наличия продувки адсорбера в прошлом цикле вычислений"),
            QStringLiteral("Признак обнаружения детонации"),
            QStringLiteral("Признак прошлого состояния Лябды"),
            QStringLiteral("Признак текущего состояния Лямбды"),
            QStringLiteral("Флаг готовности Лямбды"),
            QStringLiteral("Флаг разрешения нагрева Лямбды"),
        });
    lvEcuPorts_ = ReportList::Make(QStringLiteral("LvEcuPorts"),
                                   {QStringLiteral("Каналы АЦП"), QString()}, 250, splitter);
    ReportList::AddRows(lvEcuPorts_, AdcQuantities::RowCaptions());
    splitter->addWidget(lvStatus_);
    splitter->addWidget(lvEcuPorts_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
}

Task<void> StatusEcuPortsPage::TimerStatusEcuPortsTimer() {
    // The panel is never disabled; the main timer stops this timer once the page is hidden.
    LinkTurn turn;
    if (!isEnabled() || !TakeTurnToPoll(ctx_, turn))
        co_return;
    co_await RunCaughtAsync(ctx_.log, Poll());
}

// The rows are cleared once both answers are in, not while they are awaited.
Task<void> StatusEcuPortsPage::Poll() {
    const QByteArray engine = co_await ctx_.link.KwpQuery(0x21, 0x01);
    const QByteArray adc = co_await ctx_.link.KwpQuery(0x21, 0x03);
    ReportList::ClearValues(lvStatus_);
    ReportList::ClearValues(lvEcuPorts_);
    FillStatus(engine);
    FillPorts(adc);
}

void StatusEcuPortsPage::FillStatus(const QByteArray& engineRecord) {
    const EngineDataRecord record(engineRecord);
    auto put = [this, &record](const BitRow& r) {
        if (const auto set = record.BitIfPresent(r.offset, r.bit))
            ReportList::SetValue(lvStatus_, r.row,
                                 *set ? QStringLiteral("Есть") : QStringLiteral("нет"));
    };
    for (const BitRow& r : kStatusRows)
        put(r);
    if (record.IsEuroII()) {
        for (const BitRow& r : kLambdaRows)
            put(r);
    }
}

void StatusEcuPortsPage::FillPorts(const QByteArray& adcRecord) {
    const AdcDataRecord record(adcRecord);
    for (const AdcQuantity& q : AdcQuantities::Channels()) {
        if (const std::optional<double> v = (record.*q.value)())
            ReportList::SetValue(lvEcuPorts_, q.row,
                                 q.Unit().isEmpty() ? NumberText(*v)
                                                    : NumberText(*v) + QLatin1Char(' ') + q.Unit());
    }
    for (const AdcPortBit& p : AdcQuantities::Ports()) {
        if (const auto set = record.BitIfPresent(p.offset, p.bit))
            ReportList::SetValue(lvEcuPorts_, p.row,
                                 *set ? QStringLiteral("Да") : QStringLiteral("Нет"));
    }
}
