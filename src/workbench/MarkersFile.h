#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

// A user's marker on a drive: a moment of one of its segments, with a note.
struct DriveMarker {
    int segment = 0;
    qint64 ms = 0; // from the segment's start
    QString note;

    bool operator==(const DriveMarker& o) const {
        return segment == o.segment && ms == o.ms && note == o.note;
    }
};

// The markers of a recording, kept beside it in "<recording>.markers": UTF-8, a first line
// "Kelvo markers 1", then one marker a line, "<segment> <ms> <note>". A marker names its
// segment and its time from that segment's start, so it stays put while the recording grows.
namespace MarkersFile {

QString PathFor(const QString& recording);
// The markers of the file; none when it is missing. A line that cannot be read is skipped, and
// so is one whose time no recording's line could carry.
std::vector<DriveMarker> Load(const QString& path);
// The same on the file's text.
std::vector<DriveMarker> Parse(const QByteArray& text);
// The file's text for these markers.
QByteArray Text(const std::vector<DriveMarker>& markers);
// Replaces the file once the new one is complete; false with `error` when it cannot be written.
bool Save(const QString& path, const std::vector<DriveMarker>& markers, QString* error = nullptr);

} // namespace MarkersFile
