#include "pages/EngineParamPage.h"

#include "link/KwpTransport.h"
#include "link/LinkState.h"
#include "link/PageContext.h"
#include "pages/EngineQuantities.h"
#include "pages/EngineRecord.h"
#include "pages/NumberText.h"
#include "pages/ReportList.h"

#include <QTreeWidget>
#include <QVBoxLayout>

const QString EngineParamPage::kEmptyRecordError =
    QStringLiteral("Пустой ответ на запрос параметров двигателя");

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

void EngineParamPage::TimerEngineParamTimer() {
    if (!isVisible() || !ctx_.state.DiagSessionActive || ctx_.state.QueryBusy)
        return;
    RunCaught(ctx_.log, [&] {
        ClearRows();
        const QByteArray payload = ctx_.link.KwpQuery({0x21, 0x01});
        if (payload.isEmpty()) {
            LogCaughtError(ctx_.log, kEmptyRecordError);
            return;
        }
        FillRows(payload);
    });
}

void EngineParamPage::ClearRows() {
    ReportList::ClearValues(lvEngineParam_);
}

void EngineParamPage::FillRows(const QByteArray& payload) {
    const EngineDataRecord r(payload);
    for (const EngineQuantity& q : EngineQuantities::All()) {
        if (const std::optional<double> v = (r.*q.value)())
            ReportList::SetValue(lvEngineParam_, q.row, NumberText(*v) + q.PageUnit(r));
    }
}
