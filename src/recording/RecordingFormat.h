#pragma once

#include "link/protocol/ExchangeObserver.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// What the first line of a session recording (or of a segment of one) says about it.
struct RecordingHeader {
    int format = 0;         // the file format's version; 0 until read or written
    QString programVersion; // of the program that recorded
    QString port;           // the port the exchanges went through
    QString standard;       // "Евро-II" or "Россия-83"; empty when not known yet
    QDateTime started;      // local date and time of the recording's start, to the second
    QDateTime startedAt;    // the start to the millisecond with its UTC offset; invalid if absent

    // The start as a reader takes it: startedAt when present, else started as local time
    // (its offset unknown), else an invalid time.
    QDateTime AbsoluteStart() const { return startedAt.isValid() ? startedAt : started; }
    bool StartOffsetKnown() const {
        return AbsoluteStart().isValid() && AbsoluteStart().timeSpec() != Qt::LocalTime;
    }

    bool operator==(const RecordingHeader& o) const {
        return format == o.format && programVersion == o.programVersion && port == o.port &&
               standard == o.standard && started == o.started && startedAt == o.startedAt &&
               (!startedAt.isValid() || startedAt.offsetFromUtc() == o.startedAt.offsetFromUtc());
    }
};

// An event line: its name and its fields, each a key and a value, in the order written.
struct EventFields {
    QString name;
    QList<QPair<QString, QString>> fields;

    // The value of key, or an empty string without it.
    QString Value(const QString& key) const;
    bool operator==(const EventFields& o) const { return name == o.name && fields == o.fields; }
};

// The text of a session recording: UTF-8, one line per exchange or event, each line ended by
// LF. docs/recording-format.md describes it with an example.
namespace RecordingFormat {

constexpr int kVersion = 1;
// The first line starts with this, followed by the format version.
constexpr char kMagic[] = "Kelvo session recording ";
constexpr char kStartedFormat[] = "yyyy-MM-dd HH:mm:ss";
// Event lines start with this, followed by a blank.
constexpr char kEventMark[] = "#event";
// Longest request and answer a line may carry: a frame's length byte cannot say more.
constexpr int kMaxBytes = 255;

// The event names the program writes.
namespace Event {
constexpr char kConnected[] = "connected";
constexpr char kDisconnected[] = "disconnected";
constexpr char kAdapterLost[] = "adapter-lost";
constexpr char kControllerLost[] = "controller-lost";
constexpr char kReconnected[] = "reconnected";
constexpr char kRecordingPaused[] = "recording-paused";
constexpr char kRecordingResumed[] = "recording-resumed";
// A threshold of the dashboard's alarm table was crossed, and cleared again.
constexpr char kAlarm[] = "alarm";
constexpr char kAlarmCleared[] = "alarm-cleared";
} // namespace Event

// The version of this program, as a header names it.
QString ProgramVersion();

// "2026-12-13T10:15:02.345+03:00": ISO 8601 to the millisecond with the time's own UTC
// offset ("+00:00" for UTC too); a time without an offset (local, offset unknown) has none.
QString IsoTime(const QDateTime& time);
// Now, with this machine's UTC offset of the moment.
QDateTime NowWithOffset();

// "Kelvo session recording 1; version ...; port ...; standard ...; started ...; startedAt
// ...\n". Fields with empty values are left out; ';' and line breaks in a value become ',' and
// ' '.
QByteArray HeaderLine(const RecordingHeader& header);

// The header line read back: false, with the reason in `error`, for a line that is no
// recording's header or one in a format newer than this program reads. Fields other than the
// format may be missing; unknown ones are passed over.
bool ParseHeaderLine(const QByteArray& line, RecordingHeader& header, QString& error);
// "Файл не является записью сеанса Kelvo".
QString NotARecording();

// "1502 21 01 > 61 01 AB\n", "1800 21 01 ! no-answer\n", "1900 21 01 ! cut 61 01\n".
QByteArray ExchangeLine(qint64 timeMs, const ExchangeRecord& exchange);

// "#event 15020 adapter-lost; reason Адаптер на порту /dev/ttyUSB0 пропал.\n". Values follow
// the header's rule; empty ones are left out.
QByteArray EventLine(qint64 timeMs, const EventFields& event);

// A link event as an event line's name and fields. The session log's phrase marks ('|') in a
// reason become plain text.
EventFields FieldsOf(const LinkEvent& event);

} // namespace RecordingFormat
