#include "app/PortLines.h"

#include "link/SerialLine.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

PortBackendFactory MakePortLines(IClock& clock, std::shared_ptr<EcuEmulator> demo) {
    return [&clock, demo](const QString& name) -> std::unique_ptr<PortBackend> {
        if (name == kDemoPortName)
            return std::make_unique<SimPortBackend>(demo, clock);
        return MakeSerialLine(name);
    };
}
