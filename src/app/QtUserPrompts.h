#pragma once

#include "common/UserPrompts.h"

class QWidget;

// The real message boxes and file dialogs.
class QtUserPrompts : public IUserPrompts {
public:
    void SetParent(QWidget* parent) { parent_ = parent; }

    void Message(const QString& text) override;
    void Error(const QString& text) override;
    void Information(const QString& text) override;
    void Warning(const QString& text) override;
    bool Confirm(const QString& text) override;
    QString OpenFileName(const QString& filter, const QString& current) override;
    QString SaveFileName(const QString& filter, const QString& suggested) override;

private:
    QWidget* parent_ = nullptr;
};
