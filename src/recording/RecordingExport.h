#pragma once

#include "common/ReplacingFile.h"
#include "recording/SessionRecording.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <variant>
#include <vector>

// A recording as tables for analysis, in Excel or in a program of one's own (docs/
// recording-export.md says how to load them with pandas and DuckDB).
//
// Two decoded tables, one row per engine data record (every positive answer to 21 01) or per
// ADC record (21 03), and one per event of the link, in time order. Their columns, in order:
// "time_iso" the wall-clock time (ISO 8601 to the millisecond with the recording's UTC offset;
// without an offset when the recording knew only its local start; empty when it knew none),
// "Время, с" the seconds on the recording's timeline, "Нормы" the engine record's layout
// ("Евро-II" or "Россия-83"; for an ADC record or an event, the latest one known), "Событие"
// the event as its line has it (empty on a record's row), then the quantities of the engine
// page, or of the status page's lower list (output and input states as 1 / 0), each captioned
// "<page caption>, <unit>". A quantity the record's layout lacks, or whose bytes are missing,
// is an empty cell, as are all quantities of an event's row.
//
// A raw table, one row per exchange for those who decode themselves: time_iso, ms (on the
// timeline), request_hex and answer_hex (hexadecimal digits without blanks), outcome ("answer",
// "no-answer", "no-echo", "cut", "bad-checksum").
namespace RecordingExport {

enum class Kind { Engine, Adc, Exchanges };

// A cell: empty, a number or a text.
using Cell = std::variant<std::monostate, double, QString>;
using Row = std::vector<Cell>;

struct Sheet {
    QString name;
    QStringList captions;
    std::vector<Row> rows;
};

struct Result {
    bool ok = false;
    bool cancelled = false;
    QString error;     // why not, when !ok
    QStringList files; // what was written
};

// The first four columns of the decoded tables, and those of the raw one.
extern const QString kTimeIso;
extern const QString kSeconds;
extern const QString kLayout;
extern const QString kEvent;
extern const QStringList kExchangeCaptions;

QString SheetName(Kind kind);
QStringList Captions(Kind kind);
// The rows of a table one after the other, each handed to row and forgotten; progress (may be
// empty) is told how far it is and gives up by returning false. False when given up.
bool Rows(const SessionRecording& recording, Kind kind, const std::function<void(const Row&)>& row,
          const SessionRecording::Progress& progress = {});
// A whole table in memory: for small recordings and tests.
Sheet MakeSheet(const SessionRecording& recording, Kind kind);
Sheet EngineSheet(const SessionRecording& recording);
Sheet AdcSheet(const SessionRecording& recording);

// The engine and ADC tables into one .xlsx workbook at path (a sheet each), numbers as number
// cells, texts as text cells. The book is written beside path under a temporary name and takes
// path's place only when whole: given up or failed, a file already at path stays as it was.
Result WriteXlsx(const SessionRecording& recording, const QString& path,
                 const SessionRecording::Progress& progress = {});
// The same into `file`, which the caller may discard from another thread meanwhile (a window
// that closes and will not wait): the export then ends as given up.
Result WriteXlsx(const SessionRecording& recording, ReplacingFile& file,
                 const SessionRecording::Progress& progress = {});

// The files WriteCsv writes for path: "<path without .csv>-engine.csv", "-adc.csv" and
// "-exchanges.csv".
QStringList CsvFiles(const QString& path);
// One CSV file per table (see CsvFiles), all of them or none: each is written to a temporary
// file beside it first, and only when all three are complete do they take their names.
Result WriteCsv(const SessionRecording& recording, const QString& path,
                const SessionRecording::Progress& progress = {});

// CSV as written: UTF-8 without a byte-order mark, ',' between fields, '.' in numbers, a
// header row, LF line ends; fields with ',', '"' or a line break quoted.
QByteArray CsvLine(const QStringList& captions);
QByteArray CsvLine(const Row& row);
QByteArray CsvText(const Sheet& sheet);

} // namespace RecordingExport
