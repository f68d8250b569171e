#pragma once

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

class EngineDataRecord;

// One test of an alarm: a quantity against a threshold.
struct AlarmCondition {
    enum class Compare { AtLeast, Above, Below, AtMost };

    QString quantity; // a quantity's or status bit's name ("coolant_temp", "knock": 1 when set)
    Compare compare = Compare::AtLeast;
    double threshold = 0;

    bool Holds(double value) const;
    // Whether the value has moved back past the threshold by more than hysteresis: what
    // clears a raised alarm.
    bool ClearedBy(double value, double hysteresis) const;
    // "≥ 105", "< 12"
    QString Text() const;
};

// A row of the alarm table.
struct AlarmRule {
    QString name; // stable identifier, for the settings and the recording's events
    QString text; // what the user reads ("Перегрев двигателя")
    AlarmCondition condition;
    double hysteresis = 0; // in the quantity's unit
    // Only while the engine runs (the revolutions at least kRunningRpm); it clears when the
    // engine stops.
    bool engineRunning = false;
    // A second test that must hold too (the fan relay off while the coolant is hot); it
    // clears the alarm as soon as it fails.
    std::optional<AlarmCondition> also;
    // A raised alarm stays at least this long, so a bit that blinks does not make it flicker.
    qint64 holdMs = 0;
    bool enabled = true;
};

// The alarm table's logic: the rules against each new set of values, which alarms are raised,
// and what changed. A value that is missing (the record lacks it, or the record that carries it
// was not read) leaves its alarm as it was: nothing is raised, nor cleared, on a guess.
class AlarmTable {
public:
    static constexpr double kRunningRpm = 400;

    struct Change {
        int rule;
        bool raised;  // raised, or cleared
        double value; // the value of the rule's quantity at that moment
    };
    using Values = QHash<QString, double>;

    explicit AlarmTable(std::vector<AlarmRule> rules = Defaults());

    // Coolant at least 105 °C; supply voltage below 12.0 V or above 15.0 V with the engine
    // running; knock detected; the fan relay off with the coolant above 105 °C.
    static std::vector<AlarmRule> Defaults();

    const std::vector<AlarmRule>& Rules() const { return rules_; }
    // New rules: every alarm starts cleared.
    void SetRules(std::vector<AlarmRule> rules);

    // The rules against values at nowMs; the alarms raised and cleared by them.
    std::vector<Change> Update(const Values& values, qint64 nowMs);
    bool Raised(int rule) const { return state_[size_t(rule)].raised; }
    // The quantities whose alarm is raised now.
    QStringList RaisedQuantities() const;

    // The values of an engine record under the names the rules use: the engine quantities,
    // the status bits (1 when set), "engine_running".
    static void AddValues(const EngineDataRecord& record, Values& values);

private:
    struct State {
        bool raised = false;
        qint64 raisedAtMs = 0;
    };
    std::vector<AlarmRule> rules_;
    std::vector<State> state_;
};
