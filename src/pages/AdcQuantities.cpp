#include "pages/AdcQuantities.h"

namespace {

using R = AdcDataRecord;

constexpr std::array<AdcQuantity, 7> kChannels = {{
    {0, "Код АЦП канала детонации", "V", &R::KnockChannelVoltage},
    {1, "Код АЦП датчика температуры ОЖ", "V", &R::CoolantSensorVoltage},
    {2, "Код АЦП ДМРВ", "V", &R::AirFlowSensorVoltage},
    {3, "Код АЦП напряжения бортсети", "V", &R::SupplyVoltage},
    {4, "Код АЦП Лямбда/потенциометр СО", "V", &R::LambdaVoltage},
    {5, "Код АЦП ДПДЗ", "V", &R::ThrottleSensorVoltage},
    {6, "Коэффициент усиления канала детонации", "", &R::KnockChannelGain},
}};

constexpr std::array<AdcPortBit, 7> kPorts = {{
    {8, "Управление интегратором канала детонации", 7, 1},
    {9, "Управление реле вентилятора", 7, 7},
    {10, "Управление реле бензонасоса", 8, 1},
    {11, "Управление лампой Check Engine", 8, 3},
    {12, "Управление реле кондиционера", 8, 4},
    {13, "Вход запроса кондиционера", 10, 1},
    {14, "Вход L-линии", 10, 2},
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
