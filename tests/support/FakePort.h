#pragma once

#include "common/Clock.h"
#include "link/lines/PortBackend.h"

#include <QByteArray>
#include <algorithm>
#include <deque>
#include <memory>

// A scripted serial line: records what is written, answers reads from a queue. Reads past
// the queue time out on the clock (110 ms each), like a silent line.
struct FakeLine {
    bool openable = true;
    PortFailure openFailure; // what a refused open reports
    bool open = false;
    bool flushOk = true;
    bool echo = true;        // every written byte comes straight back
    int failWriteAfter = -1; // writes succeed this many times, then fail (-1: never)
    QByteArray written;
    std::deque<quint8> incoming;
    // One reply per complete request frame written, queued after its echo (empty: silence).
    std::deque<QByteArray> replies;
    QByteArray pending;
    IClock* clock = nullptr;
    // Bytes that arrive only once the clock has reached their time (a late answer).
    struct Later {
        qint64 atUs;
        QByteArray bytes;
    };
    std::deque<Later> later;

    void Queue(const QByteArray& bytes) {
        for (char c : bytes)
            incoming.push_back(quint8(c));
    }
    void QueueAt(qint64 atUs, const QByteArray& bytes) { later.push_back({atUs, bytes}); }
    // Moves what has arrived by now into the input.
    void Arrive() {
        while (clock && !later.empty() && later.front().atUs <= clock->NowUs()) {
            Queue(later.front().bytes);
            later.pop_front();
        }
    }
};

class FakePortBackend : public PortBackend {
public:
    explicit FakePortBackend(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
    bool Open(int) override { return line_->open = line_->openable; }
    PortFailure Failure() const override {
        return line_->openable ? PortFailure{} : line_->openFailure;
    }
    void Close() override { line_->open = false; }
    bool IsOpen() const override { return line_->open; }
    bool Flush() override {
        line_->incoming.clear();
        line_->pending.clear();
        return line_->flushOk;
    }
    bool WriteByte(quint8 b) override {
        if (!line_->open || line_->failWriteAfter == 0)
            return false;
        if (line_->failWriteAfter > 0)
            --line_->failWriteAfter;
        line_->written.append(char(b));
        if (line_->echo)
            line_->incoming.push_back(b);
        line_->pending.append(char(b));
        const int need = 4 + (quint8(line_->pending.at(0)) & 0x3F);
        if (line_->pending.size() >= need) {
            line_->pending.clear();
            if (!line_->replies.empty()) {
                line_->Queue(line_->replies.front());
                line_->replies.pop_front();
            }
        }
        return true;
    }
    bool ReadByte(quint8& b, int timeoutMs) override {
        if (!line_->open)
            return false;
        line_->Arrive();
        if (line_->incoming.empty() && line_->clock && !line_->later.empty()) {
            // What arrives within the time-out is waited for, no longer.
            const qint64 due = line_->later.front().atUs - line_->clock->NowUs();
            if (due <= qint64(timeoutMs) * 1000) {
                line_->clock->SleepUs(std::max<qint64>(due, 0));
                line_->Arrive();
            }
        }
        if (line_->incoming.empty()) {
            if (line_->clock)
                line_->clock->SleepUs(qint64(timeoutMs) * 1000);
            line_->Arrive();
            return false;
        }
        b = line_->incoming.front();
        line_->incoming.pop_front();
        return true;
    }
    bool SetBaudRate(int) override { return true; }

private:
    std::shared_ptr<FakeLine> line_;
};

inline PortBackendFactory FakeFactory(std::shared_ptr<FakeLine> line) {
    return [line](const QString&) { return std::make_unique<FakePortBackend>(line); };
}

// Builds an ISO 14230 frame as the controller (F1 <- 10) or tester would send it.
inline QByteArray KwpFrame(const QByteArray& data, quint8 target = 0xF1, quint8 source = 0x10) {
    QByteArray f;
    if (data.size() > 63) {
        f.append(char(0x80));
        f.append(char(target));
        f.append(char(source));
        f.append(char(data.size()));
    } else {
        f.append(char(0x80 + data.size()));
        f.append(char(target));
        f.append(char(source));
    }
    f.append(data);
    quint8 sum = 0;
    for (char c : f)
        sum = quint8(sum + quint8(c));
    f.append(char(sum));
    return f;
}

inline QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}
