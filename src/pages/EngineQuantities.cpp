#include "pages/EngineQuantities.h"

namespace {

using R = EngineDataRecord;

// The page writes the air/fuel value of a "Россия-83" record, which is computed from the
// coolant byte, with the coolant's unit, and the injection correction with " °C" as well:
// that is the page's text. Neither value has a unit.
constexpr std::array<EngineQuantity, EngineQuantities::kCount> kQuantities = {{
    {0, "coolant_temp", "Температура ОЖ", "°C", " °C", " °C", &R::CoolantTemperature},
    {1, "air_fuel", "Соотношение Воздух/Топливо", "", "", " °C", &R::AirFuelRatio},
    {2, "throttle", "Положение дроссельной заслонки", "%", " %", " %", &R::ThrottlePosition},
    {4, "rpm", "Обороты двигателя", "об/мин", " об/мин", " об/мин", &R::EngineSpeed},
    {5, "idle_rpm", "Обороты ХХ", "об/мин", " об/мин", " об/мин", &R::IdleSpeed},
    {8, "idle_valve_target", "Желаемое положение РХХ", "шагов", " шагов", " шагов",
     &R::DesiredIdleAirPosition},
    {7, "idle_valve", "Текущее положение РХХ", "шагов", " шагов", " шагов",
     &R::CurrentIdleAirPosition},
    {10, "injection_corr", "Коэффициент коррекции времени впрыска", "", " °C", " °C",
     &R::InjectionCorrection},
    {11, "ignition_advance", "УОЗ", "град", " град", " град", &R::IgnitionAdvance},
    {12, "speed", "Скорость автомобиля", "км/час", " км/час", " км/час", &R::VehicleSpeed},
    {13, "supply_voltage", "Напряжение бортсети", "V", " V", " V", &R::SupplyVoltage},
    {6, "idle_rpm_target", "Желаемые обороты ХХ", "об/мин", " об/мин", " об/мин",
     &R::DesiredIdleSpeed},
    {14, "o2_voltage", "Напряжение на датчике кислорода", "V", " V", " V", &R::OxygenSensorVoltage,
     true},
    {15, "injection_pulse", "Длительность импульса впрыска", "мсек", " мсек", " мсек",
     &R::InjectionPulse},
    {17, "maf", "Массовый расход воздуха", "кг/час", " кг/час", " кг/час", &R::MassAirFlow},
    {18, "air_per_cycle", "Цикловый расход воздуха", "мг/такт", " мг/такт", " мг/такт",
     &R::AirMassPerCycle},
    {19, "fuel_per_hour", "Часовой расход топлива", "л/час", " л/час", " л/час",
     &R::HourlyFuelConsumption},
    {20, "fuel_per_100km", "Путевой расход топлива", "л/100км", " л/100км", " л/100км",
     &R::DistanceFuelConsumption},
}};

} // namespace

namespace EngineQuantities {

const std::array<EngineQuantity, kCount>& All() {
    return kQuantities;
}

QStringList RowCaptions() {
    QStringList captions;
    for (int i = 0; i < kRows; ++i)
        captions << QString();
    for (const EngineQuantity& q : kQuantities)
        captions[q.row] = q.Caption();
    return captions;
}

} // namespace EngineQuantities
