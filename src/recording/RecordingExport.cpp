#include "recording/RecordingExport.h"

#include "common/CsvField.h"

#include "logs/SpreadsheetExport.h"
#include "pages/AdcQuantities.h"
#include "pages/EngineQuantities.h"
#include "pages/EngineRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <xlsxwriter.h>

namespace RecordingExport {

const QString kTimeIso = QStringLiteral("time_iso");
const QString kSeconds = QStringLiteral("Время, с");
const QString kLayout = QStringLiteral("Нормы");
const QString kEvent = QStringLiteral("Событие");
const QStringList kExchangeCaptions = {QStringLiteral("time_iso"), QStringLiteral("ms"),
                                       QStringLiteral("request_hex"), QStringLiteral("outcome"),
                                       QStringLiteral("answer_hex")};

namespace {

using Outcome = ExchangeRecord::Outcome;

// How many exchanges go by between two words to the progress.
constexpr qint64 kProgressEvery = 4096;
// A sheet of a workbook holds this many rows, the captions' included.
constexpr qint64 kXlsxRows = 1048576;
// CSV text is written out in pieces of about this size.
constexpr qsizetype kCsvChunk = 1 << 20;

// A value as the pages show it, to 15 significant digits: the scaled byte 128 of the supply
// voltage is 0.7175 on the page and must not become 0.7174999999999999 in a cell.
Cell Shown(std::optional<double> v) {
    if (!v)
        return {};
    return QByteArray::number(*v, 'g', 15).toDouble();
}

QString Caption(const QString& caption, const QString& unit) {
    return unit.isEmpty() ? caption : caption + QStringLiteral(", ") + unit;
}

QString LayoutText(EngineDataRecord::Layout layout) {
    return layout == EngineDataRecord::Layout::EuroII ? QStringLiteral("Евро-II")
                                                      : QStringLiteral("Россия-83");
}

// The engine page's quantities in the page's row order, whatever order it fills them in.
std::vector<EngineQuantity> EngineColumns() {
    std::vector<EngineQuantity> quantities(EngineQuantities::All().begin(),
                                           EngineQuantities::All().end());
    std::stable_sort(
        quantities.begin(), quantities.end(),
        [](const EngineQuantity& a, const EngineQuantity& b) { return a.row < b.row; });
    return quantities;
}

QString OutcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::Answer:
        return QStringLiteral("answer");
    case Outcome::NoAnswer:
        return QStringLiteral("no-answer");
    case Outcome::NoEcho:
        return QStringLiteral("no-echo");
    case Outcome::Cut:
        return QStringLiteral("cut");
    case Outcome::BadChecksum:
        return QStringLiteral("bad-checksum");
    }
    return QString();
}

// An event as its line has it, without the time: "adapter-lost; reason ...".
QString EventText(const EventFields& event) {
    QByteArray line = RecordingFormat::EventLine(0, event);
    line.chop(1); // the LF
    const QByteArray prefix = QByteArray(RecordingFormat::kEventMark) + " 0 ";
    return QString::fromUtf8(line.mid(prefix.size()));
}

// The positive answer to 21 <identifier>: the record's payload, identifier first.
bool IsRecord(const QByteArray& request, quint8 identifier) {
    return request.size() == 2 && quint8(request.at(0)) == 0x21 &&
           quint8(request.at(1)) == identifier;
}
bool RecordPayload(const ExchangeRecord& x, QByteArray& payload) {
    if (x.outcome != Outcome::Answer || x.answer.size() < 2 || quint8(x.answer.at(0)) != 0x61)
        return false;
    payload = x.answer.mid(1);
    return true;
}

Result Failed(const QString& error) {
    Result r;
    r.error = error;
    return r;
}

Result Cancelled() {
    Result r;
    r.cancelled = true;
    r.error = QStringLiteral("Экспорт отменён");
    return r;
}

// A part of the whole work's progress: the k-th of n tables.
SessionRecording::Progress Part(const SessionRecording::Progress& whole, int k, int n) {
    if (!whole)
        return {};
    return [whole, k, n](double fraction) { return whole((k + fraction) / n); };
}

} // namespace

QString SheetName(Kind kind) {
    switch (kind) {
    case Kind::Engine:
        return QStringLiteral("Двигатель");
    case Kind::Adc:
        return QStringLiteral("АЦП");
    case Kind::Exchanges:
        return QStringLiteral("Обмен");
    }
    return QString();
}

QStringList Captions(Kind kind) {
    if (kind == Kind::Exchanges)
        return kExchangeCaptions;
    QStringList captions{kTimeIso, kSeconds, kLayout, kEvent};
    if (kind == Kind::Engine) {
        for (const EngineQuantity& q : EngineColumns())
            captions << Caption(q.Caption(), q.Unit());
    } else {
        for (const AdcQuantity& q : AdcQuantities::Channels())
            captions << Caption(q.Caption(), q.Unit());
        for (const AdcPortBit& p : AdcQuantities::Ports())
            captions << p.Caption();
    }
    return captions;
}

bool Rows(const SessionRecording& recording, Kind kind, const std::function<void(const Row&)>& row,
          const SessionRecording::Progress& progress) {
    const std::vector<EngineQuantity> engine = EngineColumns();
    const int width = int(Captions(kind).size());
    const RecordingSegment* segment = nullptr;
    QString layout;

    // The first columns of a decoded row; the layout is the segment's until a record or an
    // event says otherwise.
    auto enter = [&](qint64 timeMs) {
        const RecordingSegment* s = recording.SegmentAt(timeMs);
        if (s != segment) {
            segment = s;
            layout = s ? s->header.standard : QString();
        }
        return s;
    };
    auto start = [&](qint64 timeMs) {
        const RecordingSegment* s = enter(timeMs);
        Row r;
        r.reserve(size_t(width));
        const QString iso = s ? RecordingFormat::IsoTime(s->WallClock(timeMs)) : QString();
        r.push_back(iso.isEmpty() ? Cell() : Cell(iso));
        r.push_back(Shown(timeMs / 1000.0));
        return r;
    };
    auto eventRow = [&](const RecordedEvent& e) {
        Row r = start(e.timeMs);
        const QString standard = e.event.Value(QStringLiteral("standard"));
        if (!standard.isEmpty())
            layout = standard;
        r.push_back(layout.isEmpty() ? Cell() : Cell(layout));
        r.push_back(EventText(e.event));
        r.resize(size_t(width));
        row(r);
    };

    const std::vector<RecordedEvent>& events = recording.Events();
    size_t nextEvent = 0;
    const qint64 count = recording.ExchangeCount();
    for (qint64 i = 0; i <= count; ++i) {
        // Events at the same moment as an exchange come before it.
        const qint64 t = i < count ? recording.TimeMs(i) : std::numeric_limits<qint64>::max();
        for (; nextEvent < events.size() && events[nextEvent].timeMs <= t; ++nextEvent)
            if (kind != Kind::Exchanges)
                eventRow(events[nextEvent]);
        if (i == count)
            break;
        if (progress && i % kProgressEvery == 0 && !progress(double(i) / double(count)))
            return false;

        const QByteArray& request = recording.Request(i);
        if (kind == Kind::Exchanges) {
            const RecordedExchange x = recording.Exchange(i);
            const RecordingSegment* s = recording.SegmentAt(x.timeMs);
            const QString iso = s ? RecordingFormat::IsoTime(s->WallClock(x.timeMs)) : QString();
            const bool hasAnswer = !x.exchange.answer.isEmpty();
            row({iso.isEmpty() ? Cell() : Cell(iso), double(x.timeMs),
                 QString::fromLatin1(x.exchange.request.toHex().toUpper()),
                 OutcomeText(x.exchange.outcome),
                 hasAnswer ? Cell(QString::fromLatin1(x.exchange.answer.toHex().toUpper()))
                           : Cell()});
            continue;
        }
        // Only 21 01 and 21 03 are decoded: the others are passed over without being read.
        const bool engineRecord = IsRecord(request, 0x01);
        if (!engineRecord && !IsRecord(request, 0x03))
            continue;
        const RecordedExchange x = recording.Exchange(i);
        QByteArray payload;
        if (!RecordPayload(x.exchange, payload))
            continue;
        if (engineRecord) {
            const EngineDataRecord record(payload);
            const QString recordLayout = LayoutText(record.GetLayout());
            if (kind != Kind::Engine) {
                // The record's layout, not its segment's, goes on the ADC rows after it.
                enter(x.timeMs);
                layout = recordLayout;
                continue;
            }
            Row r = start(x.timeMs);
            layout = recordLayout;
            r.push_back(layout);
            r.push_back(Cell());
            for (const EngineQuantity& q : engine)
                r.push_back(Shown((record.*q.value)()));
            row(r);
        } else if (kind == Kind::Adc) {
            const AdcDataRecord record(payload);
            Row r = start(x.timeMs);
            r.push_back(layout.isEmpty() ? Cell() : Cell(layout));
            r.push_back(Cell());
            for (const AdcQuantity& q : AdcQuantities::Channels())
                r.push_back(Shown((record.*q.value)()));
            for (const AdcPortBit& p : AdcQuantities::Ports()) {
                const std::optional<bool> set = record.BitIfPresent(p.offset, p.bit);
                r.push_back(set ? Cell(*set ? 1.0 : 0.0) : Cell());
            }
            row(r);
        }
    }
    if (progress)
        progress(1.0);
    return true;
}

Sheet MakeSheet(const SessionRecording& recording, Kind kind) {
    Sheet sheet;
    sheet.name = SheetName(kind);
    sheet.captions = Captions(kind);
    Rows(recording, kind, [&sheet](const Row& r) { sheet.rows.push_back(r); });
    return sheet;
}

Sheet EngineSheet(const SessionRecording& recording) {
    return MakeSheet(recording, Kind::Engine);
}

Sheet AdcSheet(const SessionRecording& recording) {
    return MakeSheet(recording, Kind::Adc);
}

namespace {

lxw_error WriteSheet(lxw_workbook* book, const SessionRecording& recording, Kind kind,
                     const SessionRecording::Progress& progress, bool& cancelled) {
    lxw_worksheet* ws = workbook_add_worksheet(book, SheetName(kind).toUtf8().constData());
    if (!ws)
        return LXW_ERROR_MEMORY_MALLOC_FAILED;
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    worksheet_freeze_panes(ws, 1, 0);
    const QStringList captions = Captions(kind);
    worksheet_set_column(ws, 0, 0, 26, nullptr);
    worksheet_set_column(ws, 1, lxw_col_t(captions.size()), 14, nullptr);
    for (int c = 0; c < captions.size(); ++c) {
        const lxw_error e =
            worksheet_write_string(ws, 0, lxw_col_t(c), captions[c].toUtf8().constData(), bold);
        if (e != LXW_NO_ERROR)
            return e;
    }
    lxw_error error = LXW_NO_ERROR;
    qint64 r = 0;
    const bool done = Rows(
        recording, kind,
        [&](const Row& row) {
            if (error != LXW_NO_ERROR)
                return;
            if (++r >= kXlsxRows) {
                error = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
                return;
            }
            for (size_t c = 0; c < row.size() && error == LXW_NO_ERROR; ++c) {
                if (const double* number = std::get_if<double>(&row[c]))
                    error =
                        worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), *number, nullptr);
                else if (const QString* text = std::get_if<QString>(&row[c]))
                    error = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c),
                                                   text->toUtf8().constData(), nullptr);
            }
        },
        progress);
    cancelled = !done;
    return error;
}

} // namespace

Result WriteXlsx(const SessionRecording& recording, const QString& path,
                 const SessionRecording::Progress& progress) {
    ReplacingFile file(path);
    return WriteXlsx(recording, file, progress);
}

Result WriteXlsx(const SessionRecording& recording, ReplacingFile& file,
                 const SessionRecording::Progress& progress) {
    const QString path = file.Target();
    const QString shown = QDir::toNativeSeparators(path);
    QString why;
    if (file.TemporaryPath().isEmpty() && !file.Create(&why))
        return Failed(QStringLiteral("Не удалось записать книгу ") + why);
    // Rows are written in order and go straight to a temporary file instead of staying in
    // memory: a long recording has millions of cells.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book =
        workbook_new_opt(WorkbookFileName(file.TemporaryPath()).constData(), &options);
    if (!book)
        return Failed(QStringLiteral("Не удалось создать книгу ") + shown);
    bool cancelled = false;
    lxw_error error = WriteSheet(book, recording, Kind::Engine, Part(progress, 0, 2), cancelled);
    if (error == LXW_NO_ERROR && !cancelled)
        error = WriteSheet(book, recording, Kind::Adc, Part(progress, 1, 2), cancelled);
    if (cancelled) {
        // Given up: freed without writing the book out, which would take as long as the rest.
        lxw_workbook_free(book);
        file.Discard();
        return Cancelled();
    }
    // Closing writes the file and frees the workbook, so it runs even after a failed sheet.
    const lxw_error closed = workbook_close(book);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) {
        file.Discard();
        return Failed(QStringLiteral("Запись слишком длинна для книги Excel (на листе не больше "
                                     "1 048 575 строк): выберите экспорт в CSV"));
    }
    if (error != LXW_NO_ERROR) {
        file.Discard();
        return Failed(QStringLiteral("Не удалось записать книгу ") + shown + QStringLiteral(": ") +
                      QString::fromUtf8(lxw_strerror(error)));
    }
    // Given up while the book was being written out: the old file stays.
    if ((progress && !progress(1.0)) || file.Discarded()) {
        file.Discard();
        return Cancelled();
    }
    if (!file.Commit(&why)) {
        if (file.Discarded())
            return Cancelled();
        return Failed(QStringLiteral("Не удалось записать книгу ") + shown + QStringLiteral(": ") +
                      why);
    }
    Result r;
    r.ok = true;
    r.files << path;
    return r;
}

QStringList CsvFiles(const QString& path) {
    QString stem = path;
    if (stem.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        stem.chop(4);
    return {stem + QStringLiteral("-engine.csv"), stem + QStringLiteral("-adc.csv"),
            stem + QStringLiteral("-exchanges.csv")};
}

Result WriteCsv(const SessionRecording& recording, const QString& path,
                const SessionRecording::Progress& progress) {
    const QStringList targets = CsvFiles(path);
    const Kind kinds[] = {Kind::Engine, Kind::Adc, Kind::Exchanges};
    auto failed = [](const QString& file, const QString& why) {
        return Failed(QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(file) +
                      QStringLiteral(": ") + why);
    };
    // What would keep a finished file from taking its name is found before anything is
    // written.
    for (const QString& target : targets) {
        const QFileInfo info(target);
        if (info.exists() && !info.isFile())
            return failed(target, QStringLiteral("под этим именем не файл"));
    }
    // Each complete beside its target before any target is touched.
    std::vector<std::unique_ptr<QTemporaryFile>> parts;
    for (int k = 0; k < 3; ++k) {
        const QFileInfo target(targets[k]);
        auto part = std::make_unique<QTemporaryFile>(target.absolutePath() + QStringLiteral("/.") +
                                                     target.fileName() + QStringLiteral(".XXXXXX"));
        if (!part->open())
            return failed(targets[k], part->errorString());
        QByteArray text = CsvLine(Captions(kinds[k]));
        bool writeFailed = false;
        const bool done = Rows(
            recording, kinds[k],
            [&](const Row& row) {
                text += CsvLine(row);
                if (text.size() >= kCsvChunk && !writeFailed) {
                    writeFailed = part->write(text) != text.size();
                    text.clear();
                }
            },
            Part(progress, k, 3));
        if (!done)
            return Cancelled();
        if (writeFailed || part->write(text) != text.size() || !part->flush())
            return failed(targets[k], part->errorString());
        parts.push_back(std::move(part));
    }
    Result r;
    for (int k = 0; k < 3; ++k) {
        QTemporaryFile& part = *parts[size_t(k)];
        part.close();
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(part.fileName()).toStdString(),
                                QFile::encodeName(targets[k]).toStdString(), error);
        if (error)
            return failed(targets[k], QString::fromLocal8Bit(error.message().c_str()));
        part.setAutoRemove(false);
        r.files << targets[k];
    }
    r.ok = true;
    return r;
}

QByteArray CsvLine(const QStringList& captions) {
    QByteArray line;
    for (int c = 0; c < captions.size(); ++c) {
        if (c > 0)
            line.append(',');
        line.append(CsvField::Quoted(captions[c]));
    }
    line.append('\n');
    return line;
}

QByteArray CsvLine(const Row& row) {
    QByteArray line;
    for (size_t c = 0; c < row.size(); ++c) {
        if (c > 0)
            line.append(',');
        if (const double* number = std::get_if<double>(&row[c]))
            line.append(QByteArray::number(*number, 'g', 15));
        else if (const QString* text = std::get_if<QString>(&row[c]))
            line.append(CsvField::Quoted(*text));
    }
    line.append('\n');
    return line;
}

QByteArray CsvText(const Sheet& sheet) {
    QByteArray text = CsvLine(sheet.captions);
    for (const Row& row : sheet.rows)
        text += CsvLine(row);
    return text;
}

} // namespace RecordingExport
