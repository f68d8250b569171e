/*
 * Builds the link's parts and moves the kept settings onto a closed port, choosing there whether
 * the transport talks through the adapter; the three traffic methods forward lines to the history
 * when one is set.
 */
#include "link/protocol/DiagnosticLink.h"

// Members start in declaration order, so lines_ copies the factory before port_ takes it, and the
// transport and session are built after the port, state and link rows they are given.
DiagnosticLink::DiagnosticLink(IClock& clock, PortBackendFactory lines, AdapterFactory adapter,
                               LineKind lineKind)
    : clock_(clock), lines_(lines), lineKind_(std::move(lineKind)), port_(std::move(lines)),
      transport_(port_, clock_, state_, linkRows_, *this), session_(transport_) {
    // The link's rows pass through the session log's gate, so they reach whatever log
    // SetSessionLog sets later.
    linkRows_.SetTarget(&logGate_);
    if (adapter)
        elm_ = adapter(transport_);
    // Both sources read settings_ at each call, so SetSettings changes the interval and speed byte
    // without touching the port.
    transport_.SetIntervalSource([this] { return double(settings_.IntervalMs()); });
    session_.SetSpeedTextSource([this] { return settings_.SpeedText(); });
}

DiagnosticLink::~DiagnosticLink() = default;

void DiagnosticLink::SetLines(PortBackendFactory lines) {
    lines_ = lines;
    port_.SetBackendFactory(std::move(lines));
}

void DiagnosticLink::ApplySettings(const ConnectionSettings& settings) {
    settings_ = settings;
    ApplyToPort();
}

// A port list without a selection (an index past it, or nothing typed) names "COM" + index + 1,
// or leaves the name as it was.
void DiagnosticLink::ApplyToPort() {
    if (port_.Connected())
        return;
    // Port -1 with "/dev/ttyUSB0" names that path; port 2 names "COM3"; port -1 with a blank path
    // calls SetPort(0), which leaves the name.
    if (settings_.port == -1 && !settings_.portPath.trimmed().isEmpty())
        port_.SetPortName(settings_.portPath.trimmed());
    else
        port_.SetPort(settings_.port + 1);
    port_.SetBaudRateValue(10400);
    const bool elm327 =
        lineKind_ ? lineKind_(port_.PortName(), settings_.Elm327()) : settings_.Elm327();
    // Without the adapter the transport gets none, so the plain line's framing is used.
    transport_.SetAdapter(elm327 ? elm_.get() : nullptr);
    // An ELM327 is talked to at its own serial speed.
    if (elm327 && elm_)
        port_.SetBaudRateValue(settings_.elmSpeed);
}

void DiagnosticLink::AddTransmit(const QString& line) {
    if (history_)
        history_->AddTransmit(line);
}
void DiagnosticLink::AddReceive(const QString& line) {
    if (history_)
        history_->AddReceive(line);
}
void DiagnosticLink::AddError(const QString& line) {
    if (history_)
        history_->AddError(line);
}
