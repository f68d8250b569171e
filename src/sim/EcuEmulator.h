#pragma once

#include "sim/SimDevice.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <optional>

// A K-line adapter with an engine controller behind it, driven by timestamps in microseconds.
// The adapter echoes every byte the tester sends; the controller assembles ISO 14230 request
// frames addressed to it and answers each after a short delay. The engine behind it warms up,
// idles and revs as a function of the emulator's own time (timestamp 0 is ignition on).
class EcuEmulator : public SimDevice {
public:
    enum class Layout { Euro2, Russia83 };

    enum class Fault {
        SilentController, // the adapter echoes, the controller never answers
        NoEcho,           // the controller answers, the adapter does not echo
        WrongKeyBytes,    // StartCommunication is answered with key bytes E9 8F
        BadChecksum,      // every response frame carries a wrong checksum
        LostByte,         // one byte in the middle of every response frame never arrives
        SlowAnswers,      // the controller answers only after Options::slowAnswerMs
        Unplugged,        // nothing at all comes back, and the port cannot be opened
    };

    struct Options {
        Layout layout = Layout::Euro2;
        // Bytes take 10 bits at 10400 baud on the wire; off: every byte is there at once.
        bool realTime = true;
        int delayMinMs = 25; // controller answer delay, drawn per answer from the seed
        int delayMaxMs = 50;
        quint32 seed = 1;
        int resetSilenceMs = 3000; // the controller is deaf this long after ECUReset
        int slowAnswerMs = 1500;   // answer delay under Fault::SlowAnswers
        // StartCommunication is answered only after the ISO 14230-2 wake-up: the line idle for
        // at least 300 ms, held low (a break) for 25 ms, then high for 25 ms.
        bool wakeUpOnly = false;
        // Every lateEvery-th answer (0: none) comes lateMs late, and comes even when the tester
        // has sent another request meanwhile: a controller busy elsewhere, as some are.
        int lateEvery = 0;
        int lateMs = 700;
        // Every pendingEvery-th answer (0: none) is first "response pending" (7F sid 78), the
        // real one pendingMs after it.
        int pendingEvery = 0;
        int pendingMs = 2000;
    };

    static constexpr qint64 kByteTimeUs = 962; // 10 bits at 10400 baud
    static constexpr qint64 kFrameGapUs = 50000;
    static constexpr quint8 kEcuAddress = 0x10;
    static constexpr quint8 kTesterAddress = 0xF1;

    // No byte timing and no answer delay: what unit tests on a manual clock want.
    static Options FastOptions(Layout layout = Layout::Euro2);

    EcuEmulator();
    explicit EcuEmulator(const Options& options);

    // A byte the tester put on the wire at nowUs.
    void TesterByte(quint8 b, qint64 nowUs) override;
    // The next byte the tester will receive and the moment it has fully arrived.
    bool PeekByte(quint8& b, qint64& availableAtUs) const;
    // The same for the k-th byte still to come (0 is the next); false when fewer are pending.
    bool PeekByte(int k, quint8& b, qint64& availableAtUs) const override;
    void PopByte() override;
    // Drops pending output and any half-received frame (port flush or close). The
    // controller's session state is not touched.
    void Reset() override;
    bool Unplugged() const override { return HasFault(Fault::Unplugged); }
    // The tester holds the line low (a break) or lets it go at nowUs. The adapter echoes the
    // low line as one zero byte when it ends.
    void LineBreak(bool on, qint64 nowUs) override;

    // The ignition goes off at atUs for forUs: the controller says nothing meanwhile (the
    // adapter, fed by the car's battery, still echoes) and comes back with neither
    // communication nor session. A controller that has restarted (here, or after ECUReset)
    // stays silent to everything but StartCommunication, as a real one does.
    void PowerOff(qint64 atUs, qint64 forUs);

    void SetFault(Fault fault, bool on = true);
    bool HasFault(Fault fault) const;
    void ClearFaults();

    // Answers 0x21 0x01 / 0x21 0x03 with exactly these payload bytes (the echoed local
    // identifier first, as the tester's payload starts) until cleared with an empty array.
    void SetEngineRecordOverride(const QByteArray& payload);
    void SetAdcRecordOverride(const QByteArray& payload);
    // Where answers come from before the built-in controller is asked: the source gets each
    // complete request addressed to the controller (service identifier first) and the moment
    // it arrived. Nothing means the built-in controller answers; an empty array means silence;
    // anything else is sent back as the response's data bytes after the usual delay. An empty
    // source (the default) leaves every answer to the built-in controller.
    using AnswerSource =
        std::function<std::optional<QByteArray>(const QByteArray& request, qint64 nowUs)>;
    void SetAnswerSource(AnswerSource source) { answerSource_ = std::move(source); }

    // Replaces the stored trouble codes (clearing them empties this list).
    void SetStoredCodes(const QList<quint16>& codes);
    QList<quint16> StoredCodes() const;
    // Requests starting with these bytes get the negative answer 7F <sid> <code> (12: not
    // supported; 22: conditions not correct), or no answer at all.
    void RejectRequest(const QByteArray& requestPrefix, quint8 code = 0x12);
    void SilenceRequest(const QByteArray& requestPrefix);
    void ClearRejections();
    // The diagnostic session ends (its keep-alive timer ran out): the controller stays in
    // communication and refuses what needs a session with 7F <sid> 22.
    void DropSession() { session_ = false; }

    // The live records at a moment, as the tester's payload (identifier first).
    QByteArray EngineRecord(qint64 nowUs) const;
    QByteArray AdcRecord(qint64 nowUs) const;
    // The controller's memory as ReadMemoryByAddress reports it; page 0xFD holds the
    // lambda self-learning table.
    quint8 MemoryByte(quint32 address) const;

    bool CommunicationStarted() const { return communication_; }
    bool SessionOpen() const { return session_; }
    const Options& GetOptions() const { return options_; }

private:
    struct OutByte {
        quint8 value;
        qint64 atUs;            // fully received by the tester
        qint64 responseStartUs; // first byte's start of transmission; -1 for echoes
        bool continues = false; // a response frame's byte after its first
    };

    void FrameComplete(qint64 wireUs);
    static bool LateFirst(const OutByte& late, const OutByte& other);
    QByteArray Answer(const QByteArray& request, qint64 nowUs);
    QByteArray DataService(const QByteArray& request, qint64 nowUs);
    // A late answer is committed: the tester's next bytes do not cancel it.
    void SendResponse(const QByteArray& data, qint64 earliestUs, bool committed = false);
    qint64 WireFreeUs() const;
    qint64 Schedule(qint64 earliestStartUs) const;
    void CancelPendingResponse(qint64 nowUs);
    int NextDelayMs();

    Options options_;
    quint32 faults_ = 0;
    quint32 rng_;

    std::deque<OutByte> out_;
    std::deque<OutByte> late_; // late answers (Options::lateEvery), each at its own time
    QByteArray frame_;
    qint64 lastTesterByteUs_ = 0;
    qint64 lastTesterWireUs_ = 0;

    bool communication_ = false;
    bool session_ = false;
    bool restarted_ = false; // silent until StartCommunication
    // The wake-up: the last moment the line was busy, the break's start and end, whether the
    // last break was a valid wake-up so far, and whether the frame being received follows one.
    qint64 lineBusyUs_ = -1'000'000'000;
    qint64 breakStartUs_ = -1;
    qint64 breakEndUs_ = -1;
    bool wakeUpPending_ = false;
    bool frameWoken_ = false;
    bool resetPending_ = false;
    quint64 answers_ = 0; // answers given, for Options::lateEvery
    qint64 deafUntilUs_ = -1;

    QList<quint16> storedCodes_;
    QByteArray engineOverride_;
    QByteArray adcOverride_;
    struct Rejection {
        QByteArray prefix;
        int code; // -1: no answer
    };
    QList<Rejection> rejected_;
    AnswerSource answerSource_;
};
