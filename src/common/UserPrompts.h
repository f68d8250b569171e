#pragma once

#include <QString>
#include <QStringList>

// Message boxes and file dialogs, behind one interface so tests answer them without a person.
class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;
    // Modal boxes with one OK button: a plain one without an icon, and the three kinds.
    virtual void Message(const QString& text) = 0;
    virtual void Error(const QString& text) = 0;
    virtual void Information(const QString& text) = 0;
    virtual void Warning(const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool Confirm(const QString& text) = 0;
    // A file-open dialog; the chosen path, or an empty string when cancelled.
    virtual QString OpenFileName(const QString& filter, const QString& current) = 0;
    // A file-save dialog offering `suggested`; the chosen path, or an empty string when
    // cancelled. Replacing an existing file is confirmed in the dialog.
    virtual QString SaveFileName(const QString& filter, const QString& suggested) = 0;
};
