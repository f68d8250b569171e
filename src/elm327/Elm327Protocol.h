#pragma once

#include "elm327/ElmCodec.h"
#include "link/protocol/AdapterProtocol.h"

#include <QList>
#include <QString>
#include <QStringList>

class KwpTransport;

// An ELM327 (USB, Bluetooth or Wi-Fi) in front of the controller. The dongle does the K-line
// framing, checksums and timing itself; Kelvo sends it each request as a line of hex and reads
// the answer up to its prompt '>'.
//
// Each start resets and names the dongle (AT WS, or AT Z where a clone lacks it) and sets it up
// for this controller: ISO 14230-4 with fast init (protocol 5), header 81 10 F1, headers shown
// so every answer's length and checksum are checked here as over the plain adapter. The
// session keeps the line alive with its own TesterPresent, so the dongle's wake-up messages
// are switched off (see Settings). The dongle is started again by itself whenever the port has
// been opened anew since (the test page's "Open Port").
class Elm327Protocol : public AdapterProtocol {
public:
    // A command of the set-up. A required one must be taken ("OK") or the start fails; an
    // optional one a dongle refuses (clones lack some) is done without.
    struct Setting {
        QString command;
        bool required;
    };

    static constexpr int kResetTimeoutMs = 3000;   // AT Z takes about a second on a real one
    static constexpr int kCommandTimeoutMs = 1000; // an AT command, over Bluetooth or Wi-Fi
    // An answer waits the controller's time-out (the query interval) and a fast init on top.
    static constexpr int kAnswerSlackMs = 1000;
    // After an answer without its prompt the dongle is interrupted; its prompt is waited for
    // this long, and then the line must be quiet this long before the next command.
    static constexpr int kStopWaitMs = 1000;
    static constexpr int kQuietMs = 50;
    static constexpr int kDrainBoundMs = 1000;
    static constexpr int kMaxAnswer = 4096;

    explicit Elm327Protocol(KwpTransport& link);

    Task<Reply> Exchange(QByteArray request) override;
    Task<bool> Start() override;
    Task<bool> Check() override;
    Task<void> WakeUp() override;
    QString CheckDetail() const override { return checkDetail_; }

    // The set-up after the reset, in order, for a query interval of `intervalMs`.
    static QList<Setting> Settings(double intervalMs);

    // The dongle's name for itself at its last start ("ELM327 v1.5", "OBDII v1.5"); "ELM327"
    // before.
    QString Name() const;
    // The name an answer to a reset or ATI gives: the ELM327 version line, or else the line
    // the dongle printed.
    static QString NameIn(const ElmAnswer& answer);
    // The optional commands the dongle refused at its last start.
    QStringList Refused() const { return refused_; }
    // The dongle takes the number of answers expected after a request (so it need not wait
    // out its time-out after the answer).
    bool AnswerCount() const { return answerCount_; }

private:
    // The dongle's answer to one command line, read up to its prompt; what it sent unasked
    // before is thrown away first unless that has just been done. For a request to the
    // controller, a "response pending" extends the wait up to P2*. Without a prompt in time
    // the dongle is interrupted and brought back in step before anything else is sent.
    Task<ElmAnswer> Command(QString line, int timeoutMs, bool discardFirst = true,
                            QByteArray request = {});
    bool Send(const QString& line);
    // Interrupts the dongle, waits (bounded) for its prompt and for the line to go quiet;
    // what came up to the prompt.
    Task<QByteArray> Resync();
    // Takes what the dongle sent unasked so it is not read as the next answer.
    Task<void> DiscardStray(bool report);
    void ReportStray(const QByteArray& stray);
    // The dongle has said it started afresh (its name unasked, "LV RESET" after a voltage dip):
    // it has forgotten its set-up, which the next exchange makes again.
    void NoticeRestart(const QString& text);
    Task<bool> Reset();
    // A row in the session log, unless the line has gone (whoever watches it reports that).
    void Report(const QString& message, int kind);
    // The same, once for a run of the same failure: a controller that stays silent is one
    // event, not a row per poll.
    void ReportOnce(const QString& problem);
    bool Ready() const;

    KwpTransport& link_;
    QString name_;
    QStringList refused_;
    bool answerCount_ = true;
    bool started_ = false;
    quint64 startedOn_ = 0; // the port's open the dongle was set up on
    QString lastProblem_;
    QString checkDetail_;
};
