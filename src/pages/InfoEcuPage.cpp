#include "pages/InfoEcuPage.h"

#include "pagebase/RunCaughtAsync.h"

#include "common/Cp1251.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "pagebase/PageContext.h"
#include "pages/EngineRecord.h"
#include "pages/ReportList.h"

#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

struct IdentRow {
    int row;
    quint8 service;
    quint8 option;
};

// In the order they are asked; rows 8, 13 and 14 have no request.
constexpr IdentRow kIdentRows[] = {
    {0, 0x1A, 0x90}, {1, 0x1A, 0x91},  {2, 0x1A, 0x92},  {3, 0x1A, 0x94},
    {4, 0x1A, 0x97}, {5, 0x1A, 0x98},  {6, 0x1A, 0x99},  {7, 0x1A, 0x9A},
    {9, 0x21, 0xA0}, {10, 0x21, 0xA1}, {11, 0x21, 0xA2}, {12, 0x21, 0xA3},
};

struct EquipmentRow {
    int row;
    int offset;
    int bit;
};

// In the order they are written; row 8 separates the sensors from the permissions.
constexpr EquipmentRow kEquipmentRows[] = {
    {0, 1, 0}, {1, 1, 1},  {2, 1, 2},  {3, 1, 3},  {4, 1, 4},  {5, 1, 5},  {6, 2, 0},  {7, 2, 4},
    {9, 1, 6}, {10, 1, 7}, {11, 2, 1}, {12, 2, 2}, {13, 2, 3}, {14, 2, 5}, {15, 2, 6},
};

} // namespace

const QString InfoEcuPage::kErrorText = QStringLiteral("--- ошибка ---");
const QString InfoEcuPage::kEmptyRecordError =
    QStringLiteral("Пустой ответ на запрос комплектации ECU");

InfoEcuPage::InfoEcuPage(PageContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("PanelDINFO"));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    lvIdent_ = ReportList::Make(QStringLiteral("LvIdent"),
                                {QStringLiteral("Идентификация"), QString()}, 200, splitter);
    ReportList::AddRows(lvIdent_, {
                                      QStringLiteral("VIN"),
                                      QStringLiteral("ECU type"),
                                      QStringLiteral("ECU Hardware number"),
                                      QStringLiteral("ECU Software number"),
                                      QStringLiteral("Engine type"),
                                      QStringLiteral("Repair shop code"),
                                      QStringLiteral("Programming date"),
                                      QStringLiteral("ECU Identifier"),
                                      QString(),
                                      QStringLiteral("Статус алгоритма иммобилизации"),
                                      QStringLiteral("Серийный номер кузова"),
                                      QStringLiteral("Серийный номер двигателя"),
                                      QStringLiteral("Дата изготовления автомобиля"),
                                      QString(),
                                      QStringLiteral("Контрольная сумма ПЗУ"),
                                  });
    lvComplect_ = ReportList::Make(QStringLiteral("LvComplect"),
                                   {QStringLiteral("Комлектация"), QString()}, 250, splitter);
    ReportList::AddRows(lvComplect_, {
                                         QStringLiteral("Датчик кислорода (лямбда)"),
                                         QStringLiteral("Адсорбер"),
                                         QStringLiteral("Датчик рециркулиции"),
                                         QStringLiteral("Датчик детонации"),
                                         QStringLiteral("Датчик t воздуха"),
                                         QStringLiteral("Датчик фаз"),
                                         QStringLiteral("Потенциометр корректировки CO"),
                                         QStringLiteral("Датчик скорости"),
                                         QString(),
                                         QStringLiteral("Запрещение отсечки топлива"),
                                         QStringLiteral("Разрешение адаптации установки ХХ"),
                                         QStringLiteral("Разрешение адаптации нуля дросселя"),
                                         QStringLiteral("Разрешение асинх. подачи топлива при "
                                                        "пуске"),
                                         QStringLiteral("Разрешение постоянного хранения ошибок"),
                                         QStringLiteral("Разрешение одновременного впрыска"),
                                         QStringLiteral("Разрешение асинх. впрыска при ускорении"),
                                     });
    splitter->addWidget(lvIdent_);
    splitter->addWidget(lvComplect_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
}

Task<void> InfoEcuPage::ShowInfoPage() {
    ctx_.showWorkPanel(objectName());
    ReportList::ClearValues(lvIdent_);
    ReportList::ClearValues(lvComplect_);
    if (!isVisible() || !ctx_.state.DiagSessionActive)
        co_return;
    // The page shows at once; it reads once the exchange under way is over, if it is still
    // the page shown then.
    LinkTurn turn = co_await ctx_.link.Take();
    if (!turn || !isVisible() || !ctx_.state.DiagSessionActive)
        co_return;
    co_await RunCaughtAsync(ctx_.log, Read());
}

// A user who leaves the page ends the reading: the rest is not asked, and an answer that comes
// after is not put on the page, so the page now shown gets the link at once.
Task<void> InfoEcuPage::Read() {
    const bool stillShown = co_await ReadIdentification();
    if (stillShown)
        co_await ReadEquipment();
}

Task<bool> InfoEcuPage::ReadIdentification() {
    for (const IdentRow& r : kIdentRows) {
        const QByteArray payload = co_await ctx_.link.KwpQuery(r.service, r.option);
        if (!isVisible())
            co_return false;
        // The payload starts with the echoed option; the text is the rest, byte for byte.
        ReportList::SetValue(lvIdent_, r.row,
                             payload.isEmpty() ? kErrorText : Cp1251::Decode(payload.mid(1)));
    }
    co_return true;
}

Task<void> InfoEcuPage::ReadEquipment() {
    const EngineDataRecord record(co_await ctx_.link.KwpQuery(0x21, 0x01));
    if (!isVisible())
        co_return;
    if (record.IsEmpty()) {
        LogCaughtError(ctx_.log, kEmptyRecordError);
        co_return;
    }
    // The equipment bytes sit at the same offsets in both layouts.
    for (const EquipmentRow& r : kEquipmentRows) {
        if (const auto set = record.BitIfPresent(r.offset, r.bit))
            ReportList::SetValue(lvComplect_, r.row,
                                 *set ? QStringLiteral("Есть") : QStringLiteral("нет"));
    }
}
