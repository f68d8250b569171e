/*
 * Removes unquoted 't' (the time-zone letter) from the locale's long time format and trims the
 * space left, so "HH:mm:ss t" becomes "HH:mm:ss".
 */
#include "common/TimeText.h"

#include <QLocale>

QString LongTimeText(const QTime& t) {
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::LongFormat);
    QString cleaned;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        cleaned.append(c);
    }
    return locale.toString(t, cleaned.trimmed());
}
