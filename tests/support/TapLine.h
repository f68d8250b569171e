#pragma once

#include "support/KwpFrames.h"

#include "common/Clock.h"
#include "link/lines/PortBackend.h"

#include <QByteArray>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// What went over a tapped line, and a gate on what comes back: while it is held, a read waits
// (the exchange stays under way, as on a real line) until the test opens it.
struct Tap {
    // The line's traffic in the order it happened: bytes the tester wrote, bytes it read.
    struct Piece {
        bool fromTester;
        QByteArray bytes;
    };

    bool held = false;
    QByteArray written; // every byte the line took, in order
    QByteArray read;    // every byte the program read from it, echoes included, in order
    std::vector<Piece> traffic;
    // Runs after each byte the line took (e.g. to act when a request is whole on the line).
    std::function<void()> afterWrite;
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
    void Clear() {
        written.clear();
        read.clear();
        traffic.clear();
    }
    void Wrote(char b) {
        written.append(b);
        if (traffic.empty() || !traffic.back().fromTester)
            traffic.push_back({true, {}});
        traffic.back().bytes.append(b);
        if (afterWrite)
            afterWrite();
    }
    void Heard(const QByteArray& bytes) {
        read += bytes;
        if (bytes.isEmpty())
            return;
        if (traffic.empty() || traffic.back().fromTester)
            traffic.push_back({false, {}});
        traffic.back().bytes.append(bytes);
    }
    // The length of the frame `f` begins (header, data, checksum) by its length fields; -1
    // while too few of its bytes are there to tell.
    static qsizetype FrameLength(const QByteArray& f) {
        if (f.isEmpty())
            return -1;
        const int length = quint8(f.at(0)) & 0x3F;
        if (length > 0)
            return 3 + length + 1;
        return f.size() < 4 ? -1 : 4 + quint8(f.at(3)) + 1;
    }
    // Where the traffic breaks strict alternation, in words; empty when it never does. Each
    // request must be written whole before anything is read, and what is read before the next
    // request must be its echo and then at most one whole answer: a request written while an
    // answer is still coming, or two exchanges at once, shows here.
    QString AlternationFault() const {
        QByteArray frame, request, heard;
        int n = 0;
        auto heardFits = [&]() -> QString {
            if (request.isEmpty())
                return heard.isEmpty() ? QString() : QStringLiteral("bytes read before a request");
            if (!heard.startsWith(request))
                return QStringLiteral("no whole echo of ") + request.toHex(' ');
            const QByteArray answer = heard.mid(request.size());
            if (!answer.isEmpty() && FrameLength(answer) != answer.size())
                return QStringLiteral("not one whole answer to ") + request.toHex(' ') +
                       QStringLiteral(": ") + answer.toHex(' ');
            return {};
        };
        for (const Piece& p : traffic) {
            if (!p.fromTester) {
                if (!frame.isEmpty())
                    return QStringLiteral("read while request %1 was being written").arg(n);
                heard += p.bytes;
                continue;
            }
            for (char b : p.bytes) {
                if (frame.isEmpty())
                    if (const QString fault = heardFits(); !fault.isEmpty())
                        return QStringLiteral("before request %1: ").arg(n) + fault;
                frame.append(b);
                if (FrameLength(frame) == frame.size()) {
                    request = std::exchange(frame, {});
                    heard.clear();
                    ++n;
                }
            }
        }
        return {};
    }
    // The request of every tester frame written, as hex ("21 01"); a stray byte ends the list.
    QStringList Requests() const {
        QStringList out;
        for (const KwpLineFrame& f : SplitKwpFrames(written))
            out << QString::fromLatin1(f.data.toHex(' '));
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
        if (!inner_->WriteByte(b))
            return false;
        tap_->Wrote(char(b));
        return true;
    }
    bool ReadByte(quint8& b, int timeoutMs) override {
        if (!inner_->ReadByte(b, timeoutMs))
            return false;
        tap_->Heard(QByteArray(1, char(b)));
        return true;
    }
    std::optional<QByteArray> ReadAsync(int count, int timeoutMs, ReadDone done) override {
        if (!tap_->held)
            return Seen(inner_->ReadAsync(count, timeoutMs, Seeing(std::move(done))));
        tap_->waiting.push_back([this, count, timeoutMs, done = Seeing(std::move(done))] {
            if (const auto r = inner_->ReadAsync(count, timeoutMs, done))
                done(*r);
        });
        return std::nullopt;
    }
    std::optional<QByteArray> ReadUntilAsync(char terminator, int maxCount, int timeoutMs,
                                             ReadDone done) override {
        if (!tap_->held)
            return Seen(
                inner_->ReadUntilAsync(terminator, maxCount, timeoutMs, Seeing(std::move(done))));
        tap_->waiting.push_back(
            [this, terminator, maxCount, timeoutMs, done = Seeing(std::move(done))] {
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
    void LookCloserAtFailure() override { inner_->LookCloserAtFailure(); }
    bool Lost() const override { return inner_->Lost(); }

private:
    // What a read hands back, noted on the tap on its way.
    std::optional<QByteArray> Seen(std::optional<QByteArray> got) {
        if (got)
            tap_->Heard(*got);
        return got;
    }
    ReadDone Seeing(ReadDone done) {
        return [tap = tap_, done = std::move(done)](QByteArray got) {
            tap->Heard(got);
            done(std::move(got));
        };
    }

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
