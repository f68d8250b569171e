#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QTimer;

// Shows in the status bar that a connection is being set up, how long it has tried, and
// offers to give it up.
class ConnectProgress : public QWidget {
    Q_OBJECT
public:
    explicit ConnectProgress(QWidget* parent = nullptr);

    void Start();
    void Stop();
    QString Text() const;

signals:
    void Cancelled();

private:
    void Update();

    QLabel* label_;
    QTimer* timer_;
    QElapsedTimer elapsed_;
};
