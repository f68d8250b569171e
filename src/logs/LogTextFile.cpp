#include "logs/LogTextFile.h"

#include "common/Cp1251.h"
#include "link/protocol/EventLog.h"
#include "logs/DiskSync.h"

#include <QDir>

LogTextFile::LogTextFile(IEventLog& log, QString source, Durability durability)
    : log_(log), source_(std::move(source)), durability_(durability) {}

LogTextFile::~LogTextFile() {
    if (file_.isOpen())
        Close();
}

bool LogTextFile::Open(const QString& path) {
    if (file_.isOpen())
        Close();
    failed_ = false;
    file_.setFileName(path);
    if (file_.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    failed_ = true;
    log_.LogEvent(source_,
                  QStringLiteral("Не удалось открыть файл ") + QDir::toNativeSeparators(path) +
                      QLatin1Char('|') + file_.errorString() + QLatin1Char('|'),
                  ekWarning);
    return false;
}

void LogTextFile::WriteLine(const QString& text) {
    if (!file_.isOpen())
        return;
    // One write per line: a line is on its way whole or not at all.
    const QByteArray bytes = Cp1251::Encode(text) + QByteArrayLiteral("\r\n");
    bool ok = file_.write(bytes) == bytes.size();
    if (ok && durability_ == Durability::PerLine)
        ok = SyncToDisk(file_);
    if (!ok)
        ReportWriteFailure();
}

bool LogTextFile::Close() {
    if (!file_.isOpen())
        return !failed_;
    if (!file_.flush())
        ReportWriteFailure();
    file_.close();
    if (file_.error() != QFileDevice::NoError)
        ReportWriteFailure();
    return !failed_;
}

// The first failure is reported; the ones after it would only repeat it line by line.
void LogTextFile::ReportWriteFailure() {
    if (failed_)
        return;
    failed_ = true;
    log_.LogEvent(source_,
                  QStringLiteral("Ошибка записи в файл ") +
                      QDir::toNativeSeparators(file_.fileName()) + QLatin1Char('|') +
                      file_.errorString() + QLatin1Char('|'),
                  ekWarning);
}
