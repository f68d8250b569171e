#include "pages/StatusEcuPortsPage.h"

#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "pagebase/PageContext.h"
#include "pagebase/RunCaughtAsync.h"
#include "pages/AdcQuantities.h"
#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"
#include "pages/NumberText.h"
#include "pages/ReportList.h"
#include "pages/StatusBits.h"

#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

StatusEcuPortsPage::StatusEcuPortsPage(PageContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("PanelDStatusEcuPorts"));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    lvStatus_ = ReportList::Make(QStringLiteral("LvStatus"),
                                 {QStringLiteral("Признаки состояния"), QString()}, 370, splitter);
    ReportList::AddRows(lvStatus_, StatusBits::RowCaptions());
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
    // A page the user has left asks no more and shows nothing that comes after.
    const QByteArray engine = co_await ctx_.link.KwpQuery(0x21, 0x01);
    if (!isVisible())
        co_return;
    const QByteArray adc = co_await ctx_.link.KwpQuery(0x21, 0x03);
    if (!isVisible())
        co_return;
    ReportList::ClearValues(lvStatus_);
    ReportList::ClearValues(lvEcuPorts_);
    FillStatus(engine);
    FillPorts(adc);
}

void StatusEcuPortsPage::FillStatus(const QByteArray& engineRecord) {
    const EngineDataRecord record(engineRecord);
    for (const StatusBit& b : StatusBits::All()) {
        if (const std::optional<bool> set = b.In(record))
            ReportList::SetValue(lvStatus_, b.row,
                                 *set ? QStringLiteral("Есть") : QStringLiteral("нет"));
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
