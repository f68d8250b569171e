#pragma once

#include "link/lines/PortBackend.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/AdapterProtocol.h"
#include "link/protocol/ConnectionSettings.h"
#include "link/protocol/EventLogGate.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/TrafficHistory.h"

#include <QStringList>
#include <functional>
#include <memory>

class IClock;

// The link to the controller as one object, with no widget: the port and its line, the
// transport, the session services, the link flags, the ways to the session log and the adapter
// that frames requests itself when one is plugged in. The window, the headless logger and the
// tests each make one and reach the link through it.
//
// The connection's settings are a value kept here: the interval and the session start's speed
// byte follow it at once; its port, speed and adapter go onto the port when the port is closed
// (ApplySettings, or the connection procedure before it opens the port).
class DiagnosticLink : private ITrafficHistory {
public:
    // The adapter that frames requests itself (an ELM327), made for this link's transport.
    using AdapterFactory = std::function<std::unique_ptr<AdapterProtocol>(KwpTransport&)>;
    // Whether the line behind a port name is talked to through that adapter: the lines the
    // program makes itself speak one kind whatever the settings say.
    using LineKind = std::function<bool(const QString& portName, bool elm327Chosen)>;

    DiagnosticLink(IClock& clock, PortBackendFactory lines, AdapterFactory adapter = {},
                   LineKind lineKind = {});
    ~DiagnosticLink() override;
    DiagnosticLink(const DiagnosticLink&) = delete;
    DiagnosticLink& operator=(const DiagnosticLink&) = delete;

    TCommPortDriver& Port() { return port_; }
    const TCommPortDriver& Port() const { return port_; }
    KwpTransport& Transport() { return transport_; }
    KwpSession& Session() { return session_; }
    LinkState& State() { return state_; }
    const LinkState& State() const { return state_; }
    IClock& Clock() { return clock_; }

    // Where the session log's rows go (none until the log exists).
    void SetSessionLog(IEventLog* log) { logGate_.SetTarget(log); }
    // The program's rows about the link (pages, the supervisor): never held back.
    EventLogGate& SessionLog() { return logGate_; }
    // The link's own rows (transport, session services): a reconnection try holds back these,
    // and only these, while it runs.
    EventLogGate& LinkRows() { return linkRows_; }
    // Where the transport's transmit, receive and error lines go (none by default).
    void SetTrafficHistory(ITrafficHistory* history) { history_ = history; }

    const ConnectionSettings& Settings() const { return settings_; }
    // Kept for the next connection; the port is not touched.
    void SetSettings(const ConnectionSettings& settings) { settings_ = settings; }
    // Kept, and put onto the port at once when it is closed.
    void ApplySettings(const ConnectionSettings& settings);
    // The kept settings' port, the line speed and the adapter onto the port; nothing while the
    // port is open.
    void ApplyToPort();

    // The lines behind port names; a replay puts its own among them.
    PortBackendFactory Lines() const { return lines_; }
    void SetLines(PortBackendFactory lines);
    // Lines the program makes itself, offered beside COM1..COM4 (the demo controller, a
    // replayed recording).
    const QStringList& OfferedPorts() const { return offered_; }
    void SetOfferedPorts(const QStringList& names) { offered_ = names; }

    // The adapter in use: the ELM327's when the port's line speaks it, otherwise none.
    AdapterProtocol* Adapter() const { return transport_.Adapter(); }

private:
    void AddTransmit(const QString& line) override;
    void AddReceive(const QString& line) override;
    void AddError(const QString& line) override;

    IClock& clock_;
    PortBackendFactory lines_;
    LineKind lineKind_;
    LinkState state_;
    TCommPortDriver port_;
    EventLogGate logGate_;
    EventLogGate linkRows_;
    ITrafficHistory* history_ = nullptr;
    KwpTransport transport_;
    KwpSession session_;
    std::unique_ptr<AdapterProtocol> elm_;
    ConnectionSettings settings_;
    QStringList offered_;
};
