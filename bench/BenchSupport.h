#pragma once

#include "common/UserPrompts.h"
#include "pagebase/PageContext.h"

#include <QByteArray>

// Message boxes nobody reads and status fields nobody sees, for the benchmarks.
class NoPrompts : public IUserPrompts {
public:
    void Message(const QString&) override {}
    void Error(const QString&) override {}
    void Information(const QString&) override {}
    void Warning(const QString&) override {}
    bool Confirm(const QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&) override { return {}; }
};

class NoStatus : public IStatusFields {
public:
    void SetLogStatus(const QString&) override {}
    void SetFileField(const QString&) override {}
};

// The number after `name` on the command line, or `fallback`.
inline int ArgValue(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toInt();
    return fallback;
}
