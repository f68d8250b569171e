#include "app/PortLines.h"

#include "link/lines/SerialLine.h"
#include "link/lines/TcpLine.h"
#include "recording/ReplayPort.h"
#include "sim/EcuEmulator.h"
#include "sim/Elm327Emulator.h"
#include "sim/SimPortBackend.h"

PortBackendFactory MakePortLines(IClock& clock, std::shared_ptr<EcuEmulator> demo,
                                 std::shared_ptr<Elm327Emulator> demoElm) {
    return [&clock, demo, demoElm](const QString& name) -> std::unique_ptr<PortBackend> {
        if (name == kDemoPortName)
            return std::make_unique<SimPortBackend>(demo, clock);
        if (name == kDemoElmPortName && demoElm)
            return std::make_unique<SimPortBackend>(demoElm, clock, kDemoElmPortName);
        if (TcpLine::IsAddress(name))
            return std::make_unique<TcpLine>(name);
        return MakeSerialLine(name);
    };
}

bool LineIsElm327(const QString& portName, bool elm327Chosen) {
    if (portName == kDemoElmPortName)
        return true;
    if (portName == kDemoPortName || portName.startsWith(ReplayPort::kNamePrefix))
        return false;
    return elm327Chosen;
}
