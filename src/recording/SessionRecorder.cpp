#include "recording/SessionRecorder.h"

#include "common/Clock.h"
#include "logs/DiskSync.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>

SessionRecorder::SessionRecorder(IClock& clock, Durability durability)
    : clock_(clock), durability_(durability) {}

SessionRecorder::~SessionRecorder() {
    Close();
}

QString SessionRecorder::DefaultPath(const QDateTime& started) {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return documents + QStringLiteral("/Kelvo/session-") +
           started.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".txt");
}

bool SessionRecorder::Open(const QString& path, const RecordingHeader& header) {
    Close();
    error_.clear();
    written_ = 0;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        Fail(QStringLiteral("Не удалось создать папку ") + QDir::toNativeSeparators(dir));
        return false;
    }
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Fail(QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(path) +
             QStringLiteral(": ") + file_.errorString());
        return false;
    }
    startUs_ = clock_.NowUs();
    RecordingHeader h = header;
    h.format = RecordingFormat::kVersion;
    if (!WriteSynced(RecordingFormat::HeaderLine(h))) {
        file_.close();
        return false;
    }
    return true;
}

void SessionRecorder::ExchangeDone(const ExchangeRecord& exchange) {
    if (!file_.isOpen() || Failed())
        return;
    // Dated by its request; one under way when the recording started counts from the start.
    const qint64 at = exchange.sentUs >= 0 ? exchange.sentUs : clock_.NowUs();
    const qint64 ms = std::max<qint64>(at - startUs_, 0) / 1000;
    if (WriteSynced(RecordingFormat::ExchangeLine(ms, exchange)))
        ++written_;
}

bool SessionRecorder::Close() {
    if (file_.isOpen()) {
        file_.close();
        if (file_.error() != QFileDevice::NoError && !Failed())
            Fail(QStringLiteral("Ошибка записи в файл ") +
                 QDir::toNativeSeparators(file_.fileName()) + QStringLiteral(": ") +
                 file_.errorString());
    }
    return !Failed();
}

// One write per line, so a line reaches the file whole or not at all. The file is unbuffered:
// a failed sync can only be the system's, and errno says why. A short write (the disk or the
// file size limit reached) is no error yet; writing the rest brings out the system's reason.
bool SessionRecorder::WriteSynced(const QByteArray& bytes) {
    QString why;
    for (qint64 done = 0; done < bytes.size() && why.isEmpty();) {
        const qint64 n = file_.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            why = file_.errorString();
        else
            done += n;
    }
    if (why.isEmpty() && durability_ == Durability::Synced && !SyncToDisk(file_))
        why = qt_error_string(errno);
    if (why.isEmpty())
        return true;
    Fail(QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(file_.fileName()) +
         QStringLiteral(": ") + why);
    return false;
}

void SessionRecorder::Fail(const QString& what) {
    if (Failed())
        return;
    error_ = what;
    if (onFailure_)
        onFailure_(error_);
}
