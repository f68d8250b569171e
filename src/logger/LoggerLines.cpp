#include "logger/LoggerLines.h"

#include "common/Clock.h"

#include <QStringList>

void LoggerLines::LogEvent(const QString& source, const QString& message, int kind) {
    QString word;
    if (kind == ekError)
        word = QStringLiteral("ошибка");
    else if (kind == ekWarning)
        word = QStringLiteral("предупреждение");
    else
        return; // as the session log's window shows none of the others
    // The session log's parts are separated by '|'; a line of the journal must stay one line.
    QStringList parts;
    for (const QString& part : QString(message)
                                   .replace(QLatin1Char('\n'), QLatin1Char(' '))
                                   .split(QLatin1Char('|'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    Note(word + QLatin1Char(' ') + source + QStringLiteral(": ") +
         parts.join(QStringLiteral("; ")));
}

void LoggerLines::Note(const QString& text) {
    out_(clock_.TimeOfDay().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') +
         QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}
