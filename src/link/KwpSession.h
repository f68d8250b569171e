#pragma once

#include <QString>
#include <functional>

class KwpTransport;

// The KWP2000 session services, the connection procedure, disconnect and the adapter check.
class KwpSession {
public:
    static constexpr int kConnectRetryMs = 10000;

    explicit KwpSession(KwpTransport& link);

    // The text of the dialog's speed list, which picks the speed byte of the session start.
    void SetSpeedTextSource(std::function<QString()> speedText) {
        speedText_ = std::move(speedText);
    }

    bool StartCommunication();
    bool StartDiagnosticSession();
    bool TesterPresent();
    void StopDiagnosticSession();
    void StopCommunication();

    static quint8 SpeedByte(const QString& speedText);

    // Opens the port when it is closed; when it cannot be opened, one session-log row gives
    // the system's reason and the result is false.
    bool OpenPort();
    // One try of the session start: StartCommunication, then StartDiagnosticSession; on
    // success the connection time is noted and a TesterPresent follows.
    bool StartSessionOnce();
    // Tells the two engine-record layouts apart by the length of a 0x21 0x01 answer.
    void ProbeRecordLayout();

    // Opens the port if needed (applyDialog first sets its port and speed), retries the
    // session start for 10 s, then probes the engine record's layout. pauseMainTimer is
    // called with false before the probe and true after it. False when no session came up;
    // the port is closed again then. A port that cannot be opened fails at once: retrying
    // the session on it could only fail the same way for 10 s.
    bool Connect(const std::function<void()>& applyDialog,
                 const std::function<void(bool)>& pauseMainTimer);
    void Disconnect();
    // Sends 0xFF on a closed port and reads one byte back. Returns 1 when an adapter
    // answered, 0 when none did (the port's failure says why when it did not open), -1 when
    // the port was already open (nothing done).
    int AdapterCheck();

private:
    KwpTransport& link_;
    std::function<QString()> speedText_;
};
