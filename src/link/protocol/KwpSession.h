#pragma once

#include "async/Task.h"

#include <QString>
#include <functional>
#include <optional>

class KwpTransport;

// The KWP2000 session services, the connection procedure, disconnect and the adapter check.
class KwpSession {
public:
    static constexpr int kConnectRetryMs = 10000;

    explicit KwpSession(KwpTransport& link);

    // Where the layout comes from when something knows it better than the probe's answer (a
    // replay knows it from its recording): true for "Россия-83", nothing to let the probe say.
    void SetLayoutSource(std::function<std::optional<bool>()> source) {
        layoutSource_ = std::move(source);
    }

    // The text of the dialog's speed list, which picks the speed byte of the session start.
    void SetSpeedTextSource(std::function<QString()> speedText) {
        speedText_ = std::move(speedText);
    }

    // ISO 14230-2 timing of the wake-up: the line idle, held low, then high.
    static constexpr int kWakeUpIdleMs = 300;
    static constexpr int kWakeUpLowMs = 25;
    static constexpr int kWakeUpHighMs = 25;

    // Each of these runs exchanges: its caller holds the link's turn.
    Task<bool> StartCommunication();
    // The same, first waking the controller with the ISO 14230-2 pattern: a controller that
    // has just been switched on may answer only after it.
    Task<bool> StartCommunicationAfterWakeUp();
    Task<bool> StartDiagnosticSession();
    Task<bool> TesterPresent();
    Task<void> StopDiagnosticSession();
    Task<void> StopCommunication();

    static quint8 SpeedByte(const QString& speedText);

    // Opens the port when it is closed; when it cannot be opened, one session-log row gives
    // the system's reason and the result is false.
    bool OpenPort();
    // An adapter that frames requests itself is made ready on the port just opened; true at
    // once for the plain K-line adapter.
    Task<bool> PrepareAdapter();
    // One try of the session start: StartCommunication (after the wake-up when asked),
    // then StartDiagnosticSession; on success the connection time is noted and a TesterPresent
    // follows.
    Task<bool> StartSessionOnce(bool wakeUp = false);
    // Whether the last StartCommunication went unanswered: nothing came back from the
    // controller. Tries after such a one alternate with the wake-up.
    bool StartCommunicationUnanswered() const { return unanswered_; }
    // Tells the two engine-record layouts apart by the length of a 0x21 0x01 answer.
    Task<void> ProbeRecordLayout();

    // Opens the port if needed (applySettings first puts the settings' port and speed on it),
    // retries the session start for 10 s, then probes the engine record's layout. aroundProbe
    // is called with false before the probe and true after it. False when no session came up;
    // the port is closed again then. A port that cannot be opened fails at once: retrying
    // the session on it could only fail the same way for 10 s. Given up (CancelConnect) at any
    // point, a session that came up meanwhile is stopped before the port is closed.
    Task<bool> Connect(std::function<void()> applySettings, std::function<void(bool)> aroundProbe);
    // The user gave up on the connection under way (or the program is closing): it stops
    // after the exchange in progress, closes the port and reports no success.
    void CancelConnect();
    bool Connecting() const { return connecting_; }
    bool ConnectCancelled() const { return cancelled_; }
    Task<void> Disconnect();
    // Sends 0xFF on a closed port and reads one byte back. Returns 1 when an adapter
    // answered, 0 when none did (the port's failure says why when it did not open), -1 when
    // the port was already open (nothing done).
    Task<int> AdapterCheck();

private:
    KwpTransport& link_;
    // StopDiagnosticSession, then StopCommunication.
    Task<void> StopServices();
    // The wake-up pattern itself: idle, low, high.
    Task<void> WakeUp();

    std::function<QString()> speedText_;
    std::function<std::optional<bool>()> layoutSource_;
    bool connecting_ = false;
    bool cancelled_ = false;
    bool unanswered_ = false;
};
