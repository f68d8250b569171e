/*
 * Builds CSV text: Quoted leaves a field as it is unless it holds a comma, quote, CR or LF; Line
 * joins fields by commas.
 */
#include "common/CsvField.h"

#include <QLocale>

namespace CsvField {

QByteArray Quoted(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') &&
        !bytes.contains('\r'))
        return bytes;
    // Inner quotes are doubled before wrapping, so a"b becomes "a""b".
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray Line(const QStringList& fields) {
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += Quoted(fields[i]);
    }
    return line + "\r\n";
}

QString Number(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace CsvField
