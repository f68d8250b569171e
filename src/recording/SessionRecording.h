#pragma once

#include "link/ExchangeObserver.h"
#include "recording/RecordingFormat.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct RecordedExchange {
    qint64 timeMs = 0; // since the recording started
    ExchangeRecord exchange;
};

// A session recording read back. A file without a valid first line is refused; a bad line
// after it is skipped and counted, and one warning names the first of them. Exchanges are in
// time order whatever order the lines were in.
class SessionRecording {
public:
    // Reads the file. False with ErrorText() when it cannot be read or is not a recording.
    bool Load(const QString& path);
    // The same on a file's bytes.
    bool Parse(const QByteArray& text);

    QString ErrorText() const { return error_; }
    // "Пропущено строк: N, первая — строка M", or empty when every line was read.
    QString Warning() const;
    int SkippedLines() const { return skipped_; }
    int FirstBadLine() const { return firstBadLine_; } // 1-based; 0 when none

    const RecordingHeader& Header() const { return header_; }
    const std::vector<RecordedExchange>& Exchanges() const { return exchanges_; }
    // The time of the last exchange; 0 without any.
    qint64 DurationMs() const { return exchanges_.empty() ? 0 : exchanges_.back().timeMs; }

private:
    void Clear();
    void BadLine(int number);

    RecordingHeader header_;
    std::vector<RecordedExchange> exchanges_;
    QString error_;
    int skipped_ = 0;
    int firstBadLine_ = 0;
};
