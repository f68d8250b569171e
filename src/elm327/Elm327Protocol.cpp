#include "elm327/Elm327Protocol.h"

#include "common/Clock.h"
#include "link/diagnosis/PortFailure.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/AnswerMatch.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/TrafficHistory.h"

#include <algorithm>

namespace {
const QString kSource = QStringLiteral("ELM327");
const QString kUnnamed = QStringLiteral("ELM327");
} // namespace

Elm327Protocol::Elm327Protocol(KwpTransport& link) : link_(link) {}

QString Elm327Protocol::Name() const {
    return name_.isEmpty() ? kUnnamed : name_;
}

QString Elm327Protocol::NameIn(const ElmAnswer& a) {
    return a.version.isEmpty() ? a.banner : a.version;
}

// Required: echo off (answers are read without it), headers on (the length and checksum of
// every answer are checked here, and a dongle that cuts long answers is caught by them),
// protocol 5 and the controller's header. Optional: line feeds and spaces off only save bytes;
// long messages (a dongle without AT AL may cut the 35-byte record; each cut answer is then
// reported); key-byte checks off (a dongle that does not know the controller's key bytes
// would refuse the fast init); the dongle's own wake-up messages off (the session's
// TesterPresent keeps the line alive; a clone that keeps its own sends them only after about
// 3 s without traffic, which a session never leaves); the response time-out from the query
// interval (otherwise the dongle's 200 ms).
QList<Elm327Protocol::Setting> Elm327Protocol::Settings(double intervalMs) {
    return {
        {QStringLiteral("ATE0"), true},
        {QStringLiteral("ATL0"), false},
        {QStringLiteral("ATS0"), false},
        {QStringLiteral("ATH1"), true},
        {QStringLiteral("ATAL"), false},
        {QStringLiteral("ATSP5"), true},
        {QStringLiteral("ATSH8110F1"), true},
        {QStringLiteral("ATKW0"), false},
        {QStringLiteral("ATSW00"), false},
        {QStringLiteral("ATST") + ElmCodec::TimeoutArgument(intervalMs), false},
    };
}

void Elm327Protocol::Report(const QString& message, int kind) {
    if (link_.Port().LineLost())
        return;
    link_.Log().LogEvent(kSource, message, kind);
}

void Elm327Protocol::ReportOnce(const QString& problem) {
    if (problem == lastProblem_)
        return;
    lastProblem_ = problem;
    Report(problem, ekError);
}

bool Elm327Protocol::Ready() const {
    return started_ && startedOn_ == link_.Port().OpenCount();
}

Task<void> Elm327Protocol::DiscardStray(bool report) {
    QByteArray stray;
    // What is there already, up to a prompt at a time; a few prompts' worth at most.
    for (int i = 0; i < 4; ++i) {
        const QByteArray got = co_await link_.ReadUntil(ElmCodec::kPrompt, kMaxAnswer, 0);
        stray += got;
        if (!got.endsWith(ElmCodec::kPrompt))
            break;
    }
    if (report)
        ReportStray(stray);
}

void Elm327Protocol::ReportStray(const QByteArray& stray) {
    if (stray.isEmpty())
        return;
    const QString text = ElmCodec::Printable(stray);
    NoticeRestart(text);
    Report(QStringLiteral("Посторонние байты от адаптера отброшены: «") + text +
               QStringLiteral("»|"),
           ekWarning);
}

void Elm327Protocol::NoticeRestart(const QString& text) {
    // Its name unasked: the dongle has started afresh (the name may be any a clone gives).
    const bool named = !ElmCodec::VersionIn(text).isEmpty() ||
                       (!name_.isEmpty() && text.contains(name_, Qt::CaseInsensitive));
    if (named || text.contains(QLatin1String("LV RESET")))
        started_ = false;
}

bool Elm327Protocol::Send(const QString& line) {
    link_.History().AddTransmit(line);
    const QByteArray bytes = line.toLatin1() + '\r';
    TCommPortDriver& port = link_.Port();
    for (char c : bytes) {
        if (!port.SendByte(quint8(c)))
            return false;
    }
    return true;
}

Task<QByteArray> Elm327Protocol::Resync() {
    // Any character stops a dongle that is still at it ("STOPPED"); one that has finished
    // takes a blank for nothing. (A carriage return alone would make an idle dongle repeat the
    // last command: a second ECU reset, say.)
    TCommPortDriver& port = link_.Port();
    if (!port.SendByte(quint8(' ')))
        co_return QByteArray();
    link_.History().AddTransmit(QStringLiteral("(прерывание)"));
    const QByteArray rest = co_await link_.ReadUntil(ElmCodec::kPrompt, kMaxAnswer, kStopWaitMs);
    // Whatever follows the prompt belongs to nothing; the line is quiet before the next line.
    const QByteArray after = co_await link_.Drain(kQuietMs, kDrainBoundMs);
    ReportStray(after);
    co_return rest;
}

Task<ElmAnswer> Elm327Protocol::Command(QString line, int timeoutMs, bool discardFirst,
                                        QByteArray request) {
    if (discardFirst)
        co_await DiscardStray(true);
    if (!Send(line)) {
        ElmAnswer none = ElmCodec::Parse({}, line);
        co_return none;
    }
    const qint64 sentMs = link_.Clock().TickMs();
    QByteArray got = co_await link_.ReadUntil(ElmCodec::kPrompt, kMaxAnswer, timeoutMs);
    // "Response pending": the controller is at it, and the dongle waits on; so do we, up to
    // P2*.
    while (!got.endsWith(ElmCodec::kPrompt) && !request.isEmpty() &&
           ElmCodec::OnlyPending(ElmCodec::Parse(got, line), request)) {
        const qint64 leftMs = sentMs + kResponsePendingMaxMs - link_.Clock().TickMs();
        if (leftMs <= 0)
            break;
        const QByteArray more = co_await link_.ReadUntil(ElmCodec::kPrompt, kMaxAnswer,
                                                         int(std::min<qint64>(leftMs, timeoutMs)));
        if (more.isEmpty())
            break;
        got += more;
    }
    // No prompt in time: no command goes out before the dongle is back in step.
    bool interrupted = false;
    TCommPortDriver& port = link_.Port();
    if (!got.endsWith(ElmCodec::kPrompt) && port.Connected() && !port.LineLost()) {
        got += co_await Resync();
        interrupted = true;
    }
    ElmAnswer answer = ElmCodec::Parse(got, line);
    answer.interrupted = interrupted;
    for (const QString& l : answer.lines)
        link_.History().AddReceive(l);
    co_return answer;
}

Task<bool> Elm327Protocol::Reset() {
    // A quick reset first; a clone that lacks it is reset in full. Clones name themselves as
    // they like ("OBDII v1.5", "innocar"): any name will do, the set-up after it tells.
    ElmAnswer a = co_await Command(QStringLiteral("ATWS"), kResetTimeoutMs);
    if (NameIn(a).isEmpty())
        a = co_await Command(QStringLiteral("ATZ"), kResetTimeoutMs);
    if (!NameIn(a).isEmpty()) {
        name_ = NameIn(a);
        co_return true;
    }
    TCommPortDriver& port = link_.Port();
    // A network line that never came up fails here rather than when it was opened.
    if (port.LineLost())
        link_.Log().LogEvent(kSource, PortFailureText(port.Failure()) + QLatin1Char('|'), ekError);
    else if (a.empty)
        Report(QStringLiteral("Адаптер ELM327 не отвечает на сброс (ATWS, ATZ)|Проверьте "
                              "подключение адаптера, его тип и скорость в параметрах "
                              "соединения|"),
               ekError);
    else
        // A plain K-line adapter only echoes the command back.
        Report(QStringLiteral("На сброс (ATZ) ответил не ELM327: «") +
                   (a.text.isEmpty() ? a.lines.join(QStringLiteral(" / ")) : a.text) +
                   QStringLiteral("»|Проверьте тип адаптера в параметрах соединения|"),
               ekError);
    co_return false;
}

Task<bool> Elm327Protocol::Start() {
    TCommPortDriver& port = link_.Port();
    const QStringList refusedBefore = refused_;
    started_ = false;
    startedOn_ = port.OpenCount();
    name_.clear();
    refused_.clear();
    answerCount_ = true;
    lastProblem_.clear();
    if (!port.Connected())
        co_return false;
    // A banner from power-on or the end of another program's work is no answer to us.
    co_await DiscardStray(false);
    const bool reset = co_await Reset();
    if (!reset)
        co_return false;
    for (const Setting& s : Settings(link_.IntervalMs())) {
        const ElmAnswer a = co_await Command(s.command, kCommandTimeoutMs);
        if (a.ok)
            continue;
        if (!s.required && !a.empty) {
            refused_ << s.command;
            continue;
        }
        // A device that named itself but does not take the set-up is no ELM327 either.
        Report(Name() + QStringLiteral(" не выполнил команду ") + s.command + QStringLiteral(": ") +
                   (a.empty ? QStringLiteral("нет ответа")
                            : QStringLiteral("«") + a.text + QStringLiteral("»")) +
                   QLatin1Char('|'),
               ekError);
        co_return false;
    }
    // Said once for a dongle, not at every reconnection.
    if (!refused_.isEmpty() && refused_ != refusedBefore)
        Report(Name() + QStringLiteral(" не знает команд ") + refused_.join(QStringLiteral(", ")) +
                   QStringLiteral(": Kelvo обходится без них|"),
               ekWarning);
    started_ = true;
    co_return true;
}

Task<AdapterProtocol::Reply> Elm327Protocol::Exchange(QByteArray request) {
    Reply reply;
    reply.outcome = ExchangeRecord::Outcome::NoEcho;
    reply.silent = true;
    if (!link_.Port().Connected()) {
        ReportOnce(QStringLiteral("Порт адаптера закрыт: запрос не отправлен|"));
        co_return reply;
    }
    // Before the dongle's state is trusted: what it sent unasked may say it restarted.
    co_await DiscardStray(true);
    if (!Ready()) {
        const bool ready = co_await Start();
        if (!ready)
            co_return reply;
    }
    const int timeoutMs = int(link_.IntervalMs()) + kAnswerSlackMs;
    const bool count = answerCount_;
    ElmAnswer a =
        co_await Command(ElmCodec::RequestLine(request, count), timeoutMs, false, request);
    if (count && a.status == ElmStatus::NotUnderstood && a.frames.isEmpty()) {
        // A dongle that does not know the answer count: asked again without it, and from now
        // on never with it, unless it refuses the request itself too.
        a = co_await Command(ElmCodec::RequestLine(request, false), timeoutMs, true, request);
        answerCount_ = a.status == ElmStatus::NotUnderstood;
    }
    NoticeRestart(a.text);
    const ElmVerdict v = ElmCodec::Judge(a, Name(), request);
    reply.response = v.response;
    reply.outcome = v.outcome;
    reply.silent = v.silent;
    reply.adapterError = v.adapterError;
    if (!v.problem.isEmpty())
        ReportOnce(v.problem);
    else
        lastProblem_.clear();
    co_return reply;
}

Task<void> Elm327Protocol::WakeUp() {
    if (!Ready())
        co_return; // the start before the next request sets the dongle up afresh anyway
    // The dongle closes its protocol and does its own fast init: the ISO 14230-2 wake-up on
    // its K-line side. A dongle without AT FI does it before the next request instead.
    co_await Command(QStringLiteral("ATPC"), kCommandTimeoutMs);
    co_await Command(QStringLiteral("ATFI"), kResetTimeoutMs);
}

Task<bool> Elm327Protocol::Check() {
    checkDetail_.clear();
    co_await DiscardStray(false);
    const ElmAnswer a = co_await Command(QStringLiteral("ATI"), kCommandTimeoutMs);
    if (!NameIn(a).isEmpty()) {
        checkDetail_ = NameIn(a);
        co_return true;
    }
    TCommPortDriver& port = link_.Port();
    if (port.LineLost())
        checkDetail_ = PortFailureText(port.Failure());
    else if (a.empty)
        checkDetail_ = QStringLiteral("Адаптер ELM327 не ответил на команду ATI.");
    else
        checkDetail_ = QStringLiteral("На команду ATI ответил не ELM327: «") +
                       (a.text.isEmpty() ? a.lines.join(QStringLiteral(" / ")) : a.text) +
                       QStringLiteral("».");
    co_return false;
}
