#pragma once

#include "link/lines/PortBackend.h"

#include <memory>

class EcuEmulator;
class Elm327Emulator;
class IClock;

// The lines behind port names: the built-in demo controller under its own name, the same
// behind an emulated ELM327 under another (when there is one), a Wi-Fi dongle for
// "tcp://host:port", a real serial device for everything else.
PortBackendFactory MakePortLines(IClock& clock, std::shared_ptr<EcuEmulator> demo,
                                 std::shared_ptr<Elm327Emulator> demoElm = nullptr);

// Whether the line of a port name is talked to as an ELM327: the lines the program makes
// itself speak one kind of adapter whatever the dialog says (the demo controller and a
// replayed recording the plain adapter's frames, the demo ELM327 its commands); any other
// line as the dialog's "Тип адаптера" says.
bool LineIsElm327(const QString& portName, bool elm327Chosen);
