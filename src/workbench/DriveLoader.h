#pragma once

#include "recording/RecordingLineReader.h"
#include "workbench/Drive.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <functional>

class QFile;

// Reads a session recording (docs/recording-format.md: exchange lines, "#event" lines, more
// recordings joined to the file; its lines read by RecordingLineReader, as the replay reads
// them) or an air-flow log (Windows-1251 blocks of samples) into a Drive, decoding every
// engine and ADC record as it goes and keeping nothing else of a line. The file is read a
// block at a time, never whole. A recording still being written is followed with Update(),
// which reads only what was added.
//
// A line that cannot be read is skipped and counted; a last line without its line end is not
// read until it has one. One warning names them all, and every joined recording refused.
class DriveLoader {
public:
    // How far a reading is, 0 to 1; returning false gives it up. Called on the reading's thread.
    using Progress = std::function<bool(double fraction)>;

    // False with ErrorText() when the file cannot be read, is neither kind of file, or the
    // reading was given up (Cancelled()).
    bool Open(const QString& path, const Progress& progress = {});
    // The same on a file's bytes (no file to follow).
    bool OpenBytes(const QByteArray& bytes, const QString& name = QString());
    // Reads what was added to the file since; the number of new records, or -1 when it can no
    // longer be read (ErrorText() says why; what was read stays). A file that became shorter
    // was replaced: it is read again from its start.
    int Update();

    const Drive& GetDrive() const { return drive_; }
    QString ErrorText() const { return error_; }
    bool Cancelled() const { return cancelled_; }
    // "Пропущено строк: N, первая — строка M", then one line per joined recording refused;
    // empty when every line was read.
    QString Warning() const;
    int SkippedLines() const;
    qint64 BytesRead() const { return consumed_; }

private:
    void Reset();
    void Cancel();
    bool Reserve(QFile& file, const Progress& progress);
    bool ReadFrom(QFile& file, const Progress& progress);
    // Reads the complete lines of [begin, end) (at the file's end also a first line without its
    // line end); returns how much it read. Sets error_ when the first line refuses the file.
    qsizetype Feed(const char* begin, const char* end, bool atEnd);
    bool FirstLine(const char* begin, const char* end);
    void FeedRecordingLine(const char* begin, const char* lf);
    void FeedAirLogLine(const char* begin, const char* end, int number);
    void AddExchange();
    void AddEvent();
    void StartSegment();
    void FinishSegment();
    int BadLines() const;
    void StartAirBlock(const QTime& start);
    void SpreadAirSamples();
    void BadLine(int number);
    // Sorts what arrived out of order and brings the envelopes up to date.
    void Settle(std::size_t engineFrom, std::size_t adcFrom);

    Drive drive_;
    RecordingLineReader reader_;
    QString path_;
    QString error_;
    bool cancelled_ = false;
    qint64 consumed_ = 0;
    int lines_ = 0;   // complete lines read
    int skipped_ = 0; // bad lines of an air-flow log (a recording's reader counts its own)
    int firstBad_ = 0;
    bool tailPending_ = false;
    bool longLine_ = false; // in a line too long to be one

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
