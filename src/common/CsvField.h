#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Fields of RFC 4180 CSV in UTF-8: quoted when they hold a comma, a quote or a line end;
// lines end in CRLF, as the RFC has them.
namespace CsvField {

QByteArray Quoted(const QString& text);
QByteArray Line(const QStringList& fields);
// The shortest text that reads back as the very same double.
QString Number(double value);

} // namespace CsvField
