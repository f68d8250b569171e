#pragma once

#include "link/lines/PortBackend.h"

#include <memory>

// The serial line of this system for a port name: the system's own calls on Unix, the serial
// port class elsewhere.
std::unique_ptr<PortBackend> MakeSerialLine(const QString& portName);
