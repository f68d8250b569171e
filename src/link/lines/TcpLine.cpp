/*
 * Carries the program's serial-style line over a TCP connection. Open only checks the address and
 * starts connecting; the socket's signals then drive the line through OnConnected, OnReadyRead and
 * OnBroken. Received bytes gather in buffered_, from which ReadByte takes one at a time and a
 * single asynchronous wait (wait_) takes its share through Take. Settle, OnTimeout or Lose end
 * that wait through Finish, which calls its callback once. Lose marks the line lost only once,
 * keeps the failure, aborts the socket and hands any pending wait what had already come.
 */
#include "link/lines/TcpLine.h"

#include <algorithm>

const QString TcpLine::kScheme = QStringLiteral("tcp://");

bool TcpLine::IsAddress(const QString& portName) {
    return portName.trimmed().startsWith(kScheme, Qt::CaseInsensitive);
}

bool TcpLine::ParseAddress(const QString& portName, QString* host, quint16* port) {
    if (!IsAddress(portName))
        return false;
    const QString rest = portName.trimmed().mid(kScheme.size());
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString h = rest.left(colon);
    // An IPv6 address is written in brackets: tcp://[fe80::1]:35000.
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    const uint p = rest.mid(colon + 1).toUInt(&ok);
    if (!ok || p == 0 || p > 65535 || h.isEmpty() || h.contains(QLatin1Char('/')))
        return false;
    *host = h;
    *port = quint16(p);
    return true;
}

TcpLine::TcpLine(const QString& portName, QObject* parent)
    : QObject(parent), name_(portName.trimmed()) {
    // Both timers fire once per start: the connect timer guards one attempt, and Settle restarts
    // the byte timer for each byte that comes; a precise timer keeps the short byte time-outs
    // close to what was asked.
    connectTimer_.setSingleShot(true);
    byteTimer_.setSingleShot(true);
    byteTimer_.setTimerType(Qt::PreciseTimer);
    connect(&socket_, &QTcpSocket::connected, this, &TcpLine::OnConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpLine::OnReadyRead);
    connect(&socket_, &QTcpSocket::disconnected, this, &TcpLine::OnBroken);
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A blocking read's own time-out is no failure of the connection.
        if (e != QAbstractSocket::SocketTimeoutError)
            OnBroken();
    });
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        // The timer is stopped by OnConnected or Lose, so firing means no connection within
        // kConnectTimeoutMs; 5000 / 1000 puts "5" into the message, and the kind is Other because
        // the line never came up.
        Lose(PortFailure::Kind::Other, QStringLiteral("адаптер не ответил за ") +
                                           QString::number(kConnectTimeoutMs / 1000) +
                                           QStringLiteral(" с"));
    });
    connect(&byteTimer_, &QTimer::timeout, this, &TcpLine::OnTimeout);
}

TcpLine::~TcpLine() {
    // The socket's signals are cut first, so the abort inside Close calls nothing back into this
    // object while it is being destroyed.
    QObject::disconnect(&socket_, nullptr, this, nullptr);
    Close();
}

bool TcpLine::Open(int) {
    // A lost line is not open, so Open on it starts a new attempt rather than returning true.
    if (IsOpen())
        return true;
    // Everything left by an earlier attempt is cleared, so the failure and the lost flag describe
    // only this one.
    failure_ = {};
    lost_ = false;
    wasConnected_ = false;
    buffered_.clear();
    // The only failure reported at once (NotFound); every later one arrives through Lose.
    if (!ParseAddress(name_, &host_, &port_)) {
        failure_ = {PortFailure::Kind::NotFound, name_, {}, {}, {}};
        return false;
    }
    // Set before connecting: OnBroken ignores socket signals unless opened_ is true.
    opened_ = true;
    connectTimer_.start(kConnectTimeoutMs);
    socket_.connectToHost(host_, port_);
    return true;
}

void TcpLine::Close() {
    // Cleared first so the disconnect and error signals caused by abort are ignored; a pending
    // wait still gets its callback, with what it had.
    opened_ = false;
    connectTimer_.stop();
    byteTimer_.stop();
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
    buffered_.clear();
    if (wait_)
        Finish();
}

bool TcpLine::IsOpen() const {
    // Also true while the host is being looked up or connected to, so WriteByte accepts bytes
    // during that time.
    return opened_ && !lost_ && socket_.state() != QAbstractSocket::UnconnectedState;
}

bool TcpLine::Flush() {
    buffered_.clear();
    // Drops both the buffered bytes and those still unread in the socket; the result only says
    // whether the line is still open.
    if (Connected())
        socket_.readAll();
    return IsOpen();
}

bool TcpLine::WriteByte(quint8 b) {
    if (!IsOpen())
        return false;
    const char c = char(b);
    return socket_.write(&c, 1) == 1;
}

bool TcpLine::ReadByte(quint8& b, int timeoutMs) {
    if (!IsOpen())
        return false;
    // While still connecting, the connection is waited for first, then data, each within
    // timeoutMs; waitForReadyRead delivers readyRead to OnReadyRead, which fills buffered_.
    if (buffered_.isEmpty() && !Connected() && !socket_.waitForConnected(timeoutMs))
        return false;
    if (buffered_.isEmpty() && !socket_.waitForReadyRead(std::max(timeoutMs, 0)))
        return false;
    if (buffered_.isEmpty())
        return false;
    b = quint8(buffered_.at(0));
    buffered_.remove(0, 1);
    return true;
}

QByteArray TcpLine::Take(int count, int terminator) {
    // Takes at most count bytes, cut just after the first terminator; e.g. buffered "AB\rCD",
    // count 10, terminator '\r': end 2, n = min(5, 3) = 3, so "AB\r" is taken and "CD" stays; -1
    // means no terminator.
    qsizetype n = std::min<qsizetype>(std::max(count, 0), buffered_.size());
    if (terminator >= 0) {
        const qsizetype end = buffered_.indexOf(char(terminator));
        if (end >= 0)
            n = std::min(n, end + 1);
    }
    const QByteArray taken = buffered_.left(n);
    buffered_.remove(0, n);
    return taken;
}

bool TcpLine::Complete(const Wait& w) {
    return w.got.size() >= w.count || (w.terminator >= 0 && w.got.endsWith(char(w.terminator)));
}

std::optional<QByteArray> TcpLine::ReadAsync(int count, int byteTimeoutMs, ReadDone done) {
    return StartWait(count, -1, byteTimeoutMs, std::move(done));
}

std::optional<QByteArray> TcpLine::ReadUntilAsync(char terminator, int maxCount, int byteTimeoutMs,
                                                  ReadDone done) {
    // Cast through quint8 so a terminator of 0x80 or above becomes 128..255 rather than a negative
    // value that would read as "no terminator".
    return StartWait(maxCount, quint8(terminator), byteTimeoutMs, std::move(done));
}

std::optional<QByteArray> TcpLine::StartWait(int count, int terminator, int byteTimeoutMs,
                                             ReadDone done) {
    // A closed line, a wait already pending or count <= 0 gets an empty array at once, and done is
    // never called.
    if (!IsOpen() || wait_ || count <= 0)
        return QByteArray();
    // Bytes already buffered count first; when they complete the wait the result is returned now
    // and done is not called, otherwise nullopt means done will be called later, once.
    Wait w{count, terminator, std::max(byteTimeoutMs, 0), Take(count, terminator), std::move(done)};
    if (Complete(w))
        return w.got;
    wait_ = std::move(w);
    // While the connection is being made, the time-out waits for it.
    if (Connected())
        byteTimer_.start(wait_->byteTimeoutMs);
    return std::nullopt;
}

void TcpLine::OnConnected() {
    connectTimer_.stop();
    wasConnected_ = true;
    // Lines of a few bytes each way: each goes out at once rather than waiting for more.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (wait_)
        byteTimer_.start(wait_->byteTimeoutMs);
}

void TcpLine::OnReadyRead() {
    // Everything is buffered; a wait takes only its share and the rest stays for the next read.
    buffered_ += socket_.readAll();
    if (wait_)
        Settle();
}

// Takes what has come; the time-out counts again from each byte that came.
void TcpLine::Settle() {
    Wait& w = *wait_;
    const qsizetype before = w.got.size();
    // Asks only for what the wait still lacks: count 4 with 1 got asks for 3; the timer restarts
    // only when bytes arrived, so an empty read does not extend it.
    w.got += Take(w.count - int(w.got.size()), w.terminator);
    if (Complete(w)) {
        Finish();
        return;
    }
    if (w.got.size() > before)
        byteTimer_.start(w.byteTimeoutMs);
}

void TcpLine::OnTimeout() {
    // The wait ends with what it has, possibly nothing; the caller tells a time-out by the shorter
    // result.
    if (wait_)
        Finish();
}

void TcpLine::OnBroken() {
    // Ignored after Close and once lost; a connection that was up becomes Lost, one never made
    // becomes Other.
    if (!opened_ || lost_)
        return;
    Lose(wasConnected_ ? PortFailure::Kind::Lost : PortFailure::Kind::Other, socket_.errorString());
}

void TcpLine::Lose(PortFailure::Kind kind, const QString& why) {
    if (lost_)
        return;
    // Set before the abort, whose disconnect signal then finds the line lost and returns from
    // OnBroken.
    lost_ = true;
    failure_ = {kind, name_, {}, why, {}};
    connectTimer_.stop();
    byteTimer_.stop();
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
    if (wait_) {
        // What came before the break still counts.
        wait_->got += Take(wait_->count - int(wait_->got.size()), wait_->terminator);
        Finish();
    }
}

void TcpLine::Finish() {
    byteTimer_.stop();
    // The wait is moved out and cleared before done runs, so done may start a new wait without
    // StartWait refusing it or the new one being overwritten.
    Wait w = std::move(*wait_);
    wait_.reset();
    if (w.done)
        w.done(w.got);
}
