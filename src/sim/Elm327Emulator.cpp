/*
 * Emulates an ELM327 dongle in front of an EcuEmulator. Bytes typed by the tester arrive through
 * TesterByte, are echoed and collected into a line, and each carriage return passes the line to At
 * for AT commands or to Request for hex requests. Every reply goes into out_ with the moment each
 * character has fully arrived, and PeekByte and PopByte hand those characters out in order.
 * Request turns the hex digits into an ISO 14230 frame, runs the fast init first when the bus is
 * not up, lets Send drain and split what the controller says, and prints each frame through
 * FrameText. busyUntilUs_, lastOutUs_, deliveredUs_ and busFreeUs_ carry the timing from one
 * answer to the next, so a byte typed before the prompt interrupts the answer.
 */
#include "sim/Elm327Emulator.h"

#include "sim/EcuEmulator.h"

#include <algorithm>

namespace {

// Only uppercase digits count, which is enough because TesterByte upper-cases every command
// letter. An empty array counts as all hex.
bool AllHex(const QByteArray& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Returns -1 for text that does not parse, so callers can tell a bad digit from a real zero.
int HexValue(const QByteArray& s) {
    bool ok = false;
    const int v = s.toInt(&ok, 16);
    return ok ? v : -1;
}

// Each byte becomes two uppercase digits. With spaces on, every byte is followed by a space,
// including the last one: 0x0A, 0xFF gives "0A FF ".
QString HexBytes(const QByteArray& bytes, bool spaces) {
    QString out;
    for (char c : bytes) {
        out += QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
        if (spaces)
            out += QLatin1Char(' ');
    }
    return out;
}

} // namespace

Elm327Emulator::Elm327Emulator(std::shared_ptr<EcuEmulator> ecu, Options options)
    : ecu_(std::move(ecu)), options_(options) {
    Defaults();
}

// Both construction and ATZ, ATWS and ATD end up here. It resets the settings but leaves queued
// output, key bytes and the last command alone.
void Elm327Emulator::Defaults() {
    echo_ = true;
    linefeeds_ = true; // as a dongle with its linefeed pin high
    spaces_ = true;
    headers_ = false;
    allowLong_ = false;
    keyWordCheck_ = true;
    protocol_ = 0;
    automatic_ = true;
    // The default header gives format bits C0, target 33 and source F1. Send takes its format
    // byte's top two bits and bytes two and three from here.
    header_ = QByteArray::fromHex("C133F1");
    // 0x32 units of 4096 us makes a default time-out of 204,800 us. ATST00 also restores this
    // value.
    timeoutUnits_ = 0x32;
    busInit_ = false;
}

// A configured name wins. Otherwise the version string depends only on Lacks().
QString Elm327Emulator::Version() const {
    if (!options_.name.isEmpty())
        return options_.name;
    return Lacks() ? QStringLiteral("ELM327 v2.1") : QStringLiteral("ELM327 v1.5");
}

// Each entry is compared against "AT" plus the command after being upper-cased and having its
// spaces removed. For example, "at sh" refuses ATSH7E0. Empty entries never match.
bool Elm327Emulator::Refuses(const QByteArray& command) const {
    const QString line = QStringLiteral("AT") + QString::fromLatin1(command);
    for (const QString& r : options_.refuse) {
        if (!r.isEmpty() && line.startsWith(r.toUpper().remove(QLatin1Char(' '))))
            return true;
    }
    return false;
}

bool Elm327Emulator::Unplugged() const {
    return ecu_->Unplugged();
}

// At 38400 baud, 10,000,000 / 38400 gives 260 us per character. The max guards a zero baud setting
// against division by zero.
qint64 Elm327Emulator::CharUs() const {
    // A start bit, eight data bits and a stop bit.
    return options_.realTime ? 10'000'000 / std::max(options_.serialBaud, 1) : 0;
}

// With realTime off, the time-out is zero, so NO DATA and the prompt come at once.
qint64 Elm327Emulator::TimeoutUs() const {
    return options_.realTime ? qint64(timeoutUnits_) * 4096 : 0;
}

bool Elm327Emulator::PeekByte(int k, quint8& b, qint64& availableAtUs) const {
    if (k < 0 || size_t(k) >= out_.size())
        return false;
    b = out_[size_t(k)].value;
    availableAtUs = out_[size_t(k)].atUs;
    return true;
}

void Elm327Emulator::PopByte() {
    if (!out_.empty())
        out_.pop_front();
}

// The tester sees nothing that was queued. Protocol, header and bus-init state survive, so the
// next request needs no new fast init.
void Elm327Emulator::Reset() {
    out_.clear();
    deliveredUs_ = 0;
    stallUs_ = 0;
    input_.clear();
    busyUntilUs_ = 0;
    resetting_ = false;
    ecu_->Reset();
}

// Each character ends CharUs after the previous one, starting no earlier than the last text
// printed. Its delivery time adds stallUs_ but never comes before an earlier byte's. For example,
// with a CharUs of 260, "OK" at 1000 and nothing pending is delivered at 1260 and 1520, and 1520
// is returned. The undelayed end is returned so that stalls do not push later text.
qint64 Elm327Emulator::Print(const QByteArray& text, qint64 atUs) {
    qint64 t = std::max(atUs, lastOutUs_);
    for (char c : text) {
        t += CharUs();
        // The link passes bytes on in order: a held one holds up all behind it.
        deliveredUs_ = std::max(t + stallUs_, deliveredUs_);
        out_.push_back({quint8(c), deliveredUs_});
    }
    lastOutUs_ = t;
    return t;
}

// Every answer ends with an empty line and the '>' prompt. busyUntilUs_ marks when the prompt is
// done; TesterByte treats anything typed before then as an interruption.
void Elm327Emulator::Answer(const QStringList& lines, qint64 atUs) {
    qint64 t = atUs;
    for (const QString& l : lines)
        t = Print(l.toLatin1() + Eol(), t);
    busyUntilUs_ = Print(Eol() + '>', t);
}

// resetting_ makes TesterByte ignore bytes that arrive while the banner is still going out,
// instead of answering STOPPED.
void Elm327Emulator::Banner(qint64 atUs) {
    busyUntilUs_ = Print(Eol() + Eol() + Version().toLatin1() + Eol() + Eol() + '>', atUs);
    resetting_ = true;
}

void Elm327Emulator::TesterByte(quint8 b, qint64 nowUs) {
    if (Unplugged())
        return;
    // The byte that interrupts is neither echoed nor kept as input; only STOPPED and a prompt
    // follow.
    if (nowUs < busyUntilUs_) {
        if (resetting_)
            return;
        // Interrupted: what was still to be said is not said.
        while (!out_.empty() && out_.back().atUs > nowUs)
            out_.pop_back();
        // Output is resumed right after the last character already delivered, so STOPPED does not
        // wait behind text that was dropped.
        lastOutUs_ = out_.empty() ? nowUs : std::max(nowUs, out_.back().atUs);
        deliveredUs_ = lastOutUs_;
        input_.clear();
        Answer({QStringLiteral("STOPPED")}, nowUs);
        return;
    }
    resetting_ = false;
    const char c = char(b);
    if (echo_)
        Print(c == '\r' ? Eol() : QByteArray(1, c), nowUs);
    if (c == '\r') {
        // The line is handled one character time after the carriage return, once its echo is out.
        // std::exchange empties input_ for the next command.
        Line(std::exchange(input_, {}), nowUs + CharUs());
        return;
    }
    // Spaces, line feeds and other control characters are no part of a command; letters may
    // come in either case.
    if (b > ' ' && b < 0x7F)
        input_.append(char(QChar::toUpper(char16_t(b))));
}

void Elm327Emulator::Line(QByteArray line, qint64 atUs) {
    // A carriage return alone repeats the last command.
    if (line.isEmpty())
        line = lastLine_;
    // With no earlier command to repeat, only a prompt is printed.
    if (line.isEmpty()) {
        Answer({}, atUs);
        return;
    }
    lastLine_ = line;
    if (line.startsWith("AT"))
        At(line.mid(2), atUs);
    else
        Request(line, atUs);
}

// Refusals configured in options come before any command, so even ATZ can be made to answer "?".
void Elm327Emulator::At(const QByteArray& cmd, qint64 atUs) {
    auto ok = [&] { Answer({QStringLiteral("OK")}, atUs); };
    auto refuse = [&] { Answer({QStringLiteral("?")}, atUs); };
    if (Refuses(cmd)) {
        refuse();
        return;
    }
    // It matches only the name followed by exactly 0 or 1. For example, "E0" turns echo off, while
    // "E" or "E2" falls through to later checks and ends in "?".
    auto flag = [&](const char* name, bool& setting) {
        const QByteArray n(name);
        if (cmd == n + '0' || cmd == n + '1') {
            setting = cmd.endsWith('1');
            ok();
            return true;
        }
        return false;
    };
    // ATWS counts only when Lacks() is false. The banner comes after resetMs or warmStartMs, both
    // in milliseconds, hence the factor of 1000.
    if (cmd == "Z" || (cmd == "WS" && !Lacks())) {
        Defaults();
        ecu_->Reset();
        Banner(atUs + (options_.realTime
                           ? qint64(cmd == "Z" ? options_.resetMs : options_.warmStartMs)
                           : 0) *
                          1000);
        return;
    }
    if (cmd == "D") {
        Defaults();
        ok();
        return;
    }
    if (cmd == "I") {
        Answer({Version()}, atUs);
        return;
    }
    if (cmd == "@1") {
        Answer({QStringLiteral("OBDII to RS232 Interpreter")}, atUs);
        return;
    }
    if (flag("E", echo_) || flag("L", linefeeds_) || flag("S", spaces_) || flag("H", headers_))
        return;
    if (cmd == "AL" || cmd == "NL") {
        allowLong_ = cmd == "AL";
        ok();
        return;
    }
    // "SP5" picks protocol 5 with automatic off, "SPA5" picks it with automatic on, and "SP0"
    // always means automatic. Anything but one hex digit after the optional A is refused. A new
    // protocol forgets that the bus was initialised.
    if ((cmd.startsWith("SP") || cmd.startsWith("TP")) && cmd.size() >= 3) {
        QByteArray rest = cmd.mid(2);
        const bool autoFlag = rest.startsWith('A');
        if (autoFlag)
            rest = rest.mid(1);
        const int p = rest.size() == 1 ? HexValue(rest) : -1;
        if (p < 0) {
            refuse();
            return;
        }
        protocol_ = p;
        automatic_ = autoFlag || p == 0;
        busInit_ = false;
        ok();
        return;
    }
    // Only protocol 5 has a name here. Every other number, including 0, is described as "AUTO".
    if (cmd == "DP") {
        Answer({protocol_ == 5 ? (automatic_ ? QStringLiteral("AUTO, ") : QString()) +
                                     QStringLiteral("ISO 14230-4 (KWP FAST)")
                               : QStringLiteral("AUTO")},
               atUs);
        return;
    }
    if (cmd == "DPN") {
        Answer({(automatic_ ? QStringLiteral("A") : QString()) + QString::number(protocol_, 16)},
               atUs);
        return;
    }
    if (cmd.startsWith("SH")) {
        const QByteArray h = cmd.mid(2);
        if (h.size() != 6 || !AllHex(h)) {
            refuse();
            return;
        }
        header_ = QByteArray::fromHex(h);
        ok();
        return;
    }
    // The key bytes come from the last fast init that got a C1 reply, even if the key word check
    // then failed, and they are shown as "1:EF 2:8F".
    if (cmd == "KW") {
        Answer({keyBytes_.size() == 2
                    ? QStringLiteral("1:") + HexBytes(keyBytes_.left(1), false) +
                          QStringLiteral(" 2:") + HexBytes(keyBytes_.mid(1), false)
                    : QStringLiteral("NO DATA")},
               atUs);
        return;
    }
    if (cmd == "KW0" || cmd == "KW1") {
        if (Lacks()) {
            refuse();
            return;
        }
        keyWordCheck_ = cmd == "KW1";
        ok();
        return;
    }
    // These settings are accepted and otherwise ignored, unless Lacks() holds. SW also needs its
    // two digits to be hex.
    const bool lackable = (cmd.startsWith("SW") && cmd.size() == 4) || cmd.startsWith("WM") ||
                          cmd == "AT0" || cmd == "AT1" || cmd == "AT2";
    if (lackable) {
        if (Lacks() || (cmd.startsWith("SW") && !AllHex(cmd.mid(2))))
            refuse();
        else
            ok();
        return;
    }
    // The value is the time-out in 4096 us units; 00 puts back the default 0x32 rather than a zero
    // time-out.
    if (cmd.startsWith("ST") && cmd.size() == 4 && AllHex(cmd.mid(2))) {
        const int units = HexValue(cmd.mid(2));
        timeoutUnits_ = units == 0 ? 0x32 : units;
        ok();
        return;
    }
    if (cmd == "PC") {
        busInit_ = false;
        ok();
        return;
    }
    if (cmd == "RV") {
        Answer({QStringLiteral("14.1V")}, atUs);
        return;
    }
    // The fast init is tried only with protocol 5 set. The BUS INIT line comes after the
    // controller's reply and the P3 wait, because FastInit moves t forward.
    if (cmd == "FI") {
        if (protocol_ != 5) {
            refuse();
            return;
        }
        qint64 t = atUs;
        const bool up = FastInit(t);
        Answer({BusInit(up)}, t);
        return;
    }
    refuse();
}

// The controller gets the whole frame at atUs and answers at times of its own choosing. Everything
// it queues is collected at once and split into frames by their format or length bytes. With a
// positive expected value, collection stops after that many answers that are not "response
// pending".
Elm327Emulator::Heard Elm327Emulator::Send(const QByteArray& data, qint64 atUs, int expected) {
    // Whatever the line still held belongs to nobody now.
    ecu_->Reset();
    QByteArray frame;
    // The length fits in the format byte's low six bits, and Request caps the data size. With the
    // default header and data 01 00, the format byte is C0 | 02 = C2.
    frame.append(char((quint8(header_.at(0)) & 0xC0) | quint8(data.size())));
    frame.append(header_.mid(1, 2));
    frame.append(data);
    quint8 sum = 0;
    for (char c : frame)
        sum = quint8(sum + quint8(c));
    // The checksum is the sum of all bytes modulo 256. For C2 33 F1 01 00, that is 0x1E7, giving
    // E7.
    frame.append(char(sum));
    for (char c : frame)
        ecu_->TesterByte(quint8(c), atUs);

    Heard heard;
    const qint64 byteUs = options_.realTime ? EcuEmulator::kByteTimeUs : 0;
    // For example, a 6-byte frame in real time takes 6 × 962 = 5772 us, and the time-out deadline
    // counts from that end.
    heard.requestEndUs = atUs + frame.size() * byteUs;
    heard.lastUs = heard.requestEndUs;
    // Everything the controller has to say is known as soon as it has heard the request.
    QByteArray bytes;
    QList<qint64> times;
    quint8 b = 0;
    qint64 at = 0;
    while (ecu_->PeekByte(0, b, at)) {
        bytes.append(char(b));
        times.append(at);
        ecu_->PopByte();
    }
    // The K-line echoes the dongle's own bytes back to it.
    qsizetype pos = bytes.startsWith(frame) ? frame.size() : 0;
    // Only the first frame is held to this deadline: once one has been heard, later frames are
    // taken whatever their timing.
    const qint64 deadline = heard.requestEndUs + TimeoutUs() + byteUs;
    // A "response pending" (7F xx 78) is no answer: the dongle waits on for the real one.
    while (pos + 3 <= bytes.size() && (expected <= 0 || heard.answers < expected)) {
        if (times.at(pos) > deadline && heard.frames.isEmpty())
            break; // too late: the dongle has given up on it
        // A zero length in the format byte means a fourth header byte carries the length. A frame
        // is header plus data plus one checksum byte; for example, 83 F1 10 C1 EF 8F plus its
        // checksum is 7 bytes.
        int length = quint8(bytes.at(pos)) & 0x3F;
        int header = 3;
        if (length == 0) {
            if (pos + 4 > bytes.size())
                break;
            length = quint8(bytes.at(pos + 3));
            header = 4;
        }
        const qsizetype total = header + length + 1;
        // A frame cut short by the end of the output is kept but marked incomplete, so FrameText
        // can print "<RX ERROR".
        const qsizetype have = std::min<qsizetype>(total, bytes.size() - pos);
        heard.frames.append(bytes.mid(pos, have));
        heard.complete.append(have == total);
        const bool pending = have == total && length >= 3 &&
                             quint8(bytes.at(pos + header)) == 0x7F &&
                             quint8(bytes.at(pos + header + 2)) == 0x78;
        heard.answers += pending ? 0 : 1;
        heard.lastUs = times.at(pos + have - 1);
        heard.ends.append(heard.lastUs);
        pos += have;
    }
    // The next request waits for P3 after this moment, so the controller's last byte and the next
    // request keep their gap.
    busFreeUs_ = heard.lastUs;
    return heard;
}

// The init pattern's time and the StartCommunication request (0x81) are sent, and one answer is
// waited for. atUs comes back moved to the end of the reply plus P3, even on failure, so the
// caller's next text follows it.
bool Elm327Emulator::FastInit(qint64& atUs) {
    if (options_.realTime)
        atUs += kInitPatternUs;
    const Heard heard = Send(QByteArray(1, char(0x81)), atUs, 1);
    atUs = heard.lastUs + (options_.realTime ? kP3MinUs : 0);
    if (heard.frames.isEmpty() || !heard.complete.first())
        return false;
    const QByteArray& f = heard.frames.first();
    // The reply is read as if it had a 3-byte header. A zero length field gives an empty reply,
    // which is rejected below.
    const QByteArray reply = f.mid(3, quint8(f.at(0)) & 0x3F);
    if (reply.size() != 3 || quint8(reply.at(0)) != 0xC1)
        return false;
    keyBytes_ = reply.mid(1);
    // ISO 14230 key bytes end in 8F; a dongle told not to check takes any.
    if (keyWordCheck_ && quint8(keyBytes_.at(1)) != 0x8F)
        return false;
    busInit_ = true;
    return true;
}

QString Elm327Emulator::BusInit(bool up) const {
    return (options_.busInitNoSpace ? QStringLiteral("BUSINIT: ...")
                                    : QStringLiteral("BUS INIT: ...")) +
           (up ? QStringLiteral("OK") : QStringLiteral("ERROR"));
}

// The checksum is checked only for complete frames. A bad one is printed anyway, with "<DATA
// ERROR" after the bytes.
QString Elm327Emulator::FrameText(const QByteArray& frame, bool complete) const {
    const int length = quint8(frame.at(0)) & 0x3F ? quint8(frame.at(0)) & 0x3F
                                                  : (frame.size() > 3 ? quint8(frame.at(3)) : 0);
    const int header = (quint8(frame.at(0)) & 0x3F) ? 3 : 4;
    QString mark;
    if (!complete) {
        mark = QStringLiteral("<RX ERROR");
    } else {
        quint8 sum = 0;
        for (qsizetype i = 0; i + 1 < frame.size(); ++i)
            sum = quint8(sum + quint8(frame.at(i)));
        if (sum != quint8(frame.back()))
            mark = QStringLiteral("<DATA ERROR");
    }
    // Headers on shows the whole frame, checksum included; headers off shows only the data bytes.
    QByteArray shown = headers_ ? frame : frame.mid(header, length);
    const bool longMessage = length > kShortMessage;
    // A long message is cut to kShortMessage data bytes unless ATAL is on and the dongle is not
    // the truncating kind. With headers, the cut also removes the checksum.
    if (longMessage && (!allowLong_ || options_.quirk == Quirk::Truncating))
        shown = headers_ ? frame.left(header + kShortMessage) : frame.mid(header, kShortMessage);
    return HexBytes(shown, spaces_) + mark;
}

// Non-hex input answers "?".
void Elm327Emulator::Request(const QByteArray& line, qint64 atUs) {
    QByteArray digits = line;
    int expected = 0;
    if (!AllHex(digits)) {
        Answer({QStringLiteral("?")}, atUs);
        return;
    }
    // An odd digit count means the last digit is how many answers to wait for. For example,
    // "21011" sends 21 01 and expects one answer. Zero, or a dongle for which Lacks() holds, gives
    // "?".
    if (digits.size() % 2 != 0) {
        if (Lacks()) {
            Answer({QStringLiteral("?")}, atUs);
            return;
        }
        expected = HexValue(digits.right(1));
        digits.chop(1);
        if (expected == 0) {
            Answer({QStringLiteral("?")}, atUs);
            return;
        }
    }
    const QByteArray data = QByteArray::fromHex(digits);
    // A single digit such as "1" leaves no data and is refused here, as is a request longer than
    // the format byte's length allows.
    if (data.isEmpty() || data.size() > (allowLong_ ? kShortMessage + 1 : kShortMessage)) {
        Answer({QStringLiteral("?")}, atUs);
        return;
    }
    ++requests_;
    // The injected error word comes after P3, and the controller never hears this request.
    if (Every(options_.errorEvery)) {
        Answer({options_.errorWord}, atUs + (options_.realTime ? kP3MinUs : 0));
        return;
    }
    // The hold applies to this answer only; what comes after it queues behind.
    struct Hold {
        // Setting stallUs_ for this request only delays every character printed before return.
        // deliveredUs_ stays ordered, so later text still queues behind it.
        qint64& us;
        Hold(qint64& u, qint64 v) : us(u) { us = v; }
        ~Hold() { us = 0; }
    } hold(stallUs_, Every(options_.stallEvery) ? qint64(options_.stallMs) * 1000 : 0);
    if (protocol_ != 0 && protocol_ != 5) {
        Answer({QStringLiteral("UNABLE TO CONNECT")}, atUs);
        return;
    }
    // A request never starts before P3 has passed since the controller's last byte.
    qint64 t = std::max(atUs, busFreeUs_ + (options_.realTime ? kP3MinUs : 0));
    // When searching, a successful init switches to protocol 5 without printing BUS INIT. With
    // protocol 5 chosen, the outcome is printed either way.
    if (!busInit_) {
        const bool searching = protocol_ == 0;
        if (searching)
            t = Print(QByteArrayLiteral("SEARCHING...") + Eol(), t);
        if (!FastInit(t)) {
            Answer({searching ? QStringLiteral("UNABLE TO CONNECT") : BusInit(false)}, t);
            return;
        }
        if (searching)
            protocol_ = 5;
        else
            t = Print(BusInit(true).toLatin1() + Eol(), t);
    }
    const Heard heard = Send(data, t, expected);
    if (heard.frames.isEmpty()) {
        // The NO DATA answer waits out the full time-out from the end of the request.
        Answer({QStringLiteral("NO DATA")}, heard.requestEndUs + TimeoutUs());
        return;
    }
    // Told how many answers to expect, it need not wait out its time-out after the last one.
    const bool counted = expected > 0 && heard.answers >= expected;
    // Each message is printed as it comes in (a "response pending" long before the answer).
    qint64 t2 = t;
    for (int i = 0; i < heard.frames.size(); ++i)
        t2 = Print(FrameText(heard.frames.at(i), heard.complete.at(i)).toLatin1() + Eol(),
                   heard.ends.at(i));
    // When the expected count has been reached, the prompt follows the last frame at once.
    // Otherwise the dongle waits one more time-out for further frames.
    busyUntilUs_ = Print(Eol() + '>', std::max(t2, heard.lastUs + (counted ? 0 : TimeoutUs())));
}
