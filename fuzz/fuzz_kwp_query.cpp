// The frame reader, KwpQuery and the session services fed an arbitrary byte stream as
// everything the serial line ever receives.
//
// Input: byte 0 chooses write failures (bit 7 set: the line accepts the next (byte 0 & 0x7F)
// bytes written, then refuses every write; clear: every write succeeds); the rest is the
// stream of received bytes, served one per read until it runs out, after which every read
// times out.

#include "async/Task.h"
#include "common/Clock.h"
#include "link/lines/PortBackend.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/TrafficHistory.h"
#include "pages/AdcRecord.h"
#include "pages/EngineRecord.h"
#include "pages/StoredCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Require(bool ok) {
    if (!ok)
        std::abort();
}

struct Line {
    const quint8* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    int writesLeft = -1; // -1: never fails
    bool open = false;
    IClock* clock = nullptr;
};

class StreamBackend : public PortBackend {
public:
    explicit StreamBackend(Line& line) : line_(line) {}
    bool Open(int) override { return line_.open = true; }
    void Close() override { line_.open = false; }
    bool IsOpen() const override { return line_.open; }
    bool Flush() override { return true; }
    bool WriteByte(quint8) override {
        if (line_.writesLeft == 0)
            return false;
        if (line_.writesLeft > 0)
            --line_.writesLeft;
        return true;
    }
    bool ReadByte(quint8& b, int timeoutMs) override {
        if (line_.pos >= line_.size) {
            // A silent line costs the time-out, which ends the session start's retry loop.
            line_.clock->SleepUs(qint64(timeoutMs) * 1000);
            return false;
        }
        b = line_.data[line_.pos++];
        return true;
    }
    bool SetBaudRate(int) override { return true; }

private:
    Line& line_;
};

class NullLog : public IEventLog, public ITrafficHistory {
public:
    void LogEvent(const QString&, const QString&, int) override {}
    void AddTransmit(const QString&) override {}
    void AddReceive(const QString&) override {}
    void AddError(const QString&) override {}
};

QByteArray Bytes(std::initializer_list<quint8> bytes) {
    QByteArray out;
    for (quint8 b : bytes)
        out.append(char(b));
    return out;
}

// Every accessor of both records, as the pages read a payload of whatever length came back.
void DecodeRecords(const QByteArray& payload) {
    for (const EngineDataRecord& r :
         {EngineDataRecord(payload), EngineDataRecord(payload, EngineDataRecord::Layout::EuroII),
          EngineDataRecord(payload, EngineDataRecord::Layout::Russia83)}) {
        for (int offset = 0; offset <= 35; ++offset) {
            r.Byte(offset);
            r.Word(offset);
            r.BitIfPresent(offset, offset % 8);
        }
        r.CoolantTemperature();
        r.AirFuelRatio();
        r.ThrottlePosition();
        r.EngineSpeed();
        r.IdleSpeed();
        r.DesiredIdleAirPosition();
        r.CurrentIdleAirPosition();
        r.InjectionCorrection();
        r.IgnitionAdvance();
        r.VehicleSpeed();
        r.SupplyVoltage();
        r.DesiredIdleSpeed();
        r.OxygenSensorVoltage();
        r.InjectionPulse();
        r.MassAirFlow();
        r.AirMassPerCycle();
        r.HourlyFuelConsumption();
        r.DistanceFuelConsumption();
    }
    const AdcDataRecord adc(payload);
    for (int offset = 0; offset <= 11; ++offset)
        adc.BitIfPresent(offset, offset % 8);
    adc.KnockChannelVoltage();
    adc.CoolantSensorVoltage();
    adc.AirFlowSensorVoltage();
    adc.SupplyVoltage();
    adc.LambdaVoltage();
    adc.ThrottleSensorVoltage();
    adc.KnockChannelGain();
}

// On a manual clock and a line that answers at once nothing has to wait: every exchange has
// ended when its call returns.
template <class T> T Finished(Task<T>&& task) {
    Require(task.Done());
    return task.Result();
}

// One exchange; what comes back can only be what a response frame can carry.
QByteArray Query(KwpTransport& link, const LinkState& state, const QByteArray& request) {
    const QByteArray payload = Finished(link.KwpQuery(request));
    Require(!state.QueryBusy);
    // The length byte allows 255 data bytes, the service identifier is not in the payload.
    Require(payload.size() <= 254);
    return payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    Line line;
    line.writesLeft = (data[0] & 0x80) ? data[0] & 0x7F : -1;
    line.data = data + 1;
    line.size = size - 1;

    ManualClock clock;
    line.clock = &clock;
    TCommPortDriver port([&line](const QString&) { return std::make_unique<StreamBackend>(line); });
    LinkState state;
    NullLog log;
    KwpTransport link(port, clock, state, log, log);
    KwpSession session(link);
    port.Connect();

    Query(link, state, Bytes({0x81}));
    DecodeRecords(Query(link, state, Bytes({0x21, 0x01})));
    DecodeRecords(Query(link, state, Bytes({0x21, 0x03})));
    Query(link, state, Bytes({0x3E, 0x01}));
    const QByteArray codes = Query(link, state, Bytes({0x18, 0x00, 0x00, 0x00}));
    Require(ParseStoredCodes(codes).size() <= std::size_t(codes.size()) / 3);
    Query(link, state, Bytes({0x1A, 0x90}));
    // The longest request a frame can carry.
    Query(link, state, QByteArray(63, char(0x23)));

    Finished(session.StartCommunication());
    Finished(session.StartDiagnosticSession());
    Finished(session.TesterPresent());
    Finished(session.StopDiagnosticSession());
    Finished(session.StopCommunication());

    // The connection procedure from a closed port: retries on the clock until the stream
    // yields a session or ten seconds have passed, then probes the record layout.
    port.Disconnect();
    state = LinkState();
    const bool connected = Finished(session.Connect(nullptr, nullptr));
    Require(connected == port.Connected());
    Finished(session.Disconnect());
    Require(!port.Connected());
    Finished(session.AdapterCheck());
    Require(!port.Connected());
    return 0;
}
