#pragma once

#include "async/Resume.h"
#include "async/Task.h"
#include "link/diagnosis/PortFailure.h"
#include "link/protocol/RowsOnce.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <coroutine>
#include <optional>

class DiagnosticLink;
class IClock;
class LinkConnection;
class LinkRecording;
class LoggerLines;

// kelvo-logger's work on a link: opens the session, polls the engine record (and the ADC record
// when asked) back to back, each exchange taking the query interval, and tells how it goes.
// A first connection that fails (the ignition off when the computer boots) is tried again
// every few seconds until stopped; once a session has been up, the supervisor brings it back
// after a pulled adapter or an ignition cycle, and polling resumes by itself.
//
// Everything runs on the link's clock, so a clock that moves only when the link waits runs an
// hour of logging in moments (tests, the benchmark). The same lines go to LoggerLines: each
// change of state at once, a status line every statusEveryMs.
class EngineLogger {
public:
    struct Options {
        bool adc = false;
        int retryMs = 3000; // between failed first connections
        int statusEveryMs = 10000;
    };
    enum class State {
        Connecting,     // the first connection is under way
        SessionOpen,    // polling
        ControllerLost, // the port is open (or opens), the controller does not answer
        AdapterLost,    // the adapter is not there
        PortRefused,    // the adapter's port is there and does not open (busy, no permission)
        Stopping,
        Stopped,
    };

    // The recording, when given, is only read: how many exchanges it has written.
    EngineLogger(LinkConnection& connection, LoggerLines& lines, Options options,
                 const LinkRecording* recording = nullptr);
    // Stop must have finished first: a loop still running would be left suspended.
    ~EngineLogger();
    EngineLogger(const EngineLogger&) = delete;
    EngineLogger& operator=(const EngineLogger&) = delete;

    void Start();
    // Polling stops after the exchange under way, the session is closed
    // (StopDiagnosticSession, StopCommunication) and the port with it. Called once.
    Task<void> Stop();

    State GetState() const;
    static QString StateText(State state);
    // "сеанс открыт; записей двигателя: 1234; ..."
    QString StatusLine() const;

    // Positive answers to the engine record's and the ADC record's requests.
    qint64 EngineRecords() const { return engineRecords_; }
    qint64 AdcRecords() const { return adcRecords_; }
    // Polls that got no record: no answer, a broken or refused one.
    qint64 FailedPolls() const { return failedPolls_; }
    // First connections that failed in a row (0 once a session is up).
    int FailedConnections() const { return failedConnects_; }

private:
    Task<void> Run();
    Task<void> PollOnce();
    Task<void> ConnectOnce();
    // Waits on the link's clock, in steps short enough to notice a stop.
    Task<void> Pause(qint64 ms);
    bool NeedsConnecting() const;
    // Says a change of state as soon as it is seen, and the status line when it is due.
    void Look();
    DiagnosticLink& Link() const;
    IClock& Clock() const;

    struct LoopEnd {
        EngineLogger& self;
        bool await_ready() const noexcept { return self.loopDone_; }
        void await_suspend(std::coroutine_handle<> h) noexcept { self.loopEndWaiter_ = h; }
        void await_resume() const noexcept {}
    };

    LinkConnection& connection_;
    LoggerLines& lines_;
    Options options_;
    const LinkRecording* recording_;
    // While a first connection keeps failing, each of its rows is said once.
    RowsOnce rowsOnce_;
    QTimer lookTimer_; // the real clock's look while a connection or an exchange takes long
    std::optional<Task<void>> run_;
    bool loopDone_ = true;
    std::coroutine_handle<> loopEndWaiter_;
    bool stopping_ = false;
    bool stopped_ = false;
    qint64 engineRecords_ = 0;
    qint64 adcRecords_ = 0;
    qint64 failedPolls_ = 0;
    int failedConnects_ = 0;
    PortFailure::Kind lastPortFailure_ = PortFailure::Kind::None;
    QString lastFailureText_;
    State toldState_ = State::Stopped;
    qint64 nextStatusMs_ = 0;
    Lifetime lifetime_;
};
