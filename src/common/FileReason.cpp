/*
 * Explains a failed open by testing file-system conditions in turn and returning the first that
 * applies. Each test names a concrete cause, and the last line falls back to a plain disk error
 * when none fits.
 */
#include "common/FileReason.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace FileReason {

QString ForReading(const QString& path) {
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("файл не найден");
    if (file.isDir())
        return QStringLiteral("это папка, а не файл");
    if (!file.isReadable())
        return QStringLiteral("нет прав на чтение файла");
    return QStringLiteral("ошибка чтения с диска");
}

QString ForWriting(const QString& path) {
    const QFileInfo file(path);
    // The folder is checked before the file itself, because a missing or non-folder parent
    // explains a failed create even when nothing is wrong with the file's own name.
    const QFileInfo folder(file.absolutePath());
    if (!folder.exists())
        return QStringLiteral("нет папки ") + QDir::toNativeSeparators(folder.absoluteFilePath());
    if (!folder.isDir())
        return QDir::toNativeSeparators(folder.absoluteFilePath()) + QStringLiteral(" — не папка");
    if (file.isDir())
        return QStringLiteral("это папка, а не файл");
    // The storage is consulted only when isValid, so an unresolved volume skips the read-only and
    // free-space tests rather than failing them.
    const QStorageInfo storage(folder.absoluteFilePath());
    if (storage.isValid() && storage.isReadOnly())
        return QStringLiteral("диск открыт только для чтения");
    if (file.exists() && !file.isWritable())
        return QStringLiteral("нет прав на запись в файл");
    if (!folder.isWritable())
        return QStringLiteral("нет прав на запись в папку ") +
               QDir::toNativeSeparators(folder.absoluteFilePath());
    // Less than 1 MiB free counts as a full disk.
    if (storage.isValid() && storage.bytesAvailable() < 1024 * 1024)
        return QStringLiteral("на диске нет места");
    return QStringLiteral("ошибка записи на диск");
}

} // namespace FileReason
