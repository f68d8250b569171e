/*
 * Builds a WorkshopReport from a session recording by replaying the requests the diagnostic pages
 * sent and decoding their recorded answers with the pages' own decoders. FromRecording fills one
 * report through five readers in a fixed order: header and events, identification, stored codes,
 * lambda table, then engine records. The engine reader runs last because it sets the emission
 * standard only when the header, the segments and the connection events left it empty. Every
 * reader finds exchanges by their exact request bytes and accepts an answer only when its first
 * byte is the request's service byte with 0x40 set.
 */
#include "report/WorkshopReport.h"

#include "common/Cp1251.h"
#include "pages/CurrentFaults.h"
#include "pages/DtcDescriptionTable.h"
#include "pages/EngineQuantities.h"
#include "pages/EngineRecord.h"
#include "pages/StoredCodes.h"
#include "recording/SessionRecording.h"

#include <QHash>
#include <algorithm>
#include <limits>

namespace {

using Outcome = ExchangeRecord::Outcome;

// One identification row: the two request bytes (service, then option) and the caption the report
// shows for them.
struct IdentRequest {
    quint8 service;
    quint8 option;
    const char* caption;
};

// The identification page's requests and captions, in its order.
constexpr IdentRequest kIdent[] = {
    {0x1A, 0x90, "VIN"},
    {0x1A, 0x91, "ECU type"},
    {0x1A, 0x92, "ECU Hardware number"},
    {0x1A, 0x94, "ECU Software number"},
    {0x1A, 0x97, "Engine type"},
    {0x1A, 0x98, "Repair shop code"},
    {0x1A, 0x99, "Programming date"},
    {0x1A, 0x9A, "ECU Identifier"},
    {0x21, 0xA0, "Статус алгоритма иммобилизации"},
    {0x21, 0xA1, "Серийный номер кузова"},
    {0x21, 0xA2, "Серийный номер двигателя"},
    {0x21, 0xA3, "Дата изготовления автомобиля"},
};
// What the identification page shows for a row whose request failed.
const QString kIdentError = QStringLiteral("--- ошибка ---");

// Exchanges are matched on these exact bytes, so they have to be the bytes the engine and
// stored-codes pages send.
const QByteArray kEngineRequest = QByteArray::fromHex("2101");
const QByteArray kStoredRequest = QByteArray::fromHex("18000000");

// The lambda page's request for one cell of its table: ReadMemoryByAddress 00 FD <cell>, 64
// bytes, of which the first is the cell.
QByteArray LambdaRequest(int cell) {
    // Byte 3 is the low address byte. Example: cell 0x12 gives 23 00 FD 12 40, so the 256 cells
    // span addresses 0xFD00 to 0xFDFF.
    QByteArray request = QByteArray::fromHex("2300FD0040");
    request[3] = char(quint8(cell));
    return request;
}

// The positive answer to request: its data after the service identifier, as the link hands
// a page its payload. Empty for a refusal or a failed exchange.
QByteArray Payload(const ExchangeRecord& x) {
    // Example: request 21 01 answered by 61 01 ... gives the payload 01 ...; the answer 7F 21 12
    // fails the 0x40 test and yields an empty payload.
    if (x.outcome != Outcome::Answer || x.answer.size() < 2 || x.request.isEmpty() ||
        quint8(x.answer.at(0)) != (quint8(x.request.at(0)) | 0x40))
        return {};
    return x.answer.mid(1);
}

// The latest exchange of request that came to a whole answer (positive or a refusal); -1 when
// none did.
qint64 LatestAnswered(const SessionRecording& recording, const QByteArray& request) {
    // Starts from the newest exchange of request and steps back until one ended in
    // Outcome::Answer, so a refusal counts but a timeout does not.
    qint64 i = recording.ExchangeAt(request, std::numeric_limits<qint64>::max());
    while (i >= 0 && recording.Exchange(i).exchange.outcome != Outcome::Answer)
        i = recording.EarlierOfSameRequest(i);
    return i;
}

// The latest positive answer's payload; empty when there is none.
QByteArray LatestPayload(const SessionRecording& recording, const QByteArray& request) {
    // Stops at the first positive answer found going backwards, so a later refusal or timeout does
    // not hide an earlier value.
    for (qint64 i = recording.ExchangeAt(request, std::numeric_limits<qint64>::max()); i >= 0;
         i = recording.EarlierOfSameRequest(i)) {
        const QByteArray payload = Payload(recording.Exchange(i).exchange);
        if (!payload.isEmpty())
            return payload;
    }
    return {};
}

// True when the recording holds any exchange of request, whatever its outcome.
bool Asked(const SessionRecording& recording, const QByteArray& request) {
    return recording.ExchangeAt(request, 0) >= 0;
}

void ReadIdentification(const SessionRecording& recording, WorkshopReport& report) {
    for (const IdentRequest& r : kIdent) {
        QByteArray request;
        request.append(char(r.service)).append(char(r.option));
        // Requests that were never sent get no row at all, so an empty list means the page was not
        // read. A request that was sent but never answered positively still gets a row, showing
        // kIdentError.
        if (!Asked(recording, request))
            continue;
        const qint64 i = LatestAnswered(recording, request);
        QByteArray payload = i >= 0 ? Payload(recording.Exchange(i).exchange) : QByteArray();
        // A positive answer that is someone else's (another option echoed) is an error too.
        const bool ok = !payload.isEmpty() && quint8(payload.at(0)) == r.option;
        // The text after the echoed option byte is decoded from CP1251. Example: answer 5A 90
        // followed by text bytes gives the payload 90 followed by the text, and the row shows that
        // text.
        report.identification.push_back(
            {QString::fromUtf8(r.caption), ok ? Cp1251::Decode(payload.mid(1)) : kIdentError});
    }
}

// Linear scan over the whole table for every code; the first entry whose key matches wins, and an
// empty string means the table has no entry for the code.
QString Description(int code) {
    for (const QString& entry : DtcDescriptionTable())
        if (DtcKey(entry) == code)
            return DtcDescription(entry).trimmed();
    return {};
}

void ReadStoredCodes(const SessionRecording& recording, WorkshopReport& report) {
    // Only the most recent positive answer counts. storedRead is set even when the parsed list is
    // empty, which tells the reader that the controller reported no codes, as opposed to codes
    // never read.
    const QByteArray payload = LatestPayload(recording, kStoredRequest);
    if (payload.isEmpty())
        return;
    report.storedRead = true;
    for (quint16 code : ParseStoredCodes(payload))
        report.stored.push_back({code, WorkshopReports::CodeText(code), Description(code)});
}

void ReadLambdaTable(const SessionRecording& recording, WorkshopReport& report) {
    // -1 marks a cell that was never read. Each cell takes its own latest positive answer, so one
    // table can mix cells from different moments.
    report.lambda.fill(-1);
    for (int cell = 0; cell < WorkshopReport::kLambdaCells; ++cell) {
        const QByteArray payload = LatestPayload(recording, LambdaRequest(cell));
        if (payload.isEmpty())
            continue;
        // Only the first payload byte is kept. lambdaRead becomes true as soon as any single cell
        // was read.
        report.lambda[size_t(cell)] = quint8(payload.at(0));
        report.lambdaRead = true;
    }
}

// The engine records in time order: the values table, the current faults and the charts.
void ReadEngineRecords(const SessionRecording& recording, WorkshopReport& report) {
    const auto& quantities = EngineQuantities::All();
    // count 0 marks a quantity that no record carried; such quantities are dropped from the table
    // at the end.
    std::vector<WorkshopReport::EngineValue> values(quantities.size());
    for (size_t q = 0; q < quantities.size(); ++q)
        values[q] = {quantities[q].Caption(), quantities[q].Unit(), std::nullopt, 0, 0, 0};

    // The charts' quantities by name: revolutions, coolant, the oxygen sensor's voltage.
    const char* chartNames[] = {"rpm", "coolant_temp", "o2_voltage"};
    std::array<size_t, 3> chartQuantity{};
    // chartQuantity[c] becomes the index of the last quantity whose name matches.
    for (size_t c = 0; c < 3; ++c) {
        for (size_t q = 0; q < quantities.size(); ++q)
            if (qstrcmp(quantities[q].name, chartNames[c]) == 0)
                chartQuantity[c] = q;
        report.charts.push_back(
            {quantities[chartQuantity[c]].Caption(), quantities[chartQuantity[c]].Unit(), {}});
    }

    QByteArray last;
    qint64 i = Asked(recording, kEngineRequest) ? recording.ExchangeAt(kEngineRequest, 0) : -1;
    // Walks forward from the first exchange, so the chart samples come out in time order.
    for (; i >= 0; i = recording.LaterOfSameRequest(i)) {
        const RecordedExchange x = recording.Exchange(i);
        const QByteArray payload = Payload(x.exchange);
        // Skips payloads whose first byte is not 0x01, the local identifier the request asked for.
        if (payload.isEmpty() || quint8(payload.at(0)) != 0x01)
            continue;
        const EngineDataRecord record(payload);
        const double seconds = double(x.timeMs) / 1000.0;
        ++report.engineRecords;
        for (size_t q = 0; q < quantities.size(); ++q) {
            const EngineQuantity& quantity = quantities[q];
            // Quantities missing from this record's layout are skipped, because the layout can
            // differ between records (with or without the Euro-II bytes).
            if (!quantity.InLayout(record))
                continue;
            const std::optional<double> v = (record.*quantity.value)();
            if (!v)
                continue;
            WorkshopReport::EngineValue& e = values[q];
            // The first value seeds min and max. Example: values 850, 1200 and 900 give min 850,
            // max 1200 and count 3.
            e.min = e.count == 0 ? *v : std::min(e.min, *v);
            e.max = e.count == 0 ? *v : std::max(e.max, *v);
            ++e.count;
        }
        for (size_t c = 0; c < 3; ++c) {
            const EngineQuantity& quantity = quantities[chartQuantity[c]];
            if (!quantity.InLayout(record))
                continue;
            if (const std::optional<double> v = (record.*quantity.value)())
                report.charts[c].samples.push_back({seconds, *v});
        }
        // Remembers the latest usable record, which supplies the last values and the current
        // faults.
        last = payload;
    }
    // With no usable record the charts are removed entirely rather than left as empty series;
    // engine and current also stay empty.
    if (last.isEmpty()) {
        report.charts.clear();
        return;
    }
    const EngineDataRecord record(last);
    // Last values come only from the final record. A quantity seen earlier but absent from that
    // record's layout keeps last empty.
    for (size_t q = 0; q < quantities.size(); ++q) {
        if (values[q].count == 0)
            continue;
        if (quantities[q].InLayout(record))
            values[q].last = (record.*quantities[q].value)();
    }
    std::vector<size_t> order(quantities.size());
    for (size_t q = 0; q < order.size(); ++q)
        order[q] = q;
    // The sort is stable, so quantities on the same row keep the order All() gives them.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return quantities[a].row < quantities[b].row; });
    for (size_t q : order)
        if (values[q].count > 0)
            report.engine.push_back(values[q]);

    // Current faults are read only when the last record is long enough to reach
    // CurrentFaults::kLastOffset.
    report.currentRead = record.Has(CurrentFaults::kLastOffset);
    if (report.currentRead)
        report.current = CurrentFaults::Of(record);
    // Fallback only: a standard from the header, a segment or a connection event takes precedence.
    if (report.standard.isEmpty())
        report.standard =
            record.IsEuroII() ? QStringLiteral("Евро-II") : QStringLiteral("Россия-83");
}

// The header's and the events' account of the session: start, port, standard, alarms.
void ReadHeaderAndEvents(const SessionRecording& recording, WorkshopReport& report) {
    const RecordingHeader& header = recording.Header();
    report.started = header.AbsoluteStart();
    report.port = header.port;
    report.standard = header.standard;
    report.programVersion = header.programVersion;
    report.durationSeconds = double(recording.DurationMs()) / 1000.0;
    // Later segments override the standard. The port is taken from a segment only when nothing
    // earlier supplied one.
    for (const RecordingSegment& s : recording.Segments()) {
        if (!s.header.standard.isEmpty())
            report.standard = s.header.standard;
        if (report.port.isEmpty())
            report.port = s.header.port;
    }
    QHash<QString, size_t> raised; // an alarm's name to its row while it is raised
    const QString kName = QStringLiteral("name");
    for (const RecordedEvent& e : recording.Events()) {
        const QString& name = e.event.name;
        // Connection events override the standard and the port, but only with non-empty values.
        if (name == QLatin1String(RecordingFormat::Event::kConnected) ||
            name == QLatin1String(RecordingFormat::Event::kReconnected)) {
            const QString standard = e.event.Value(QStringLiteral("standard"));
            if (!standard.isEmpty())
                report.standard = standard;
            const QString port = e.event.Value(QStringLiteral("port"));
            if (!port.isEmpty())
                report.port = port;
        } else if (name == QLatin1String(RecordingFormat::Event::kAlarm)) {
            WorkshopReport::Alarm a;
            a.seconds = double(e.timeMs) / 1000.0;
            a.wallClock = recording.WallClockAt(e.timeMs);
            a.text = e.event.Value(QStringLiteral("text"));
            if (a.text.isEmpty())
                a.text = e.event.Value(kName);
            a.value = e.event.Value(QStringLiteral("value"));
            // Keyed by the alarm's name. A second raise of the same name re-points it to the newer
            // row, so the next clear closes the newest one.
            raised.insert(e.event.Value(kName), report.alarms.size());
            report.alarms.push_back(a);
        } else if (name == QLatin1String(RecordingFormat::Event::kAlarmCleared)) {
            // A clear with no open raise is ignored. Example: raised at 12.5 s and cleared at 20 s
            // gives clearedAfter 7.5.
            const auto it = raised.find(e.event.Value(kName));
            if (it != raised.end()) {
                WorkshopReport::Alarm& a = report.alarms[*it];
                a.clearedAfter = double(e.timeMs) / 1000.0 - a.seconds;
                raised.erase(it);
            }
        }
    }
}

} // namespace

namespace WorkshopReports {

QString CodeText(int code) {
    // Four hex digits, zero-padded and upper-cased. Example: 0x0ABC gives "P0ABC" and 0x1102 gives
    // "P1102".
    return QStringLiteral("P%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
}

WorkshopReport FromRecording(const SessionRecording& recording) {
    WorkshopReport report;
    // The order matters: ReadEngineRecords falls back to its own standard only after this step has
    // had its say.
    ReadHeaderAndEvents(recording, report);
    ReadIdentification(recording, report);
    ReadStoredCodes(recording, report);
    ReadLambdaTable(recording, report);
    ReadEngineRecords(recording, report);
    return report;
}

bool FromFile(const QString& path, WorkshopReport& report, QString& error) {
    SessionRecording recording;
    // On failure the report is left untouched and only error is set.
    if (!recording.Load(path)) {
        error = recording.ErrorText();
        return false;
    }
    report = FromRecording(recording);
    return true;
}

} // namespace WorkshopReports
