#include "recording/RecordingExport.h"

#include "logs/SpreadsheetExport.h"
#include "pages/AdcQuantities.h"
#include "pages/EngineQuantities.h"
#include "recording/SessionRecording.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <xlsxwriter.h>

namespace RecordingExport {

namespace {

const QString kTimeCaption = QStringLiteral("Время, с");

// A value as the pages show it, to 15 significant digits: the scaled byte 128 of the supply
// voltage is 0.7175 on the page and must not become 0.7174999999999999 in a cell.
std::optional<double> Shown(std::optional<double> v) {
    if (!v)
        return v;
    return QByteArray::number(*v, 'g', 15).toDouble();
}

QString Caption(const QString& caption, const QString& unit) {
    return unit.isEmpty() ? caption : caption + QStringLiteral(", ") + unit;
}

// The payloads of the positive answers to one request, with their times.
template <class Row>
void EachRecord(const SessionRecording& recording, quint8 identifier, Row row) {
    for (const RecordedExchange& e : recording.Exchanges()) {
        const ExchangeRecord& x = e.exchange;
        if (x.outcome != ExchangeRecord::Outcome::Answer || x.request.size() != 2 ||
            quint8(x.request.at(0)) != 0x21 || quint8(x.request.at(1)) != identifier ||
            x.answer.size() < 2 || quint8(x.answer.at(0)) != 0x61)
            continue;
        row(e.timeMs / 1000.0, x.answer.mid(1));
    }
}

lxw_error WriteSheet(lxw_workbook* book, const Sheet& sheet) {
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet.name.toUtf8().constData());
    if (!ws)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    worksheet_freeze_panes(ws, 1, 0);
    worksheet_set_column(ws, 0, lxw_col_t(sheet.captions.size()), 14, nullptr);
    for (int c = 0; c < sheet.captions.size(); ++c) {
        const lxw_error e = worksheet_write_string(ws, 0, lxw_col_t(c),
                                                   sheet.captions[c].toUtf8().constData(), bold);
        if (e != LXW_NO_ERROR)
            return e;
    }
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
        const std::vector<std::optional<double>>& row = sheet.rows[r];
        for (size_t c = 0; c < row.size(); ++c) {
            if (!row[c])
                continue;
            const lxw_error e =
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), *row[c], nullptr);
            if (e != LXW_NO_ERROR)
                return e;
        }
    }
    return LXW_NO_ERROR;
}

QByteArray CsvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

Result Failed(const QString& error) {
    Result r;
    r.error = error;
    return r;
}

} // namespace

Sheet EngineSheet(const SessionRecording& recording) {
    // Columns in the page's row order, whatever order the page fills its rows in.
    std::vector<EngineQuantity> quantities(EngineQuantities::All().begin(),
                                           EngineQuantities::All().end());
    std::stable_sort(
        quantities.begin(), quantities.end(),
        [](const EngineQuantity& a, const EngineQuantity& b) { return a.row < b.row; });
    Sheet sheet;
    sheet.name = QStringLiteral("Двигатель");
    sheet.captions << kTimeCaption;
    for (const EngineQuantity& q : quantities)
        sheet.captions << Caption(q.Caption(), q.Unit());
    EachRecord(recording, 0x01, [&](double seconds, const QByteArray& payload) {
        const EngineDataRecord record(payload);
        std::vector<std::optional<double>> row{Shown(seconds)};
        for (const EngineQuantity& q : quantities)
            row.push_back(Shown((record.*q.value)()));
        sheet.rows.push_back(std::move(row));
    });
    return sheet;
}

Sheet AdcSheet(const SessionRecording& recording) {
    Sheet sheet;
    sheet.name = QStringLiteral("АЦП");
    sheet.captions << kTimeCaption;
    for (const AdcQuantity& q : AdcQuantities::Channels())
        sheet.captions << Caption(q.Caption(), q.Unit());
    for (const AdcPortBit& p : AdcQuantities::Ports())
        sheet.captions << p.Caption();
    EachRecord(recording, 0x03, [&](double seconds, const QByteArray& payload) {
        const AdcDataRecord record(payload);
        std::vector<std::optional<double>> row{Shown(seconds)};
        for (const AdcQuantity& q : AdcQuantities::Channels())
            row.push_back(Shown((record.*q.value)()));
        for (const AdcPortBit& p : AdcQuantities::Ports()) {
            const std::optional<bool> set = record.BitIfPresent(p.offset, p.bit);
            row.push_back(set ? std::optional<double>(*set ? 1 : 0) : std::nullopt);
        }
        sheet.rows.push_back(std::move(row));
    });
    return sheet;
}

Result WriteXlsx(const SessionRecording& recording, const QString& path) {
    // Rows are written in order and go straight to a temporary file instead of staying in
    // memory: a long recording has millions of cells.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(WorkbookFileName(path).constData(), &options);
    if (!book)
        return Failed(QStringLiteral("Не удалось создать книгу ") + QDir::toNativeSeparators(path));
    lxw_error error = WriteSheet(book, EngineSheet(recording));
    if (error == LXW_NO_ERROR)
        error = WriteSheet(book, AdcSheet(recording));
    // Closing writes the file and frees the workbook, so it runs even after a failed sheet.
    const lxw_error closed = workbook_close(book);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        QFile::remove(path);
        return Failed(QStringLiteral("Не удалось записать книгу ") +
                      QDir::toNativeSeparators(path) + QStringLiteral(": ") +
                      QString::fromUtf8(lxw_strerror(error)));
    }
    Result r;
    r.ok = true;
    r.files << path;
    return r;
}

Result WriteCsv(const SessionRecording& recording, const QString& path) {
    QString stem = path;
    if (stem.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        stem.chop(4);
    const struct {
        QString path;
        Sheet sheet;
    } files[] = {{stem + QStringLiteral("-engine.csv"), EngineSheet(recording)},
                 {stem + QStringLiteral("-adc.csv"), AdcSheet(recording)}};
    Result r;
    for (const auto& f : files) {
        // A file is replaced only once it is complete.
        QSaveFile out(f.path);
        if (!out.open(QIODevice::WriteOnly) || out.write(CsvText(f.sheet)) < 0 || !out.commit())
            return Failed(QStringLiteral("Не удалось записать файл ") +
                          QDir::toNativeSeparators(f.path) + QStringLiteral(": ") +
                          out.errorString());
        r.files << f.path;
    }
    r.ok = true;
    return r;
}

QByteArray CsvText(const Sheet& sheet) {
    QByteArray text;
    for (int c = 0; c < sheet.captions.size(); ++c) {
        if (c > 0)
            text.append(',');
        text.append(CsvField(sheet.captions[c]));
    }
    text.append('\n');
    for (const std::vector<std::optional<double>>& row : sheet.rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                text.append(',');
            if (row[c])
                text.append(QByteArray::number(*row[c], 'g', 15));
        }
        text.append('\n');
    }
    return text;
}

} // namespace RecordingExport
