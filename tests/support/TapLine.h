#pragma once

#include "common/Clock.h"
#include "link/PortBackend.h"

#include <QByteArray>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// What went over a tapped line, and a gate on what comes back: while it is held, a read waits
// (the exchange stays under way, as on a real line) until the test opens it.
struct Tap {
    bool held = false;
    QByteArray written;
    std::vector<bool> breaks;       // each break set (true) or let go (false), in order
    std::vector<qint64> breakTimes; // when, on `clock` (when one is given)
    const IClock* clock = nullptr;
    std::deque<std::function<void()>> waiting;

    void Hold() { held = true; }
    void Open() {
        held = false;
        while (!waiting.empty()) {
            auto next = std::move(waiting.front());
            waiting.pop_front();
            next();
        }
    }
    // The request of every tester frame written, as hex ("21 01"); a stray byte ends the list.
    QStringList Requests() const {
        QStringList out;
        for (qsizetype at = 0; at + 3 < written.size();) {
            const int length = quint8(written.at(at)) & 0x3F;
            if (length == 0 || quint8(written.at(at)) < 0x80)
                break;
            out << written.mid(at + 3, length).toHex(' ');
            at += length + 4;
        }
        return out;
    }
};

// A line that passes everything on to another and tells its tap what is written.
class TapLine : public PortBackend {
public:
    TapLine(std::unique_ptr<PortBackend> inner, std::shared_ptr<Tap> tap)
        : inner_(std::move(inner)), tap_(std::move(tap)) {}
    bool Open(int baud) override { return inner_->Open(baud); }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool Flush() override { return inner_->Flush(); }
    bool WriteByte(quint8 b) override {
        tap_->written.append(char(b));
        return inner_->WriteByte(b);
    }
    bool ReadByte(quint8& b, int timeoutMs) override { return inner_->ReadByte(b, timeoutMs); }
    std::optional<QByteArray> ReadAsync(int count, int timeoutMs, ReadDone done) override {
        if (!tap_->held)
            return inner_->ReadAsync(count, timeoutMs, std::move(done));
        tap_->waiting.push_back([this, count, timeoutMs, done] {
            if (const auto r = inner_->ReadAsync(count, timeoutMs, done))
                done(*r);
        });
        return std::nullopt;
    }
    std::optional<QByteArray> ReadUntilAsync(char terminator, int maxCount, int timeoutMs,
                                             ReadDone done) override {
        if (!tap_->held)
            return inner_->ReadUntilAsync(terminator, maxCount, timeoutMs, std::move(done));
        tap_->waiting.push_back([this, terminator, maxCount, timeoutMs, done] {
            if (const auto r = inner_->ReadUntilAsync(terminator, maxCount, timeoutMs, done))
                done(*r);
        });
        return std::nullopt;
    }
    bool SetBaudRate(int baud) override { return inner_->SetBaudRate(baud); }
    bool SetBreak(bool on) override {
        tap_->breaks.push_back(on);
        if (tap_->clock)
            tap_->breakTimes.push_back(tap_->clock->NowUs());
        return inner_->SetBreak(on);
    }
    PortFailure Failure() const override { return inner_->Failure(); }
    bool Lost() const override { return inner_->Lost(); }

private:
    std::unique_ptr<PortBackend> inner_;
    std::shared_ptr<Tap> tap_;
};

// Every line a factory makes, tapped.
inline PortBackendFactory Tapped(PortBackendFactory lines, std::shared_ptr<Tap> tap) {
    return [lines = std::move(lines), tap](const QString& name) -> std::unique_ptr<PortBackend> {
        auto inner = lines(name);
        if (!inner)
            return nullptr;
        return std::make_unique<TapLine>(std::move(inner), tap);
    };
}
