#include "elm327/Elm327Protocol.h"

#include "link/EventLog.h"
#include "link/KwpTransport.h"
#include "link/PortFailure.h"
#include "link/TCommPortDriver.h"
#include "link/TrafficHistory.h"

namespace {
const QString kSource = QStringLiteral("ELM327");
const QString kUnnamed = QStringLiteral("ELM327");
} // namespace

Elm327Protocol::Elm327Protocol(KwpTransport& link) : link_(link) {}

QString Elm327Protocol::Name() const {
    return name_.isEmpty() ? kUnnamed : name_;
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
    int waitMs = awaitingPrompt_ ? kLateRestMs : 0;
    awaitingPrompt_ = false;
    QByteArray stray;
    // What is there already, up to a prompt at a time; a few prompts' worth at most.
    for (int i = 0; i < 4; ++i) {
        const QByteArray got = co_await link_.ReadUntil(ElmCodec::kPrompt, kMaxAnswer, waitMs);
        stray += got;
        if (!got.endsWith(ElmCodec::kPrompt))
            break;
        waitMs = 0;
    }
    if (report && !stray.isEmpty()) {
        const QString text = ElmCodec::Printable(stray);
        NoticeRestart(text);
        Report(QStringLiteral("Посторонние байты от адаптера отброшены: «") + text +
                   QStringLiteral("»|"),
               ekWarning);
    }
}

void Elm327Protocol::NoticeRestart(const QString& text) {
    if (!ElmCodec::VersionIn(text).isEmpty() || text.contains(QLatin1String("LV RESET")))
        started_ = false;
}

Task<ElmAnswer> Elm327Protocol::Command(QString line, int timeoutMs, bool discardFirst) {
    if (discardFirst)
        co_await DiscardStray(true);
    link_.History().AddTransmit(line);
    const QByteArray bytes = line.toLatin1() + '\r';
    TCommPortDriver& port = link_.Port();
    for (char c : bytes) {
        if (!port.SendByte(quint8(c))) {
            ElmAnswer none = ElmCodec::Parse({}, line);
            co_return none;
        }
    }
    const QByteArray got = co_await link_.ReadUntil(ElmCodec::kPrompt, kMaxAnswer, timeoutMs);
    ElmAnswer answer = ElmCodec::Parse(got, line);
    for (const QString& l : answer.lines)
        link_.History().AddReceive(l);
    awaitingPrompt_ = !answer.prompt && !answer.empty;
    co_return answer;
}

Task<bool> Elm327Protocol::Reset() {
    // A quick reset first; a clone that lacks it is reset in full.
    ElmAnswer a = co_await Command(QStringLiteral("ATWS"), kResetTimeoutMs);
    if (a.version.isEmpty())
        a = co_await Command(QStringLiteral("ATZ"), kResetTimeoutMs);
    if (!a.version.isEmpty()) {
        name_ = a.version;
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
    ElmAnswer a = co_await Command(ElmCodec::RequestLine(request, count), timeoutMs, false);
    if (count && a.status == ElmStatus::NotUnderstood && a.frames.isEmpty()) {
        // A dongle that does not know the answer count: asked again without it, and from now
        // on never with it, unless it refuses the request itself too.
        a = co_await Command(ElmCodec::RequestLine(request, false), timeoutMs);
        answerCount_ = a.status == ElmStatus::NotUnderstood;
    }
    NoticeRestart(a.text);
    const ElmVerdict v = ElmCodec::Judge(a, Name());
    reply.response = v.response;
    reply.outcome = v.outcome;
    reply.silent = v.silent;
    if (!v.problem.isEmpty())
        ReportOnce(v.problem);
    else
        lastProblem_.clear();
    co_return reply;
}

Task<bool> Elm327Protocol::Check() {
    checkDetail_.clear();
    co_await DiscardStray(false);
    const ElmAnswer a = co_await Command(QStringLiteral("ATI"), kCommandTimeoutMs);
    if (!a.version.isEmpty()) {
        checkDetail_ = a.version;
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
