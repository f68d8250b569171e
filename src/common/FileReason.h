#pragma once

#include <QString>

// Why a file could not be read or written, in Russian, worked out from the file system itself
// (the system's own texts are English): "файл не найден", "нет прав на запись в папку …".
namespace FileReason {

// For a file that could not be opened or read.
QString ForReading(const QString& path);
// For a file that could not be written (or created) at path.
QString ForWriting(const QString& path);

} // namespace FileReason
