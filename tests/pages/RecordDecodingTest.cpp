/*
 * Unit tests for record decoding without the UI: EngineDataRecord decodes the engine data payload
 * in one of two layouts, AdcDataRecord decodes the converter payload, and NumberText formats
 * doubles. Payloads are filled with 0xAA wherever a byte is not named, so reading the wrong offset
 * gives a wrong value. Each quantity getter returns an optional that must be empty when the
 * payload lacks its bytes. kPayloadLengths gives, per quantity, the shortest payload for each
 * layout and drives the boundary tests. The formatting tests set the default locale through a
 * fixture that restores it afterwards.
 */
#include "support/PayloadLengths.h"
#include "support/Payloads.h"

#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"
#include "pages/NumberText.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Layout = EngineDataRecord::Layout;
using Bytes = PayloadBytes;
using EngineQuantity = std::optional<double> (EngineDataRecord::*)() const;
using AdcQuantity = std::optional<double> (AdcDataRecord::*)() const;

// A payload of the given length; bytes not named are 0xAA, so that a quantity read from the
// wrong offset shows up as a wrong value rather than as a lucky zero.
QByteArray Filled(int length, const Bytes& bytes = {}) {
    return Payload(length, bytes, char(0xAA));
}

// Pins the default locale for a test and restores the previous one afterwards.
class LocaleTest : public ::testing::Test {
protected:
    // saved_ is default-constructed, so it holds the default locale as it was when the fixture was
    // built; restoring it keeps a setDefault in one test from reaching the next.
    void TearDown() override { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

using AdcTextTest = LocaleTest;
using NumberTextTest = LocaleTest;

} // namespace

// The layout is chosen by length alone: 34 and 36 are both Russia-83, and only exactly 35 is
// Euro-II. A layout passed to the constructor overrides the length either way.
TEST(EngineDataRecord, OnlyThirtyFiveBytesIsEuroII) {
    for (int length : {1, 31, 34, 36, 40}) {
        EXPECT_EQ(EngineDataRecord::LayoutOf(Filled(length)), Layout::Russia83) << length;
        EXPECT_TRUE(EngineDataRecord(Filled(length)).IsRussia83()) << length;
    }
    EXPECT_EQ(EngineDataRecord::LayoutOf(Filled(35)), Layout::EuroII);
    EXPECT_TRUE(EngineDataRecord(Filled(35)).IsEuroII());
    // An imposed layout wins over the length.
    EXPECT_TRUE(EngineDataRecord(Filled(35), Layout::Russia83).IsRussia83());
    EXPECT_TRUE(EngineDataRecord(Filled(31), Layout::EuroII).IsEuroII());
}

TEST(EngineDataRecord, DecodesEveryQuantityInItsLayout) {
    struct Case {
        const char* what;
        int length;
        Bytes bytes;
        EngineQuantity quantity;
        double expected;
    };
    // Worked values: coolant is byte - 40, so 0 gives -40; air/fuel in Euro-II is (byte + 128) *
    // 14.7 / 256; in Russia-83 it is read from byte 9 as (byte - 128) / 256 - 0.5, so 0 gives -1;
    // engine speed is byte * 40, so 255 gives 10200. In the 16-bit cases, Russia-83 offsets are
    // two lower than Euro-II ones, and 0x2710 = 10000 / 125 = 80 and 0x1234 = 4660 / 10 = 466.
    const Case cases[] = {
        {"coolant 0", 35, {{9, 0}}, &EngineDataRecord::CoolantTemperature, -40},
        {"coolant 255", 31, {{9, 255}}, &EngineDataRecord::CoolantTemperature, 215},
        {"air/fuel 0", 35, {{10, 0}}, &EngineDataRecord::AirFuelRatio, 7.35},
        {"air/fuel 128", 35, {{10, 128}}, &EngineDataRecord::AirFuelRatio, 14.7},
        {"air/fuel R83 from coolant byte",
         31,
         {{9, 168}, {10, 128}},
         &EngineDataRecord::AirFuelRatio,
         -0.34375},
        {"air/fuel R83 lowest", 36, {{9, 0}}, &EngineDataRecord::AirFuelRatio, -1},
        {"throttle", 35, {{11, 50}}, &EngineDataRecord::ThrottlePosition, 50},
        {"engine speed", 35, {{12, 255}}, &EngineDataRecord::EngineSpeed, 10200},
        {"idle speed", 31, {{13, 80}}, &EngineDataRecord::IdleSpeed, 800},
        {"desired idle air",
         35,
         {{14, 30}, {15, 31}},
         &EngineDataRecord::DesiredIdleAirPosition,
         30},
        {"current idle air",
         35,
         {{14, 30}, {15, 31}},
         &EngineDataRecord::CurrentIdleAirPosition,
         31},
        {"injection correction 0", 35, {{16, 0}}, &EngineDataRecord::InjectionCorrection, 0.5},
        {"injection correction 255",
         31,
         {{16, 255}},
         &EngineDataRecord::InjectionCorrection,
         383.0 / 256},
        {"advance 255", 35, {{17, 255}}, &EngineDataRecord::IgnitionAdvance, 127.5},
        {"vehicle speed", 34, {{18, 90}}, &EngineDataRecord::VehicleSpeed, 90},
        {"voltage 0", 35, {{19, 0}}, &EngineDataRecord::SupplyVoltage, 5.2},
        {"voltage 200", 31, {{19, 200}}, &EngineDataRecord::SupplyVoltage, 15.2},
        {"desired idle speed", 35, {{20, 85}}, &EngineDataRecord::DesiredIdleSpeed, 850},
        {"oxygen", 35, {{21, 128}}, &EngineDataRecord::OxygenSensorVoltage, 0.5},
        // Each 16-bit quantity: low byte first, at the layout's own offsets.
        {"injection E2", 35, {{23, 0x10}, {24, 0x27}}, &EngineDataRecord::InjectionPulse, 80},
        {"injection R83", 31, {{21, 0x10}, {22, 0x27}}, &EngineDataRecord::InjectionPulse, 80},
        {"injection R83 36 bytes",
         36,
         {{21, 0x10}, {22, 0x27}},
         &EngineDataRecord::InjectionPulse,
         80},
        {"air flow E2", 35, {{25, 0x34}, {26, 0x12}}, &EngineDataRecord::MassAirFlow, 466},
        {"air flow R83", 34, {{23, 0x34}, {24, 0x12}}, &EngineDataRecord::MassAirFlow, 466},
        {"air mass E2", 35, {{27, 0x58}, {28, 0x02}}, &EngineDataRecord::AirMassPerCycle, 100},
        {"air mass R83",
         31,
         {{25, 0xE8}, {26, 0x03}},
         &EngineDataRecord::AirMassPerCycle,
         1000.0 / 6},
        {"hourly fuel E2",
         35,
         {{29, 0xF4}, {30, 0x01}},
         &EngineDataRecord::HourlyFuelConsumption,
         10},
        {"hourly fuel R83",
         31,
         {{27, 0xF4}, {28, 0x01}},
         &EngineDataRecord::HourlyFuelConsumption,
         10},
        {"distance fuel E2",
         35,
         {{31, 0x00}, {32, 0x02}},
         &EngineDataRecord::DistanceFuelConsumption,
         4},
        {"distance fuel R83 max",
         31,
         {{29, 0xFF}, {30, 0xFF}},
         &EngineDataRecord::DistanceFuelConsumption,
         65535.0 / 128},
    };
    for (const Case& c : cases) {
        const EngineDataRecord record(Filled(c.length, c.bytes));
        // Each quantity is called through a member-function pointer, so one loop covers every
        // getter.
        const auto value = (record.*c.quantity)();
        ASSERT_TRUE(value.has_value()) << c.what;
        EXPECT_DOUBLE_EQ(*value, c.expected) << c.what;
    }
}

// Even a 36-byte record, which holds byte 21, gives no oxygen voltage once it decodes as
// Russia-83.
TEST(EngineDataRecord, Russia83HasNoOxygenSensorVoltage) {
    for (int length : {31, 34, 36})
        EXPECT_FALSE(EngineDataRecord(Filled(length)).OxygenSensorVoltage()) << length;
}

TEST(EngineDataRecord, EmptyPayloadHasNoQuantity) {
    // Braces force a direct construction from an empty QByteArray.
    const EngineDataRecord record{QByteArray()};
    EXPECT_TRUE(record.IsEmpty());
    for (const PayloadLength& q : kPayloadLengths) {
        if (q.engine) {
            // EXPECT_FALSE on an optional checks only that it holds no value.
            EXPECT_FALSE((record.*q.engine)()) << q.quantity;
        }
    }
    EXPECT_FALSE(record.Bit(3, 0));
    // Bit gives false for a missing byte, while BitIfPresent gives an empty optional.
    EXPECT_FALSE(record.BitIfPresent(3, 0));
}

// Each quantity exists from the shortest payload that holds every byte it reads, and not one
// byte earlier: a 16-bit field needs its high byte too.
TEST(EngineDataRecord, ShortPayloadGivesNoValueInsteadOfReadingPastTheEnd) {
    // A needed length of 0 means the layout has no such quantity, which is checked on a full
    // 35-byte payload. Otherwise the quantity must appear at exactly the needed length and be
    // absent one byte shorter. Passing the layout explicitly keeps length from switching it.
    for (const PayloadLength& q : kPayloadLengths) {
        if (!q.engine)
            continue;
        for (const Layout layout : {Layout::EuroII, Layout::Russia83}) {
            const bool russia = layout == Layout::Russia83;
            const int needed = russia ? q.russia83 : q.euroII;
            const char* name = russia ? " R83" : " E2";
            if (needed == 0) {
                EXPECT_FALSE((EngineDataRecord(Filled(35), layout).*q.engine)())
                    << q.quantity << name << " has no such quantity";
                continue;
            }
            EXPECT_TRUE((EngineDataRecord(Filled(needed), layout).*q.engine)())
                << q.quantity << " from " << needed << name;
            EXPECT_FALSE((EngineDataRecord(Filled(needed - 1), layout).*q.engine)())
                << q.quantity << " from " << needed - 1 << name;
        }
    }
}

TEST(EngineDataRecord, BitsCountFromTheLeastSignificant) {
    // 0x04 has only bit 2 set, 0x20 only bit 5, and 0xFE every bit except bit 0.
    const EngineDataRecord record(Filled(35, {{3, 0x04}, {4, 0x20}, {22, 0xFE}}));
    EXPECT_TRUE(record.Bit(3, 2)); // power enrichment
    EXPECT_FALSE(record.Bit(3, 5));
    EXPECT_TRUE(record.Bit(4, 5)); // knock detected
    EXPECT_FALSE(record.Bit(4, 2));
    EXPECT_EQ(record.BitIfPresent(22, 0), std::optional<bool>(false)); // lambda not ready
    EXPECT_EQ(record.BitIfPresent(22, 1), std::optional<bool>(true));  // heating allowed
}

TEST(EngineDataRecord, MissingByteIsNoBitRatherThanAClearOne) {
    // A 22-byte payload holds offsets 0 to 21, so offset 22 gives an empty optional from
    // BitIfPresent, while Bit reports the same missing byte as a clear bit.
    const EngineDataRecord record(Filled(22, {{21, 0xFF}}));
    EXPECT_EQ(record.BitIfPresent(21, 7), std::optional<bool>(true));
    EXPECT_EQ(record.BitIfPresent(22, 0), std::nullopt);
    EXPECT_FALSE(record.Bit(22, 0));
}

// The C locale fixes the decimal point. Knock 255 gives 255 * 5 / 256 = 4.98046875 and coolant 80
// gives 80 * 5 / 256 = 1.5625. Gain comes from the low three bits of byte 9, so 0xFD gives 5, 0xFF
// gives 7 and 0xF8 gives 0.
TEST_F(AdcTextTest, DecodesConverterCodesAndGain) {
    struct Case {
        const char* what;
        Bytes bytes;
        AdcQuantity quantity;
        const char* text;
    };
    const Case cases[] = {
        {"knock 255", {{1, 255}}, &AdcDataRecord::KnockChannelVoltage, "4.98046875"},
        {"coolant", {{2, 80}}, &AdcDataRecord::CoolantSensorVoltage, "1.5625"},
        {"air flow", {{3, 128}}, &AdcDataRecord::AirFlowSensorVoltage, "2.5"},
        {"supply 128", {{4, 128}}, &AdcDataRecord::SupplyVoltage, "0.7175"},
        {"supply 255", {{4, 255}}, &AdcDataRecord::SupplyVoltage, "1.42939453125"},
        {"lambda", {{5, 64}}, &AdcDataRecord::LambdaVoltage, "1.25"},
        {"throttle", {{6, 0}}, &AdcDataRecord::ThrottleSensorVoltage, "0"},
        {"gain 0xFD", {{9, 0xFD}}, &AdcDataRecord::KnockChannelGain, "5"},
        {"gain 0xFF", {{9, 0xFF}}, &AdcDataRecord::KnockChannelGain, "7"},
        {"gain 0xF8", {{9, 0xF8}}, &AdcDataRecord::KnockChannelGain, "0"},
    };
    QLocale::setDefault(QLocale::c());
    for (const Case& c : cases) {
        // Every case uses an 11-byte payload, long enough for every converter quantity.
        const auto value = (AdcDataRecord(Filled(11, c.bytes)).*c.quantity)();
        ASSERT_TRUE(value.has_value()) << c.what;
        EXPECT_EQ(NumberText(*value), QString::fromLatin1(c.text)) << c.what;
    }
}

TEST(AdcDataRecord, ShortPayloadGivesNoValueInsteadOfReadingPastTheEnd) {
    for (const PayloadLength& q : kPayloadLengths) {
        if (!q.adc)
            continue;
        // AdcDataRecord has no layout, so only the Euro-II column of kPayloadLengths applies.
        EXPECT_TRUE((AdcDataRecord(Filled(q.euroII)).*q.adc)()) << q.quantity << " " << q.euroII;
        EXPECT_FALSE((AdcDataRecord(Filled(q.euroII - 1)).*q.adc)())
            << q.quantity << " " << q.euroII - 1;
    }
    const AdcDataRecord nine(Filled(9));
    // EXPECT_TRUE and EXPECT_FALSE on these optionals test only whether the byte exists: a 9-byte
    // payload holds offset 8 but not offset 10.
    EXPECT_TRUE(nine.BitIfPresent(8, 4));
    EXPECT_FALSE(nine.BitIfPresent(10, 1));

    const AdcDataRecord empty{QByteArray()};
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.KnockChannelVoltage());
    EXPECT_FALSE(empty.SupplyVoltage());
}

TEST(AdcDataRecord, OutputAndInputBits) {
    // 0x82 sets bits 1 and 7, 0x1A sets bits 1, 3 and 4, and 0x06 sets bits 1 and 2. The second
    // record uses the complements 0x7D, 0xE5 and 0xF9, so the same bits are all clear.
    const AdcDataRecord record(Filled(11, {{7, 0x82}, {8, 0x1A}, {10, 0x06}}));
    for (const auto& [offset, bit] :
         Bytes{{7, 1}, {7, 7}, {8, 1}, {8, 3}, {8, 4}, {10, 1}, {10, 2}})
        EXPECT_TRUE(record.Bit(offset, bit)) << offset << ":" << bit;
    const AdcDataRecord clear(Filled(11, {{7, 0x7D}, {8, 0xE5}, {10, 0xF9}}));
    for (const auto& [offset, bit] :
         Bytes{{7, 1}, {7, 7}, {8, 1}, {8, 3}, {8, 4}, {10, 1}, {10, 2}})
        EXPECT_FALSE(clear.Bit(offset, bit)) << offset << ":" << bit;
}

// General format with at most 15 significant digits and no trailing zeros: 1000 / 6 gives
// 166.666666666667, 200 * 0.05 + 5.2 comes out as 15.2, and -0.0 prints as "0" without a sign.
TEST_F(NumberTextTest, GeneralFormatAtFifteenDigits) {
    QLocale::setDefault(QLocale::c());
    const std::pair<double, const char*> cases[] = {
        {1240, "1240"},
        {10922.5, "10922.5"},
        {-40, "-40"},
        {14.7, "14.7"},
        {1000.0 / 6, "166.666666666667"},
        {-0.5, "-0.5"},
        {-0.34375, "-0.34375"},
        {4.98046875, "4.98046875"},
        {1.0 / 256, "0.00390625"},
        {200 * 0.05 + 5.2, "15.2"},
        {0.0, "0"},
        {-0.0, "0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(NumberText(value), QString::fromLatin1(text)) << text;
}

TEST_F(NumberTextTest, TakesOnlyTheDecimalSeparatorFromTheLocale) {
    // The Russian locale supplies the comma, but no group separator is inserted, so 1240 stays
    // "1240".
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const std::pair<double, const char*> cases[] = {
        {12.5, "12,5"},       {1240, "1240"}, // no group separator
        {10922.5, "10922,5"}, {-0.34375, "-0,34375"}, {1000.0 / 6, "166,666666666667"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(NumberText(value), QString::fromLatin1(text)) << text;
}
