#pragma once

#include "link/ExchangeObserver.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What the first line of a session recording says about it.
struct RecordingHeader {
    int format = 0;         // the file format's version; 0 until read or written
    QString programVersion; // of the program that recorded
    QString port;           // the port the exchanges went through
    QString standard;       // "Евро-II" or "Россия-83"; empty when not known yet
    QDateTime started;      // local date and time of the recording's start

    bool operator==(const RecordingHeader& o) const {
        return format == o.format && programVersion == o.programVersion && port == o.port &&
               standard == o.standard && started == o.started;
    }
};

// The text of a session recording: UTF-8, one line per exchange, each line ended by LF.
// docs/recording-format.md describes it with an example.
namespace RecordingFormat {

constexpr int kVersion = 1;
// The first line starts with this, followed by the format version.
constexpr char kMagic[] = "Kelvo session recording ";
constexpr char kStartedFormat[] = "yyyy-MM-dd HH:mm:ss";
// Longest request and answer a line may carry: a frame's length byte cannot say more.
constexpr int kMaxBytes = 255;

// The version of this program, as a header names it.
QString ProgramVersion();

// "Kelvo session recording 1; version ...; port ...; standard ...; started ...\n". Fields
// with empty values are left out; ';' and line breaks in a value become ',' and ' '.
QByteArray HeaderLine(const RecordingHeader& header);

// "1502 21 01 > 61 01 AB\n", "1800 21 01 ! no-answer\n", "1900 21 01 ! cut 61 01\n".
QByteArray ExchangeLine(qint64 timeMs, const ExchangeRecord& exchange);

} // namespace RecordingFormat
