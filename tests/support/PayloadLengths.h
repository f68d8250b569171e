#pragma once

#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"

#include <optional>

// The shortest payload that holds every byte a quantity reads, worked out from its offsets
// (the last byte's offset + 1; a 16-bit quantity needs its high byte too), with the chart
// channel that reads the same quantity. One table for the record decoders and the charts.
struct PayloadLength {
    const char* quantity;
    int channel;
    std::optional<double> (EngineDataRecord::*engine)() const; // null for a converter code
    std::optional<double> (AdcDataRecord::*adc)() const;       // null for an engine quantity
    int euroII;
    int russia83; // 0: the layout has no such quantity
};

inline const PayloadLength kPayloadLengths[] = {
    {"coolant temperature", 0, &EngineDataRecord::CoolantTemperature, nullptr, 10, 10},
    {"air/fuel ratio", 1, &EngineDataRecord::AirFuelRatio, nullptr, 11, 10}, // R83: offset 9
    {"throttle position", 2, &EngineDataRecord::ThrottlePosition, nullptr, 12, 12},
    {"engine speed", 3, &EngineDataRecord::EngineSpeed, nullptr, 13, 13},
    {"idle speed", 4, &EngineDataRecord::IdleSpeed, nullptr, 14, 14},
    {"desired idle air position", 5, &EngineDataRecord::DesiredIdleAirPosition, nullptr, 15, 15},
    {"current idle air position", 6, &EngineDataRecord::CurrentIdleAirPosition, nullptr, 16, 16},
    {"injection correction", 7, &EngineDataRecord::InjectionCorrection, nullptr, 17, 17},
    {"ignition advance", 8, &EngineDataRecord::IgnitionAdvance, nullptr, 18, 18},
    {"vehicle speed", 9, &EngineDataRecord::VehicleSpeed, nullptr, 19, 19},
    {"supply voltage", 10, &EngineDataRecord::SupplyVoltage, nullptr, 20, 20},
    {"desired idle speed", 11, &EngineDataRecord::DesiredIdleSpeed, nullptr, 21, 21},
    {"oxygen sensor voltage", 12, &EngineDataRecord::OxygenSensorVoltage, nullptr, 22, 0},
    {"injection pulse", 13, &EngineDataRecord::InjectionPulse, nullptr, 25, 23},
    {"mass air flow", 14, &EngineDataRecord::MassAirFlow, nullptr, 27, 25},
    {"air mass per cycle", 15, &EngineDataRecord::AirMassPerCycle, nullptr, 29, 27},
    {"hourly fuel consumption", 16, &EngineDataRecord::HourlyFuelConsumption, nullptr, 31, 29},
    {"distance fuel consumption", 17, &EngineDataRecord::DistanceFuelConsumption, nullptr, 33, 31},
    {"knock channel voltage", 18, nullptr, &AdcDataRecord::KnockChannelVoltage, 2, 2},
    {"coolant sensor voltage", 19, nullptr, &AdcDataRecord::CoolantSensorVoltage, 3, 3},
    {"air flow sensor voltage", 20, nullptr, &AdcDataRecord::AirFlowSensorVoltage, 4, 4},
    {"supply voltage code", 21, nullptr, &AdcDataRecord::SupplyVoltage, 5, 5},
    {"lambda voltage", 22, nullptr, &AdcDataRecord::LambdaVoltage, 6, 6},
    {"throttle sensor voltage", 23, nullptr, &AdcDataRecord::ThrottleSensorVoltage, 7, 7},
    {"knock channel gain", 24, nullptr, &AdcDataRecord::KnockChannelGain, 10, 10},
};
