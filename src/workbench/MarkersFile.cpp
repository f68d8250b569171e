#include "workbench/MarkersFile.h"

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
    std::vector<DriveMarker> markers;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return markers;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != kFirstLine)
        return markers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() < 2)
            continue;
        bool segmentOk = false;
        bool msOk = false;
        DriveMarker m;
        m.segment = parts[0].toInt(&segmentOk);
        m.ms = parts[1].toLongLong(&msOk);
        if (!segmentOk || !msOk || m.segment < 0 || m.ms < 0)
            continue;
        m.note = line.section(QLatin1Char(' '), 2);
        markers.push_back(m);
    }
    return markers;
}

bool Save(const QString& path, const std::vector<DriveMarker>& markers, QString* error) {
    QByteArray text(kFirstLine);
    text.append('\n');
    for (const DriveMarker& m : markers) {
        QString note = m.note;
        note.replace(QLatin1Char('\r'), QLatin1Char(' '));
        note.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.append(QByteArray::number(m.segment) + ' ' + QByteArray::number(m.ms) + ' ' +
                    note.trimmed().toUtf8() + '\n');
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + file.errorString();
    return false;
}

} // namespace MarkersFile
