/*
 * Evaluates alarm rules against a map of named values built from one engine record. Each rule has
 * a raised flag and the time its condition last held. Update raises a rule when its condition and
 * any second test hold. It clears the rule once the value has passed back beyond the threshold by
 * the hysteresis, or the second test fails, and the hold time since the condition last held has
 * run out. Disabled rules, and rules that need a running engine while it is stopped, clear at
 * once.
 */
#include "dashboard/AlarmTable.h"

#include "pages/EngineQuantities.h"
#include "pages/EngineRecord.h"
#include "pages/NumberText.h"
#include "pages/StatusBits.h"

#include <QStringList>

bool AlarmCondition::Holds(double value) const {
    switch (compare) {
    case Compare::AtLeast:
        return value >= threshold;
    case Compare::Above:
        return value > threshold;
    case Compare::Below:
        return value < threshold;
    case Compare::AtMost:
        return value <= threshold;
    }
    // Reached only for a Compare value outside the enum.
    return false;
}

bool AlarmCondition::ClearedBy(double value, double hysteresis) const {
    switch (compare) {
    case Compare::AtLeast:
    case Compare::Above:
        // Example: threshold 105, hysteresis 2: an AtLeast alarm clears only below 103; values
        // from 103 up to 105 keep it raised.
        return value < threshold - hysteresis;
    case Compare::Below:
    case Compare::AtMost:
        return value > threshold + hysteresis;
    }
    return true;
}

QString AlarmCondition::Text() const {
    // Indexed by the enum's order: AtLeast, Above, Below, AtMost.
    static const char* const kSigns[] = {"≥", ">", "<", "≤"};
    return QString::fromUtf8(kSigns[int(compare)]) + QLatin1Char(' ') + NumberText(threshold);
}

AlarmTable::AlarmTable(std::vector<AlarmRule> rules) {
    SetRules(std::move(rules));
}

std::vector<AlarmRule> AlarmTable::Defaults() {
    using C = AlarmCondition::Compare;
    AlarmRule hot{QStringLiteral("coolant_hot"),
                  QStringLiteral("Перегрев двигателя"),
                  {QStringLiteral("coolant_temp"), C::AtLeast, 105},
                  2,
                  false,
                  std::nullopt,
                  0};
    AlarmRule low{QStringLiteral("voltage_low"),
                  QStringLiteral("Низкое напряжение бортсети"),
                  {QStringLiteral("supply_voltage"), C::Below, 12.0},
                  0.3,
                  true,
                  std::nullopt,
                  0};
    AlarmRule high{QStringLiteral("voltage_high"),
                   QStringLiteral("Высокое напряжение бортсети"),
                   {QStringLiteral("supply_voltage"), C::Above, 15.0},
                   0.3,
                   true,
                   std::nullopt,
                   0};
    AlarmRule knock{QStringLiteral("knock"),
                    QStringLiteral("Детонация"),
                    {QStringLiteral("knock"), C::AtLeast, 1},
                    0.5,
                    false,
                    std::nullopt,
                    3000};
    AlarmRule fan{QStringLiteral("fan_off_hot"),
                  QStringLiteral("Вентилятор не включён при горячем двигателе"),
                  {QStringLiteral("coolant_temp"), C::Above, 105},
                  2,
                  false,
                  AlarmCondition{QStringLiteral("fan_relay"), C::Below, 0.5},
                  0};
    return {hot, low, high, knock, fan};
}

void AlarmTable::SetRules(std::vector<AlarmRule> rules) {
    rules_ = std::move(rules);
    // Each rule gets a fresh State, so all alarms start cleared; both vectors keep the same
    // length, which Update and Raised index in step.
    state_.assign(rules_.size(), State());
}

std::vector<AlarmTable::Change> AlarmTable::Update(const Values& values, qint64 nowMs) {
    std::vector<Change> changes;
    const auto running = values.constFind(QStringLiteral("engine_running"));
    for (size_t i = 0; i < rules_.size(); ++i) {
        const AlarmRule& rule = rules_[i];
        State& s = state_[i];
        const auto value = values.constFind(rule.condition.quantity);
        // A clearing is reported with the quantity's value, or 0 when a disabled rule's quantity
        // is missing.
        auto clear = [&](double v) {
            s.raised = false;
            changes.push_back({int(i), false, v});
        };
        if (!rule.enabled) {
            if (s.raised)
                clear(value == values.constEnd() ? 0 : *value);
            continue;
        }
        // A missing quantity leaves the state untouched: nothing is raised or cleared.
        if (value == values.constEnd())
            continue;
        if (rule.engineRunning) {
            // Without an engine speed the running state is unknown, so the rule is left as it was.
            if (running == values.constEnd())
                continue;
            if (*running < 0.5) {
                if (s.raised)
                    clear(*value);
                continue;
            }
        }
        std::optional<double> also;
        if (rule.also) {
            const auto a = values.constFind(rule.also->quantity);
            // A missing second quantity also leaves the rule alone, before any raising or
            // clearing.
            if (a == values.constEnd())
                continue;
            also = *a;
        }
        if (!s.raised) {
            if (rule.condition.Holds(*value) && (!also || rule.also->Holds(*also))) {
                s.raised = true;
                s.raisedAtMs = nowMs;
                changes.push_back({int(i), true, *value});
            }
            continue;
        }
        // A value between the clearing point and the threshold is neither: the alarm stays raised
        // and its hold time is not refreshed.
        const bool gone =
            rule.condition.ClearedBy(*value, rule.hysteresis) || (also && !rule.also->Holds(*also));
        if (rule.condition.Holds(*value) && !gone)
            s.raisedAtMs = nowMs; // still there: the hold counts from the last time it held
        // Example: knock, hold 3000 ms, last held at 2000; a record at 4000 with knock 0 keeps it
        // (2000 < 3000), one at 5000 clears it.
        if (gone && nowMs - s.raisedAtMs >= rule.holdMs)
            clear(*value);
    }
    return changes;
}

QStringList AlarmTable::RaisedQuantities() const {
    QStringList names;
    for (size_t i = 0; i < rules_.size(); ++i)
        if (state_[i].raised)
            names << rules_[i].condition.quantity;
    return names;
}

void AlarmTable::AddValues(const EngineDataRecord& record, Values& values) {
    for (const EngineQuantity& q : EngineQuantities::All()) {
        if (!q.InLayout(record))
            continue;
        // Only quantities in the record's layout that carry a value are added; the call goes
        // through the quantity's member-function pointer.
        if (const std::optional<double> v = (record.*q.value)())
            values.insert(q.Name(), *v);
    }
    for (const StatusBit& b : StatusBits::All())
        if (const std::optional<bool> set = b.In(record))
            values.insert(b.Name(), *set ? 1 : 0);
    if (const std::optional<double> rpm = record.EngineSpeed())
        values.insert(QStringLiteral("engine_running"), *rpm >= kRunningRpm ? 1 : 0);
}
