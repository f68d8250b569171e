#include "logger/RecordPath.h"

#include <QFileInfo>

namespace {

// What each letter after % stands for, as QDateTime writes it.
QString FieldFormat(QChar letter) {
    switch (letter.unicode()) {
    case 'Y':
        return QStringLiteral("yyyy");
    case 'm':
        return QStringLiteral("MM");
    case 'd':
        return QStringLiteral("dd");
    case 'H':
        return QStringLiteral("HH");
    case 'M':
        return QStringLiteral("mm");
    case 'S':
        return QStringLiteral("ss");
    default:
        return {};
    }
}

} // namespace

QString RecordPath::Check(const QString& pattern) {
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) != QLatin1Char('%'))
            continue;
        if (i + 1 == pattern.size())
            return QStringLiteral("знак % в конце имени файла записи: после него ожидается "
                                  "одна из букв Y, m, d, H, M, S или ещё один %");
        const QChar next = pattern.at(++i);
        if (next != QLatin1Char('%') && FieldFormat(next).isEmpty())
            return QStringLiteral("в имени файла записи неизвестное поле %%1: допустимы %Y, %m, "
                                  "%d, %H, %M, %S и %%")
                .arg(next);
    }
    return {};
}

bool RecordPath::HasDate(const QString& pattern) {
    for (qsizetype i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern.at(i) != QLatin1Char('%'))
            continue;
        if (!FieldFormat(pattern.at(i + 1)).isEmpty())
            return true;
        ++i; // %% stands for itself
    }
    return false;
}

QString RecordPath::Expand(const QString& pattern, const QDateTime& at) {
    if (!Check(pattern).isEmpty())
        return pattern;
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        const QChar next = pattern.at(++i);
        out += next == QLatin1Char('%') ? QString(next) : at.toString(FieldFormat(next));
    }
    return out;
}

QString RecordPath::Choose(const QString& pattern, const QDateTime& at,
                           const std::function<bool(const QString&)>& exists) {
    const QString path = Expand(pattern, at);
    if (!HasDate(pattern) || !exists(path))
        return path;
    // The number goes before the extension of the file's own name, never into a folder's.
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString folder = path.left(path.size() - name.size());
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = folder + stem + QLatin1Char('-') + QString::number(n) + extension;
        if (!exists(candidate))
            return candidate;
    }
}
