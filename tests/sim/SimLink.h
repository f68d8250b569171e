/*
 * Wires the real port driver, KWP transport and session to an emulated controller on one manual
 * clock, so tests exchange frames without hardware. Query and Raw need the port connected, which
 * Open or port.Connect does.
 */
#pragma once

#include "async/RunTask.h"
#include "support/FakePort.h"
#include "support/RecordingLog.h"

#include "common/Clock.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <memory>

// The real transport and session services over the emulated controller on a manual clock.
struct SimLink {
    explicit SimLink(const EcuEmulator::Options& options = EcuEmulator::FastOptions())
        : ecu(std::make_shared<EcuEmulator>(options)),
          port([this](const QString&) { return std::make_unique<SimPortBackend>(ecu, clock); }),
          link(port, clock, state, log, log), session(link) {
        port.SetPortName(kDemoPortName);
    }

    bool Open() {
        port.Connect();
        return Await(session.StartCommunication()) && Await(session.StartDiagnosticSession());
    }
    QByteArray Query(const char* hex) { return Await(link.KwpQuery(Hex(hex))); }
    // The controller's whole answer, service identifier first, negative answers included.
    QByteArray Raw(const char* hex) {
        // The first frame read back is the request's own echo; the second is the controller's
        // answer.
        link.SendFrame(Hex(hex));
        Await(link.WaitMs(220));
        Await(link.ReceiveFrame());
        return Await(link.ReceiveFrame());
    }

    // Declared before port, link and session, so the clock, emulator, log and state exist when
    // those are built.
    ManualClock clock;
    std::shared_ptr<EcuEmulator> ecu;
    RecordingLog log;
    LinkState state;
    TCommPortDriver port;
    KwpTransport link;
    KwpSession session;
};
