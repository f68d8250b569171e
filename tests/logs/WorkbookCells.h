#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

// The cells of an .xlsx workbook's sheet (1 = the first) by address ("A1" -> text), read back
// through unzip and the workbook's own XML. Text cells give their text; any other cell is
// marked with its type ("<>90" is the number 90). Blank cells are absent.
inline QByteArray WorkbookPart(const QString& path, const QString& part) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, part});
    unzip.waitForFinished(10000);
    return unzip.readAllStandardOutput();
}

inline QMap<QString, QString> WorkbookCells(const QString& path, int sheetNumber = 1) {
    QStringList shared;
    QXmlStreamReader strings(WorkbookPart(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        strings.readNext();
        if (strings.isStartElement() && strings.name() == QLatin1String("si"))
            shared << QString();
        else if (strings.isStartElement() && strings.name() == QLatin1String("t") &&
                 !shared.isEmpty())
            shared.last() += strings.readElementText();
    }
    QMap<QString, QString> cells;
    QXmlStreamReader sheet(
        WorkbookPart(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheetNumber)));
    QString address, type;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (sheet.isStartElement() && sheet.name() == QLatin1String("c")) {
            address = sheet.attributes().value(QLatin1String("r")).toString();
            type = sheet.attributes().value(QLatin1String("t")).toString();
        } else if (sheet.isStartElement() && sheet.name() == QLatin1String("v")) {
            const QString v = sheet.readElementText();
            // Anything but a shared string would be a number or formula: keep it marked.
            cells[address] = type == QLatin1String("s") ? shared.value(v.toInt())
                                                        : QStringLiteral("<%1>%2").arg(type, v);
        } else if (sheet.isStartElement() && sheet.name() == QLatin1String("t")) {
            cells[address] += sheet.readElementText(); // an inline string
        }
    }
    return cells;
}

// "A", "B", ... "Z", "AA", ...: the column name of a 0-based column.
inline QString ColumnName(int column) {
    QString name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar('A' + (n - 1) % 26));
    return name;
}
