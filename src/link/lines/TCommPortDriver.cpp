/*
 * Holds one connection to a line that the factory makes from the current port name. Connect
 * creates the line and opens it at baud_. A line that fails to open is kept aside, so
 * LookCloserAtFailure can later ask it for more detail. Failure reports the open line's state, or
 * the stored failure when there is none. Each transfer reaches the line only while it is open, and
 * the port name changes only while disconnected.
 */
#include "link/lines/TCommPortDriver.h"

TCommPortDriver::TCommPortDriver(PortBackendFactory factory) : factory_(std::move(factory)) {}

TCommPortDriver::~TCommPortDriver() {
    Disconnect();
}

bool TCommPortDriver::Connect() {
    if (Connected())
        return true;
    openFailure_ = {};
    failedLine_.reset();
    // With no factory, or a factory that returns nothing, the failure below falls back to
    // Kind::Other naming portName_.
    line_ = factory_ ? factory_(portName_) : nullptr;
    if (!line_ || !line_->Open(baud_)) {
        openFailure_ = line_ ? line_->Failure() : PortFailure{};
        // A line that fails to open without giving a reason still reports a failure, so callers
        // never see a failed Connect with an empty failure.
        if (!openFailure_.IsFailure())
            openFailure_ = {PortFailure::Kind::Other, portName_, {}, {}, {}};
        failedLine_ = std::move(line_);
        return false;
    }
    // Counts successful opens only. An already open line returns early above without counting.
    ++openCount_;
    return true;
}

PortFailure TCommPortDriver::Failure() const {
    // While a line exists, its own failure is current, e.g. a device lost mid-session. Otherwise
    // the failure stored by Connect or Disconnect is reported.
    return line_ ? line_->Failure() : openFailure_;
}

void TCommPortDriver::LookCloserAtFailure() {
    if (!failedLine_)
        return;
    failedLine_->LookCloserAtFailure();
    if (failedLine_->Failure().IsFailure())
        openFailure_ = failedLine_->Failure();
}

void TCommPortDriver::Disconnect() {
    // A line that went away by itself keeps saying why until the next connection.
    openFailure_ = line_ && line_->Lost() ? line_->Failure() : PortFailure{};
    failedLine_.reset();
    if (line_) {
        line_->Close();
        line_.reset();
    }
}

bool TCommPortDriver::Connected() const {
    return line_ && line_->IsOpen();
}

bool TCommPortDriver::FlushBuffers() {
    return Connected() && line_->Flush();
}

bool TCommPortDriver::SendByte(quint8 b) {
    return Connected() && line_->WriteByte(b);
}

bool TCommPortDriver::SetBreak(bool on) {
    return Connected() && line_->SetBreak(on);
}

bool TCommPortDriver::ReadByte(quint8& b) {
    return Connected() && line_->ReadByte(b, kReadTimeoutMs);
}

std::optional<QByteArray> TCommPortDriver::ReadAsync(int count, int byteTimeoutMs, ReadDone done) {
    if (!Connected())
        return QByteArray();
    return line_->ReadAsync(count, byteTimeoutMs, std::move(done));
}

std::optional<QByteArray> TCommPortDriver::ReadUntilAsync(char terminator, int maxCount,
                                                          int byteTimeoutMs, ReadDone done) {
    if (!Connected())
        return QByteArray();
    return line_->ReadUntilAsync(terminator, maxCount, byteTimeoutMs, std::move(done));
}

void TCommPortDriver::SetPort(int k) {
    // The number is ignored while connected or when zero. "\\.\COM3" is built from k = 3.
    if (Connected() || k == 0)
        return;
    port_ = k;
    portName_ = QStringLiteral("\\\\.\\COM") + QString::number(k);
}

void TCommPortDriver::SetPortName(const QString& name) {
    if (Connected())
        return;
    portName_ = name;
    // -1 marks that the port was set by name rather than by number.
    port_ = -1;
}

void TCommPortDriver::SetBaudRateValue(int baud) {
    baud_ = baud;
    // The speed is stored for the next Connect and also applied to an open line at once. The
    // line's answer is not checked here.
    if (Connected())
        line_->SetBaudRate(baud);
}

QString PortLabel(const QString& portName) {
    // "\\.\COM3" yields "COM3", the four characters after the prefix.
    if (portName.startsWith(QStringLiteral("\\\\.\\COM")))
        return portName.mid(4, 4);
    const int slash = portName.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        return portName.mid(slash + 1);
    // "Демо-ЭБУ (эмулятор)": the explanation in brackets does not fit the field.
    const int bracket = portName.indexOf(QStringLiteral(" ("));
    // "/dev/ttyUSB0" is cut at the last slash above to "ttyUSB0". A name with " (" after its first
    // character keeps only the part before it.
    return bracket > 0 ? portName.left(bracket) : portName;
}
