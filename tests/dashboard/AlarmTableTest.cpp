#include "dashboard/AlarmTable.h"
#include "dashboard/TripComputer.h"

#include "pages/EngineRecord.h"
#include "sim/EcuEmulator.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Step {
    qint64 ms;
    AlarmTable::Values values;
    bool raised; // the rule's alarm after this step
};

struct Case {
    const char* what;
    const char* rule; // a default rule's name
    std::vector<Step> steps;
};

int RuleIndex(const AlarmTable& table, const QString& name) {
    for (size_t i = 0; i < table.Rules().size(); ++i)
        if (table.Rules()[i].name == name)
            return int(i);
    return -1;
}

const QString kCoolant = QStringLiteral("coolant_temp");
const QString kVolt = QStringLiteral("supply_voltage");
const QString kRun = QStringLiteral("engine_running");
const QString kKnock = QStringLiteral("knock");
const QString kFan = QStringLiteral("fan_relay");

// Each case plays its values into a fresh table of the defaults and checks the one rule's
// state after every step.
TEST(AlarmTable, DefaultRulesStepByStep) {
    const Case cases[] = {
        {"coolant: raised at the threshold, kept within the hysteresis, cleared below it",
         "coolant_hot",
         {{0, {{kCoolant, 104.9}}, false},
          {100, {{kCoolant, 105}}, true},
          {200, {{kCoolant, 103.5}}, true},
          {300, {{kCoolant, 105.5}}, true},
          {400, {{kCoolant, 102.9}}, false},
          {500, {{kCoolant, 104}}, false}}},
        {"coolant: a record without the value changes nothing",
         "coolant_hot",
         {{0, {{kCoolant, 110}}, true}, {100, {{kVolt, 14}}, true}, {200, {}, true}}},
        {"low voltage only with the engine running, cleared when it stops",
         "voltage_low",
         {{0, {{kVolt, 11.0}, {kRun, 0}}, false},
          {100, {{kVolt, 11.0}, {kRun, 1}}, true},
          {200, {{kVolt, 12.2}, {kRun, 1}}, true},
          {300, {{kVolt, 12.4}, {kRun, 1}}, false},
          {400, {{kVolt, 11.5}, {kRun, 1}}, true},
          {500, {{kVolt, 11.5}, {kRun, 0}}, false}}},
        {"low voltage: not knowing whether the engine runs raises nothing",
         "voltage_low",
         {{0, {{kVolt, 10.0}}, false}}},
        {"high voltage above 15 V, cleared below 14.7 V",
         "voltage_high",
         {{0, {{kVolt, 15.0}, {kRun, 1}}, false},
          {100, {{kVolt, 15.2}, {kRun, 1}}, true},
          {200, {{kVolt, 14.8}, {kRun, 1}}, true},
          {300, {{kVolt, 14.6}, {kRun, 1}}, false}}},
        {"knock: a blinking bit keeps the alarm for 3 s after it was last set",
         "knock",
         {{0, {{kKnock, 1}}, true},
          {500, {{kKnock, 0}}, true},
          {1000, {{kKnock, 1}}, true},
          {3900, {{kKnock, 0}}, true},
          {4000, {{kKnock, 0}}, false}}},
        {"fan off with the coolant hot; the fan coming on clears it",
         "fan_off_hot",
         {{0, {{kCoolant, 106}}, false}, // the fan relay unknown: no guess
          {100, {{kCoolant, 106}, {kFan, 1}}, false},
          {200, {{kCoolant, 106}, {kFan, 0}}, true},
          {300, {{kCoolant, 104}, {kFan, 0}}, true},
          {400, {{kCoolant, 106}, {kFan, 1}}, false},
          {500, {{kCoolant, 105}, {kFan, 0}}, false}}},
    };
    for (const Case& c : cases) {
        AlarmTable table;
        const int rule = RuleIndex(table, QString::fromLatin1(c.rule));
        ASSERT_GE(rule, 0) << c.rule;
        for (const Step& s : c.steps) {
            table.Update(s.values, s.ms);
            EXPECT_EQ(table.Raised(rule), s.raised) << c.what << " at " << s.ms << " ms";
        }
    }
}

TEST(AlarmTable, ChangesNameTheRuleAndItsValueOnce) {
    AlarmTable table;
    const int hot = RuleIndex(table, QStringLiteral("coolant_hot"));
    auto changes = table.Update({{kCoolant, 107}}, 0);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].rule, hot);
    EXPECT_TRUE(changes[0].raised);
    EXPECT_EQ(changes[0].value, 107);
    EXPECT_TRUE(table.Update({{kCoolant, 108}}, 100).empty());
    changes = table.Update({{kCoolant, 90}}, 200);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0].raised);
    EXPECT_EQ(table.RaisedQuantities(), QStringList());
}

TEST(AlarmTable, DisablingARaisedRuleClearsIt) {
    std::vector<AlarmRule> rules = AlarmTable::Defaults();
    AlarmTable table(rules);
    table.Update({{kCoolant, 110}}, 0);
    ASSERT_TRUE(table.Raised(0));
    rules[0].enabled = false;
    table.SetRules(rules);
    EXPECT_FALSE(table.Raised(0));
    EXPECT_TRUE(table.Update({{kCoolant, 110}}, 100).empty());
}

TEST(AlarmTable, ValuesOfARecordUseTheRulesNames) {
    QByteArray payload = EcuEmulator(EcuEmulator::FastOptions()).EngineRecord(0);
    payload[12] = char(2000 / 40);
    AlarmTable::Values values;
    AlarmTable::AddValues(EngineDataRecord(payload), values);
    EXPECT_EQ(values.value(QStringLiteral("rpm")), 2000);
    EXPECT_EQ(values.value(kRun), 1);
    EXPECT_TRUE(values.contains(kCoolant));
    EXPECT_TRUE(values.contains(kVolt));
    EXPECT_TRUE(values.contains(kKnock));
    payload[12] = 0;
    values.clear();
    AlarmTable::AddValues(EngineDataRecord(payload), values);
    EXPECT_EQ(values.value(kRun), 0);
}

TEST(TripComputer, SumsFuelAndDistanceOverTimeAndSkipsGaps) {
    TripComputer trip;
    // An hour at 6 l/h and 60 km/h, in 100 ms records.
    for (qint64 ms = 0; ms <= 3600 * 1000; ms += 100)
        trip.Add(6.0, 60.0, ms);
    EXPECT_NEAR(trip.Litres(), 6.0, 1e-6);
    EXPECT_NEAR(trip.Kilometres(), 60.0, 1e-6);
    ASSERT_TRUE(trip.LitresPer100Km().has_value());
    EXPECT_NEAR(*trip.LitresPer100Km(), 10.0, 1e-6);
    // Ten minutes without records: nothing counted for them.
    trip.Add(6.0, 60.0, 4200 * 1000);
    EXPECT_NEAR(trip.Litres(), 6.0, 1e-6);
    trip.Reset();
    EXPECT_EQ(trip.Litres(), 0);
    EXPECT_FALSE(trip.LitresPer100Km().has_value());
}

TEST(TripComputer, KeptAcrossRestarts) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.conf"));
    {
        TripComputer trip;
        trip.Add(12.0, 90.0, 0);
        trip.Add(12.0, 90.0, 2000);
        QSettings settings(file, QSettings::IniFormat);
        trip.Save(settings);
    }
    QSettings settings(file, QSettings::IniFormat);
    TripComputer again;
    again.Load(settings);
    EXPECT_NEAR(again.Litres(), 12.0 * 2 / 3600, 1e-12);
    EXPECT_NEAR(again.Kilometres(), 90.0 * 2 / 3600, 1e-12);
    settings.setValue(QStringLiteral("Trip/Litres"), QStringLiteral("abc"));
    again.Load(settings);
    EXPECT_EQ(again.Litres(), 0);
}

} // namespace
