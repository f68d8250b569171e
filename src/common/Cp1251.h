#pragma once

#include <QByteArray>
#include <QString>

// Windows-1251, the code page of every text the controller sends and every file we write.
namespace Cp1251 {
QString Decode(const QByteArray& bytes);
QByteArray Encode(const QString& text);
QChar Char(quint8 byte);
} // namespace Cp1251
