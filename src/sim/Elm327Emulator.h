#pragma once

#include "sim/SimDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>

class EcuEmulator;

// An ELM327 dongle in front of the emulated K-line controller, driven by timestamps like the
// controller itself. It takes command lines ended by a carriage return and answers each with
// lines ended by its prompt '>'; requests in hex go out on the K-line as ISO 14230 frames with
// the header set by AT SH (a fast init first, "SEARCHING..." while the protocol is automatic),
// and the controller's answers come back as lines of hex ("NO DATA" when none comes within
// the AT ST time-out). A byte that arrives while it is busy stops it ("STOPPED").
//
// The AT subset: Z, WS, D, I, @1, E, L, S, H, AL, NL, SP, TP, DP, DPN, SH, KW0/KW1, KW, SW, WM,
// ST, AT0-2, PC, RV, FI; anything else is "?". It never sends wake-up messages of its own.
class Elm327Emulator : public SimDevice {
public:
    enum class Quirk {
        None,
        // A clone calling itself "ELM327 v2.1" that lacks commands: AT WS, KW0/KW1, SW, WM,
        // AT0-2 and the number of answers after a request get "?".
        LackingClone,
        // A clone that cuts every message from the controller after seven data bytes, and
        // says "OK" to AT AL all the same.
        Truncating,
    };

    struct Options {
        // Characters at the serial speed, K-line bytes and pauses as on the car; off: every
        // answer is there at once.
        bool realTime = true;
        int serialBaud = 38400;
        Quirk quirk = Quirk::None;
        int resetMs = 800;    // AT Z: the dongle's power-on test
        int warmStartMs = 30; // AT WS
        // What real dongles do besides (all off by default):
        QString name;                // its name on ATZ, ATWS and ATI, as a clone gives it
        bool busInitNoSpace = false; // "BUSINIT: ...OK", as some print it
        QStringList refuse;          // AT commands (by their start: "ATAL", "ATST") answered "?"
        // Every stallEvery-th request's answer is held stallMs on its way to the tester, as a
        // Bluetooth link stalls now and then; everything after it queues behind. The dongle
        // itself has finished meanwhile.
        int stallEvery = 0;
        int stallMs = 1500;
        // Every errorEvery-th request is answered with errorWord ("BUS BUSY", "FB ERROR")
        // instead of going out on the K-line.
        int errorEvery = 0;
        QString errorWord = QStringLiteral("BUS BUSY");
    };

    static constexpr qint64 kP3MinUs = 55000;       // bus quiet before each request
    static constexpr qint64 kInitPatternUs = 50000; // the fast init's 25 ms low, 25 ms high
    static constexpr int kShortMessage = 7;         // data bytes of a message without AT AL

    Elm327Emulator(std::shared_ptr<EcuEmulator> ecu, Options options);

    void TesterByte(quint8 b, qint64 nowUs) override;
    bool PeekByte(int k, quint8& b, qint64& availableAtUs) const override;
    void PopByte() override;
    void Reset() override;
    bool Unplugged() const override;

    // "ELM327 v1.5", or the clone's "ELM327 v2.1".
    QString Version() const;
    const Options& GetOptions() const { return options_; }
    // The personality changed on the way (a dongle that starts to fail mid-drive).
    Options& EditOptions() { return options_; }
    EcuEmulator& Ecu() { return *ecu_; }
    bool BusInitialised() const { return busInit_; }
    bool Echo() const { return echo_; }
    bool Headers() const { return headers_; }
    // The settings a power-on gives.
    void Defaults();

private:
    // One message out on the K-line and what the controller sent back in time.
    struct Heard {
        QList<QByteArray> frames; // whole messages, header to checksum, as far as they came
        QList<bool> complete;
        int answers = 0;    // frames that are not "response pending"
        QList<qint64> ends; // when each frame's last byte was heard
        qint64 requestEndUs = 0;
        qint64 lastUs = 0; // the last byte heard (or the request's end)
    };

    void Line(QByteArray line, qint64 atUs);
    void At(const QByteArray& command, qint64 atUs);
    void Request(const QByteArray& digits, qint64 atUs);
    // The wake-up pattern and StartCommunication with the header's addresses; true when the
    // controller answered with key bytes this dongle accepts. atUs moves past it.
    bool FastInit(qint64& atUs);
    Heard Send(const QByteArray& data, qint64 atUs, int expected);
    QString FrameText(const QByteArray& frame, bool complete) const;
    // "BUS INIT: ...OK" / "...ERROR", spelt as this dongle spells it.
    QString BusInit(bool up) const;
    // Prints the lines, a blank one and the prompt; busy until the prompt is out.
    void Answer(const QStringList& lines, qint64 atUs);
    void Banner(qint64 atUs);
    qint64 Print(const QByteArray& text, qint64 atUs);
    QByteArray Eol() const {
        return linefeeds_ ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
    }
    qint64 CharUs() const;
    qint64 TimeoutUs() const;
    bool Lacks() const { return options_.quirk == Quirk::LackingClone; }
    bool Refuses(const QByteArray& command) const;
    bool Every(int n) const { return n > 0 && requests_ % quint64(n) == 0; }

    std::shared_ptr<EcuEmulator> ecu_;
    Options options_;
    struct Out {
        quint8 value;
        qint64 atUs;
    };
    std::deque<Out> out_;
    qint64 lastOutUs_ = 0;   // the dongle's own output: when its last byte is out
    qint64 deliveredUs_ = 0; // the link's: when its last byte reaches the tester
    qint64 stallUs_ = 0;     // the hold on the answer being printed
    quint64 requests_ = 0;   // requests taken, for the stall and the error word
    QByteArray input_;
    QByteArray lastLine_;
    qint64 busyUntilUs_ = 0;
    bool resetting_ = false; // busy with a reset: what comes meanwhile is lost
    qint64 busFreeUs_ = 0;

    bool echo_ = true;
    bool linefeeds_ = true;
    bool spaces_ = true;
    bool headers_ = false;
    bool allowLong_ = false;
    bool keyWordCheck_ = true;
    int protocol_ = 0; // 0: automatic; 5: ISO 14230-4 fast init
    bool automatic_ = true;
    QByteArray header_;
    int timeoutUnits_ = 0x32;
    bool busInit_ = false;
    QByteArray keyBytes_;
};
