// The record decoders, the number text and the chart channel decoder on payloads of any
// length: a value exists exactly when every byte it needs is inside the payload, and nothing
// past the end is read.

#include "charts/ChannelValue.h"
#include "link/protocol/EventLog.h"
#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"
#include "pages/NumberText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void Require(bool ok) {
    if (!ok)
        std::abort();
}

using Layout = EngineDataRecord::Layout;
using EngineQuantity = std::optional<double> (EngineDataRecord::*)() const;
using AdcQuantity = std::optional<double> (AdcDataRecord::*)() const;

// The highest payload offset each quantity reads, per layout; -1: the layout has no such
// quantity.
struct EngineRow {
    EngineQuantity quantity;
    int euroII;
    int russia83;
};
const EngineRow kEngine[] = {
    {&EngineDataRecord::CoolantTemperature, 9, 9},
    {&EngineDataRecord::AirFuelRatio, 10, 9},
    {&EngineDataRecord::ThrottlePosition, 11, 11},
    {&EngineDataRecord::EngineSpeed, 12, 12},
    {&EngineDataRecord::IdleSpeed, 13, 13},
    {&EngineDataRecord::DesiredIdleAirPosition, 14, 14},
    {&EngineDataRecord::CurrentIdleAirPosition, 15, 15},
    {&EngineDataRecord::InjectionCorrection, 16, 16},
    {&EngineDataRecord::IgnitionAdvance, 17, 17},
    {&EngineDataRecord::VehicleSpeed, 18, 18},
    {&EngineDataRecord::SupplyVoltage, 19, 19},
    {&EngineDataRecord::DesiredIdleSpeed, 20, 20},
    {&EngineDataRecord::OxygenSensorVoltage, 21, -1},
    {&EngineDataRecord::InjectionPulse, 24, 22},
    {&EngineDataRecord::MassAirFlow, 26, 24},
    {&EngineDataRecord::AirMassPerCycle, 28, 26},
    {&EngineDataRecord::HourlyFuelConsumption, 30, 28},
    {&EngineDataRecord::DistanceFuelConsumption, 32, 30},
};

struct AdcRow {
    AdcQuantity quantity;
    int offset;
};
const AdcRow kAdc[] = {
    {&AdcDataRecord::KnockChannelVoltage, 1},  {&AdcDataRecord::CoolantSensorVoltage, 2},
    {&AdcDataRecord::AirFlowSensorVoltage, 3}, {&AdcDataRecord::SupplyVoltage, 4},
    {&AdcDataRecord::LambdaVoltage, 5},        {&AdcDataRecord::ThrottleSensorVoltage, 6},
    {&AdcDataRecord::KnockChannelGain, 9},
};

// The highest offset a chart channel reads; -2: none, but the response must not be empty.
int ChannelOffset(int channel, bool isRussia83) {
    if (channel <= 17) {
        const EngineRow& row = kEngine[channel];
        if (channel == 12 && isRussia83)
            return -2;
        return isRussia83 ? row.russia83 : row.euroII;
    }
    return kAdc[channel - 18].offset;
}

bool Present(int highestOffset, int size) {
    return highestOffset >= 0 && highestOffset < size;
}

// A decoded value is a plain number that its text shows.
void CheckValue(double v) {
    Require(std::isfinite(v));
    const QString text = NumberText(v);
    Require(!text.isEmpty() && text.size() <= 24);
}

class CountingLog : public IEventLog {
public:
    void LogEvent(const QString&, const QString&, int kind) override {
        Require(kind == ekWarning);
        ++rows;
    }
    int rows = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
    const int n = int(payload.size());

    Require(EngineDataRecord::LayoutOf(payload) ==
            (n == EngineDataRecord::EuroIILength ? Layout::EuroII : Layout::Russia83));
    for (const Layout layout : {Layout::EuroII, Layout::Russia83}) {
        const EngineDataRecord r(payload, layout);
        const bool russia = layout == Layout::Russia83;
        for (const EngineRow& row : kEngine) {
            const std::optional<double> v = (r.*row.quantity)();
            Require(v.has_value() == Present(russia ? row.russia83 : row.euroII, n));
            if (v)
                CheckValue(*v);
        }
        for (int offset = -1; offset <= n + 1; ++offset) {
            Require(r.Byte(offset).has_value() == Present(offset, n));
            Require(r.Word(offset).has_value() == (Present(offset, n) && Present(offset + 1, n)));
            for (int bit = -1; bit <= 8; ++bit) {
                const std::optional<bool> b = r.BitIfPresent(offset, bit);
                Require(b.has_value() == (Present(offset, n) && bit >= 0 && bit <= 7));
                Require(r.Bit(offset, bit) == b.value_or(false));
            }
        }
    }

    const AdcDataRecord adc(payload);
    for (const AdcRow& row : kAdc) {
        const std::optional<double> v = (adc.*row.quantity)();
        Require(v.has_value() == Present(row.offset, n));
        if (v)
            CheckValue(*v);
    }
    for (int offset = -1; offset <= n + 1; ++offset) {
        Require(adc.Byte(offset).has_value() == Present(offset, n));
        for (int bit = -1; bit <= 8; ++bit)
            Require(adc.BitIfPresent(offset, bit).has_value() ==
                    (Present(offset, n) && bit >= 0 && bit <= 7));
    }

    for (const bool isRussia83 : {false, true}) {
        for (int channel = -1; channel <= ChannelCount; ++channel) {
            CountingLog log;
            const std::optional<double> v = ChannelValue(payload, channel, isRussia83, log);
            bool expected = false;
            if (channel >= 0 && channel < ChannelCount && n > 0) {
                const int highest = ChannelOffset(channel, isRussia83);
                expected = highest == -2 || Present(highest, n);
            }
            Require(v.has_value() == expected);
            Require(log.rows == (v ? 0 : 1));
            if (v)
                CheckValue(*v);
        }
    }
    return 0;
}
