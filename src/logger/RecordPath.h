#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// The recording's file name as given on the command line, which may hold the start's local
// date and time: %Y (year), %m (month), %d (day), %H, %M, %S (hours, minutes, seconds) and %%
// (a per cent sign). A logger started at every boot writes each drive into a file of its own.
class RecordPath {
public:
    // Empty when the pattern reads; otherwise what is wrong with it.
    static QString Check(const QString& pattern);
    static bool HasDate(const QString& pattern);
    // The pattern with the time put in (a pattern that does not read is left as it is).
    static QString Expand(const QString& pattern, const QDateTime& at);
    // The file to record into: a name with a date is never an existing file's ("-2", "-3"
    // before the extension when it is taken: a clock that went back, two starts in one
    // second); a plain name is used as it is, and its file replaced.
    static QString Choose(const QString& pattern, const QDateTime& at,
                          const std::function<bool(const QString&)>& exists);
};
