#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;
class QTimer;

// SIGTERM and SIGINT as an ordinary event of the event loop. The handler does the one thing
// that is safe inside it: it writes the signal's number into a pipe, and a notifier on the
// pipe's other end tells the program, which then ends as it chooses. Where there is no such
// pipe (not Unix), the handler sets a flag that a timer looks at.
//
// One set of handlers for the process: a second object installs nothing.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Gives the signals back to their default action.
    ~TerminationSignals() override;

    // False with *error when the pipe or a handler could not be set up.
    bool Install(QString* error);

signals:
    void Received(int signal);

private:
    void Drain();

    bool installed_ = false;
#ifdef Q_OS_UNIX
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
#else
    std::unique_ptr<QTimer> poll_;
#endif
};
