#include "pages/AdcQuantities.h"

namespace {

using R = AdcDataRecord;

constexpr std::array<AdcQuantity, 7> kChannels = {{
    {0, "adc_knock", "Код АЦП канала детонации", "V", &R::KnockChannelVoltage},
    {1, "adc_coolant", "Код АЦП датчика температуры ОЖ", "V", &R::CoolantSensorVoltage},
    {2, "adc_maf", "Код АЦП ДМРВ", "V", &R::AirFlowSensorVoltage},
    {3, "adc_supply", "Код АЦП напряжения бортсети", "V", &R::SupplyVoltage},
    {4, "adc_lambda", "Код АЦП Лямбда/потенциометр СО", "V", &R::LambdaVoltage},
    {5, "adc_throttle", "Код АЦП ДПДЗ", "V", &R::ThrottleSensorVoltage},
    {6, "knock_gain", "Коэффициент усиления канала детонации", "", &R::KnockChannelGain},
}};

constexpr std::array<AdcPortBit, 7> kPorts = {{
    {8, "knock_integrator", "Управление интегратором канала детонации", 7, 1},
    {9, "fan_relay", "Управление реле вентилятора", 7, 7},
    {10, "fuel_pump_relay", "Управление реле бензонасоса", 8, 1},
    {11, "check_engine_lamp", "Управление лампой Check Engine", 8, 3},
    {12, "ac_relay", "Управление реле кондиционера", 8, 4},
    {13, "ac_request", "Вход запроса кондиционера", 10, 1},
    {14, "l_line", "Вход L-линии", 10, 2},
}};

} // namespace

namespace AdcQuantities {

const std::array<AdcQuantity, 7>& Channels() {
    return kChannels;
}

const std::array<AdcPortBit, 7>& Ports() {
    return kPorts;
}

QStringList RowCaptions() {
    QStringList captions;
    for (int i = 0; i < kRows; ++i)
        captions << QString();
    for (const AdcQuantity& q : kChannels)
        captions[q.row] = q.Caption();
    for (const AdcPortBit& p : kPorts)
        captions[p.row] = p.Caption();
    return captions;
}

} // namespace AdcQuantities
