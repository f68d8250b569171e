#pragma once

#include "common/PageContext.h"
#include "common/UserPrompts.h"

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
