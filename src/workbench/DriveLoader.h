#pragma once

#include "workbench/Drive.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTime>

// Reads a session recording (docs/recording-format.md: exchange lines, "#event" lines, more
// recordings joined to the file) or an air-flow log (Windows-1251 blocks of samples) into a
// Drive, decoding every engine and ADC record as it goes and keeping nothing else of a line.
// A recording still being written is followed with Update(), which reads only what was added.
//
// A line that cannot be read is skipped and counted; a last line without its line end is not
// read until it has one. One warning names them all.
class DriveLoader {
public:
    // False with ErrorText() when the file cannot be read or is neither kind of file.
    bool Open(const QString& path);
    // The same on a file's bytes (no file to follow).
    bool OpenBytes(const QByteArray& bytes, const QString& name = QString());
    // Reads what was added to the file since; the number of new records, or -1 when it can no
    // longer be read (ErrorText() says why; what was read stays). A file that became shorter
    // was replaced: it is read again from its start.
    int Update();

    const Drive& GetDrive() const { return drive_; }
    QString ErrorText() const { return error_; }
    // "Пропущено строк: N, первая — строка M", or empty when every line was read.
    QString Warning() const;
    int SkippedLines() const { return skipped_ + (tailPending_ ? 1 : 0); }
    qint64 BytesRead() const { return consumed_; }

private:
    bool Start(const QByteArray& bytes);
    // Reads the complete lines of bytes[from..]; returns the offset after the last of them.
    qsizetype Feed(const QByteArray& bytes, qsizetype from);
    void FeedRecordingLine(const char* begin, const char* end, int number);
    void FeedAirLogLine(const char* begin, const char* end, int number);
    bool StartSegment(const char* begin, const char* end);
    void FinishSegment();
    bool ReadEvent(const char* begin, const char* end);
    void StartAirBlock(const QTime& start);
    void SpreadAirSamples();
    void BadLine(int number);
    // Sorts what arrived out of order and brings the envelopes up to date.
    void Settle(std::size_t engineFrom, std::size_t adcFrom);

    Drive drive_;
    QString path_;
    QString error_;
    qint64 consumed_ = 0;
    int lines_ = 0; // complete lines read
    int skipped_ = 0;
    int firstBad_ = 0;
    bool tailPending_ = false;

    // The segment being read: where its rows and events start, and whether they came in order.
    std::size_t segmentEngineRow_ = 0;
    std::size_t segmentAdcRow_ = 0;
    std::size_t segmentEvent_ = 0;
    bool outOfOrder_ = false;

    // The air-flow log's block being read.
    bool blockOpen_ = false;
    QTime blockStart_;
    QTime blockEnd_;
    std::size_t blockRow_ = 0;
    QDateTime fileModified_;
};
