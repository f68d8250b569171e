#pragma once

#include "support/FakePort.h"

#include "common/Clock.h"
#include "link/lines/PortBackend.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <deque>
#include <memory>

// A dongle that answers from a script, on the link's clock. It keeps every command line it
// gets; it takes AT commands ("OK", its name for the resets and ATI) except those it refuses
// ("?"); it answers requests with the next scripted answer, or, when none is left, as a
// well-behaved ELM327 with headers on would for a controller in session.
struct Dongle {
    QString version = QStringLiteral("ELM327 v1.5");
    QSet<QString> refused;          // AT commands answered "?"
    std::deque<QByteArray> answers; // whole answers (prompt and all) to the next requests
    QByteArray unasked;             // comes before the next answer, unasked
    QByteArray afterTimeout;        // comes once a read has waited for it in vain
    bool silent = false;            // answers nothing at all
    QStringList lines;              // every command line, as sent
    int interrupts = 0;             // blanks sent between commands (a dongle ignores them)
    int breaks = 0;                 // serial breaks the line was asked for
    QByteArray input;
    QByteArray pending;
    IClock* clock = nullptr;

    // The controller's answer to a request, in a line as the dongle prints it.
    static QByteArray Good(const QByteArray& request) {
        QByteArray data;
        switch (request.isEmpty() ? 0 : quint8(request.at(0))) {
        case 0x81:
            data = Hex("C16B8F");
            break;
        case 0x10:
            data = Hex("5081");
            break;
        case 0x3E:
            data = Hex("7E");
            break;
        case 0x20:
            data = Hex("60");
            break;
        case 0x82:
            data = Hex("C2");
            break;
        case 0x21:
            data = Hex("6101") + QByteArray(34, '\x22');
            break;
        default:
            data = QByteArray(1, char(0x7F)) + request.left(1) + char(0x11);
            break;
        }
        return KwpFrame(data).toHex().toUpper() + "\r\r>";
    }

    void Line(const QString& line) {
        lines << line;
        if (silent)
            return;
        pending += std::exchange(unasked, {});
        if (line.startsWith(QLatin1String("AT"))) {
            if (refused.contains(line))
                pending += "?\r\r>";
            else if (line == "ATWS" || line == "ATZ" || line == "ATI")
                pending += "\r\r" + version.toLatin1() + "\r\r>";
            else
                pending += "OK\r\r>";
            return;
        }
        if (!answers.empty()) {
            pending += answers.front();
            answers.pop_front();
            return;
        }
        QString hex = line;
        hex.remove(QLatin1Char(' '));
        if (hex.size() % 2 != 0)
            hex.chop(1); // the number of answers expected
        pending += Good(QByteArray::fromHex(hex.toLatin1()));
    }
};

class DongleLine : public PortBackend {
public:
    explicit DongleLine(std::shared_ptr<Dongle> d) : d_(std::move(d)) {}
    bool Open(int) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool Flush() override {
        d_->pending.clear();
        return true;
    }
    bool WriteByte(quint8 b) override {
        if (!open_)
            return false;
        if (b == '\r')
            d_->Line(QString::fromLatin1(std::exchange(d_->input, {})));
        else if (b == ' ' && d_->input.isEmpty())
            ++d_->interrupts;
        else
            d_->input.append(char(b));
        return true;
    }
    bool SetBreak(bool on) override {
        d_->breaks += on ? 1 : 0;
        return true;
    }
    bool ReadByte(quint8& b, int timeoutMs) override {
        if (!open_)
            return false;
        if (d_->pending.isEmpty()) {
            if (d_->clock)
                d_->clock->SleepUs(qint64(timeoutMs) * 1000);
            if (timeoutMs > 0)
                d_->pending += std::exchange(d_->afterTimeout, {});
            return false;
        }
        b = quint8(d_->pending.at(0));
        d_->pending.remove(0, 1);
        return true;
    }
    bool SetBaudRate(int) override { return true; }

private:
    std::shared_ptr<Dongle> d_;
    bool open_ = false;
};
