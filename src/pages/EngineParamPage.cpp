#include "pages/EngineParamPage.h"

#include "link/KwpTransport.h"
#include "link/LinkState.h"
#include "link/PageContext.h"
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
    ReportList::AddRows(lvEngineParam_, {
                                            QStringLiteral("Температура ОЖ"),
                                            QStringLiteral("Соотношение Воздух/Топливо"),
                                            QStringLiteral("Положение дроссельной заслонки"),
                                            QString(),
                                            QStringLiteral("Обороты двигателя"),
                                            QStringLiteral("Обороты ХХ"),
                                            QStringLiteral("Желаемые обороты ХХ"),
                                            QStringLiteral("Текущее положение РХХ"),
                                            QStringLiteral("Желаемое положение РХХ"),
                                            QString(),
                                            QStringLiteral("Коэффициент коррекции времени впрыска"),
                                            QStringLiteral("УОЗ"),
                                            QStringLiteral("Скорость автомобиля"),
                                            QStringLiteral("Напряжение бортсети"),
                                            QStringLiteral("Напряжение на датчике кислорода"),
                                            QStringLiteral("Длительность импульса впрыска"),
                                            QString(),
                                            QStringLiteral("Массовый расход воздуха"),
                                            QStringLiteral("Цикловый расход воздуха"),
                                            QStringLiteral("Часовой расход топлива"),
                                            QStringLiteral("Путевой расход топлива"),
                                            QString(),
                                        });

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
        // A row left empty for lack of bytes is said once a poll, as on the log pages.
        if (!FillRows(payload))
            LogCaughtError(ctx_.log, ShortRecordError(int(payload.size())));
    });
}

void EngineParamPage::ClearRows() {
    ReportList::ClearValues(lvEngineParam_);
}

bool EngineParamPage::FillRows(const QByteArray& payload) {
    const EngineDataRecord r(payload);
    const QString celsius = QStringLiteral(" °C");
    const QString rpm = QStringLiteral(" об/мин");
    const QString steps = QStringLiteral(" шагов");
    const QString volts = QStringLiteral(" V");
    bool whole = true;
    auto put = [this, &whole](int row, std::optional<double> v, const QString& unit) {
        if (v)
            ReportList::SetValue(lvEngineParam_, row, NumberText(*v) + unit);
        else
            whole = false;
    };
    put(0, r.CoolantTemperature(), celsius);
    // The "Россия-83" value is derived from the coolant byte and carries its unit.
    put(1, r.AirFuelRatio(), r.IsEuroII() ? QString() : celsius);
    put(2, r.ThrottlePosition(), QStringLiteral(" %"));
    put(4, r.EngineSpeed(), rpm);
    put(5, r.IdleSpeed(), rpm);
    put(8, r.DesiredIdleAirPosition(), steps);
    put(7, r.CurrentIdleAirPosition(), steps);
    put(10, r.InjectionCorrection(), celsius);
    put(11, r.IgnitionAdvance(), QStringLiteral(" град"));
    put(12, r.VehicleSpeed(), QStringLiteral(" км/час"));
    put(13, r.SupplyVoltage(), volts);
    put(6, r.DesiredIdleSpeed(), rpm);
    if (r.IsEuroII())
        put(14, r.OxygenSensorVoltage(), volts);
    put(15, r.InjectionPulse(), QStringLiteral(" мсек"));
    put(17, r.MassAirFlow(), QStringLiteral(" кг/час"));
    put(18, r.AirMassPerCycle(), QStringLiteral(" мг/такт"));
    put(19, r.HourlyFuelConsumption(), QStringLiteral(" л/час"));
    put(20, r.DistanceFuelConsumption(), QStringLiteral(" л/100км"));
    return whole;
}
