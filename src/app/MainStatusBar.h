#pragma once

#include "pagebase/PageContext.h"

#include <QObject>
#include <QTime>

class QLabel;
class QStatusBar;
struct LinkState;

// The main window's status bar: the connection, "LOG:" and "FILE:" (which the log pages
// write), "Online:" (the session's time) and "Нормы:" (the emission standard). Others add their
// own fields after "FILE:".
class MainStatusBar : public QObject, public IStatusFields {
    Q_OBJECT
public:
    MainStatusBar(QStatusBar* bar, QObject* parent);

    void SetLogStatus(const QString& text) override;
    void SetFileField(const QString& text) override;

    // The field naming what the link is on.
    QLabel* ConnectionField() const { return static1_; }
    // The session's time since it started (midnight passed counts on) and its standard.
    void ShowSession(const LinkState& state, const QTime& now);
    void ShowDisconnected();

private:
    QLabel* static1_ = nullptr;
    QLabel* logStatus_ = nullptr;
    QLabel* static2_ = nullptr;
    QLabel* static6_ = nullptr;
    QLabel* static8_ = nullptr;
};
