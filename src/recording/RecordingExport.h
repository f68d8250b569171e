#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class SessionRecording;

// The decoded records of a recording as tables for analysis: one sheet with a row per engine
// data record (every positive answer to 21 01), one with a row per ADC record (21 03). Column
// A is the time since the recording started in seconds; the other columns are the quantities
// of the engine page, or of the status page's lower list (output and input states as 1 / 0),
// each captioned "<page caption>, <unit>". A quantity the record's layout lacks, or whose
// bytes are missing, is an empty cell.
namespace RecordingExport {

struct Sheet {
    QString name;
    QStringList captions;
    std::vector<std::vector<std::optional<double>>> rows;
};

struct Result {
    bool ok = false;
    QString error;     // why not, when !ok
    QStringList files; // what was written
};

Sheet EngineSheet(const SessionRecording& recording);
Sheet AdcSheet(const SessionRecording& recording);

// Both sheets into one .xlsx workbook at path, numbers as number cells.
Result WriteXlsx(const SessionRecording& recording, const QString& path);

// One CSV file per sheet, beside path: "<path without .csv>-engine.csv" and "-adc.csv".
Result WriteCsv(const SessionRecording& recording, const QString& path);

// A sheet as CSV: UTF-8 without a byte-order mark, ',' between fields, '.' in numbers, a
// header row, LF line ends; fields with ',' or '"' quoted.
QByteArray CsvText(const Sheet& sheet);

} // namespace RecordingExport
