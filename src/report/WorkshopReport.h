#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

class SessionRecording;

// What a workshop report says about one diagnostic session, read from its recording with the
// pages' own decoders. A section whose requests the recording never saw is not there (its
// `read` flag, or an empty list, says so), so the report can say that it was not read rather
// than show an empty table.
struct WorkshopReport {
    struct IdentRow {
        QString caption; // as the identification page names it
        QString value;   // the controller's text, or the page's error text for a refusal
    };
    struct StoredCode {
        int code = 0;        // as the controller reports it (0x0100 for P0100)
        QString text;        // "P0100"
        QString description; // from the built-in table; empty when the table lacks the code
    };
    struct EngineValue {
        QString caption;
        QString unit;
        std::optional<double> last; // in the session's last engine record
        double min = 0;
        double max = 0;
        int count = 0; // records that carried it
    };
    struct Sample {
        double seconds; // on the recording's timeline
        double value;
    };
    struct Series {
        QString caption;
        QString unit;
        std::vector<Sample> samples;
    };
    struct Alarm {
        double seconds = 0;
        QDateTime wallClock; // invalid when the recording has no absolute time
        QString text;
        QString value;
        std::optional<double> clearedAfter; // seconds the alarm lasted; empty: still raised
    };

    // Header and events.
    QDateTime started; // invalid when the recording has no absolute start
    double durationSeconds = 0;
    QString port;     // the adapter's port as the status bar named it
    QString standard; // "Евро-II" or "Россия-83"; empty when nothing tells
    QString programVersion;

    std::vector<IdentRow> identification; // empty: never read

    bool storedRead = false;
    std::vector<StoredCode> stored;

    bool currentRead = false; // an engine record long enough to tell was read
    QStringList current;      // the check-engine bits set in the last record

    int engineRecords = 0;
    std::vector<EngineValue> engine; // the engine page's quantities in its row order

    std::vector<Series> charts; // rpm, coolant temperature, lambda

    // The lambda learning table: 256 cells, -1 where the cell was never read.
    static constexpr int kLambdaCells = 256;
    bool lambdaRead = false;
    std::array<int, kLambdaCells> lambda{};

    std::vector<Alarm> alarms;
};

namespace WorkshopReports {

// The report of a recording already read.
WorkshopReport FromRecording(const SessionRecording& recording);

// Reads the recording at path and makes its report: false with the reason in `error` when it
// cannot be read or is no recording.
bool FromFile(const QString& path, WorkshopReport& report, QString& error);

// "P0100" for 0x0100: the letter and the four hexadecimal digits the table keys codes by.
QString CodeText(int code);

} // namespace WorkshopReports
