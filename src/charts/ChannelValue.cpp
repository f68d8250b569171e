#include "charts/ChannelValue.h"

#include "link/protocol/EventLog.h"
#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"

#include <QString>

namespace {

std::optional<double> EngineChannel(const EngineDataRecord& r, int channel) {
    switch (channel) {
    case 0:
        return r.CoolantTemperature();
    case 1:
        return r.AirFuelRatio();
    case 2:
        return r.ThrottlePosition();
    case 3:
        return r.EngineSpeed();
    case 4:
        return r.IdleSpeed();
    case 5:
        return r.DesiredIdleAirPosition();
    case 6:
        return r.CurrentIdleAirPosition();
    case 7:
        return r.InjectionCorrection();
    case 8:
        return r.IgnitionAdvance();
    case 9:
        return r.VehicleSpeed();
    case 10:
        return r.SupplyVoltage();
    case 11:
        return r.DesiredIdleSpeed();
    case 12:
        // "Россия-83" has no oxygen sensor byte: the chart shows a flat zero.
        return r.IsRussia83() ? std::optional<double>(0.0) : r.OxygenSensorVoltage();
    case 13:
        return r.InjectionPulse();
    case 14:
        return r.MassAirFlow();
    case 15:
        return r.AirMassPerCycle();
    case 16:
        return r.HourlyFuelConsumption();
    case 17:
        return r.DistanceFuelConsumption();
    default:
        return std::nullopt;
    }
}

std::optional<double> AdcChannel(const AdcDataRecord& r, int channel) {
    switch (channel) {
    case 18:
        return r.KnockChannelVoltage();
    case 19:
        return r.CoolantSensorVoltage();
    case 20:
        return r.AirFlowSensorVoltage();
    case 21:
        return r.SupplyVoltage();
    case 22:
        return r.LambdaVoltage();
    case 23:
        return r.ThrottleSensorVoltage();
    case 24:
        return r.KnockChannelGain();
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<double> ChannelValue(const QByteArray& response, int channel, bool isRussia83) {
    // An empty response is a failed exchange, not a record: no channel has a value, not even
    // the constant one.
    if (response.isEmpty())
        return std::nullopt;
    if (channel >= 0 && channel <= 17) {
        const auto layout =
            isRussia83 ? EngineDataRecord::Layout::Russia83 : EngineDataRecord::Layout::EuroII;
        return EngineChannel(EngineDataRecord(response, layout), channel);
    }
    if (channel >= 18 && channel < ChannelCount)
        return AdcChannel(AdcDataRecord(response), channel);
    return std::nullopt;
}

std::optional<double> ChannelValue(const QByteArray& response, int channel, bool isRussia83,
                                   IEventLog& log) {
    const auto value = ChannelValue(response, channel, isRussia83);
    if (!value) {
        const QString fault =
            channel >= 0 && channel < ChannelCount
                ? QStringLiteral("Канал %1: ответ из %2 байт слишком короткий")
                      .arg(channel)
                      .arg(response.size())
                : QStringLiteral("Канал %1: неизвестный номер канала").arg(channel);
        log.LogEvent(fault, QStringLiteral("0"), ekWarning);
    }
    return value;
}
