/*
 * Reads and writes the marker file kept beside a recording: a fixed header line, then one line per
 * marker holding the segment number, the milliseconds from that segment's start, and free note
 * text. Parse rejects the whole file on a wrong header and drops single lines it cannot read. Text
 * writes the same form back, and Save writes through QSaveFile, so a failed write leaves the
 * previous file in place.
 */
#include "workbench/MarkersFile.h"

#include "common/FileReason.h"
#include "recording/RecordingLineReader.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {
constexpr char kFirstLine[] = "Kelvo markers 1";
}

namespace MarkersFile {

QString PathFor(const QString& recording) {
    return recording + QStringLiteral(".markers");
}

std::vector<DriveMarker> Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return Parse(file.readAll());
}

std::vector<DriveMarker> Parse(const QByteArray& text) {
    std::vector<DriveMarker> markers;
    const QList<QByteArray> lines = text.split('\n');
    // A missing or different header gives no markers at all rather than a partial read.
    if (lines.isEmpty() || lines.first().trimmed() != kFirstLine)
        return markers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // trimmed also strips the '\r' that CRLF line endings leave after the split on '\n'.
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 2)
            continue;
        // Digits only, and a time no recording's line could pass: a marker's moment on the
        // timeline is a sum that must stay far from overflowing.
        const QByteArray segment = parts[0].toLatin1();
        const QByteArray ms = parts[1].toLatin1();
        qint64 segmentNumber = 0;
        DriveMarker m;
        // At most six digits keeps the segment number within int, so the cast below cannot
        // overflow.
        if (segment.size() > 6 ||
            !RecordingLineReader::ParseTime(segment.constBegin(), segment.constEnd(),
                                            segmentNumber) ||
            !RecordingLineReader::ParseTime(ms.constBegin(), ms.constEnd(), m.ms))
            continue;
        m.segment = int(segmentNumber);
        // The note is everything after the second space, inner spaces included; a line with only
        // two fields gives an empty note.
        m.note = line.section(QLatin1Char(' '), 2);
        markers.push_back(m);
    }
    return markers;
}

QByteArray Text(const std::vector<DriveMarker>& markers) {
    QByteArray text(kFirstLine);
    text.append('\n');
    for (const DriveMarker& m : markers) {
        QString note = m.note;
        // A line break inside a note would split its line into a broken marker, so breaks become
        // spaces and the note is stored trimmed.
        note.replace(QLatin1Char('\r'), QLatin1Char(' '));
        note.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.append(QByteArray::number(m.segment) + ' ' + QByteArray::number(m.ms) + ' ' +
                    note.trimmed().toUtf8() + '\n');
    }
    return text;
}

bool Save(const QString& path, const std::vector<DriveMarker>& markers, QString* error) {
    const QByteArray text = Text(markers);
    QSaveFile file(path);
    // A short write counts as failure; commit replaces the target only after the open and the
    // whole write succeed.
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + FileReason::ForWriting(path);
    return false;
}

} // namespace MarkersFile
