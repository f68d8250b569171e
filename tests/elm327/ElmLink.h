/*
 * Builds a full emulated chain for tests: the controller emulator behind an ELM327 emulator, which
 * a port driver reaches through a backend on the shared manual clock. The real transport, session
 * and ELM327 protocol sit on top. Start or Open run the session steps in order, and Query then
 * sends raw requests.
 */
#pragma once

#include "async/RunTask.h"
#include "support/FakePort.h"
#include "support/RecordingLog.h"

#include "common/Clock.h"
#include "elm327/Elm327Protocol.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "sim/EcuEmulator.h"
#include "sim/Elm327Emulator.h"
#include "sim/SimPortBackend.h"

#include <memory>

// The real transport, session services and ELM327 protocol over the emulated dongle and
// controller, on a manual clock (every answer is there at once unless the options say
// otherwise).
struct ElmLink {
    explicit ElmLink(Elm327Emulator::Quirk quirk = Elm327Emulator::Quirk::None,
                     const EcuEmulator::Options& ecuOptions = EcuEmulator::FastOptions())
        : ecu(std::make_shared<EcuEmulator>(ecuOptions)),
          dongle(std::make_shared<Elm327Emulator>(ecu, DongleOptions(quirk, ecuOptions))),
          port([this](const QString&) { return std::make_unique<SimPortBackend>(dongle, clock); }),
          link(port, clock, state, log, log), session(link), elm(link) {
        link.SetAdapter(&elm);
    }

    // Copies the controller's real-time setting to the dongle, so both keep the same pace.
    static Elm327Emulator::Options DongleOptions(Elm327Emulator::Quirk quirk,
                                                 const EcuEmulator::Options& ecuOptions) {
        Elm327Emulator::Options o;
        o.realTime = ecuOptions.realTime;
        o.quirk = quirk;
        return o;
    }

    // Each step runs only if the one before it succeeded. Open adds communication start and the
    // diagnostic session after Start.
    bool Start() { return port.Connect() && Await(session.PrepareAdapter()); }
    bool Open() {
        return Start() && Await(session.StartCommunication()) &&
               Await(session.StartDiagnosticSession());
    }
    QByteArray Query(const char* hex) { return Await(link.KwpQuery(Hex(hex))); }

    // Declared first so it exists before the emulators and port use it. Members are built in this
    // order, whatever the initializer list says.
    ManualClock clock;
    std::shared_ptr<EcuEmulator> ecu;
    std::shared_ptr<Elm327Emulator> dongle;
    RecordingLog log;
    LinkState state;
    TCommPortDriver port;
    KwpTransport link;
    KwpSession session;
    Elm327Protocol elm;
};
