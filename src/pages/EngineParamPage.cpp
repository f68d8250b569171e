#include "pages/EngineParamPage.h"

#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "pagebase/PageContext.h"
#include "pagebase/RunCaughtAsync.h"
#include "pages/EngineQuantities.h"
#include "pages/EngineRecord.h"
#include "pages/NumberText.h"
#include "pages/ReportList.h"

#include <QTreeWidget>
#include <QVBoxLayout>

const QString EngineParamPage::kEmptyRecordError =
    QStringLiteral("Пустой ответ на запрос параметров двигателя");

QString EngineParamPage::ShortRecordError(int size) {
    return QStringLiteral("Ответ на запрос параметров двигателя короче записи (%1 байт)").arg(size);
}

EngineParamPage::EngineParamPage(PageContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("PanelDEngineParam"));

    lvEngineParam_ =
        ReportList::Make(QStringLiteral("LvEngineParam"),
                         {QStringLiteral("Параметры двигателя"), QString()}, 250, this);
    ReportList::AddRows(lvEngineParam_, EngineQuantities::RowCaptions());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvEngineParam_);
}

Task<void> EngineParamPage::TimerEngineParamTimer() {
    LinkTurn turn;
    if (!Polled() || !TakeTurnToPoll(ctx_, turn))
        co_return;
    co_await RunCaughtAsync(ctx_.log, Poll());
}

// The rows are cleared once the answer is in, not while it is awaited: they never stand empty
// on the screen between two polls.
Task<void> EngineParamPage::Poll() {
    const QByteArray payload = co_await ctx_.link.KwpQuery(0x21, 0x01);
    // An answer that comes after the user has left the page is not put on it.
    if (!Polled())
        co_return;
    emit RecordRead(payload);
    if (!isVisible())
        co_return;
    ClearRows();
    if (payload.isEmpty()) {
        LogCaughtError(ctx_.log, kEmptyRecordError);
        co_return;
    }
    // A row left empty for lack of bytes is said once a poll, as on the log pages.
    if (!FillRows(payload))
        LogCaughtError(ctx_.log, ShortRecordError(int(payload.size())));
}

void EngineParamPage::ClearRows() {
    ReportList::ClearValues(lvEngineParam_);
}

bool EngineParamPage::FillRows(const QByteArray& payload) {
    const EngineDataRecord r(payload);
    // A row left empty for want of bytes makes the record short; the oxygen sensor is not
    // part of a "Россия-83" record at all.
    bool whole = true;
    for (const EngineQuantity& q : EngineQuantities::All()) {
        if (!q.InLayout(r))
            continue;
        if (const std::optional<double> v = (r.*q.value)())
            ReportList::SetValue(lvEngineParam_, q.row, NumberText(*v) + q.PageUnit(r));
        else
            whole = false;
    }
    return whole;
}
