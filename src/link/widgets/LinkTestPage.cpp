/*
 * Builds a fixed-layout test page: an input memo, service buttons, and three HistoryViews that
 * receive the transmit, receive and error lines through the ITrafficHistory methods. Each button
 * that touches the link goes through OnTurn, which first waits for the transport's turn and runs
 * its work only if a turn was granted. Raw requests come either from the memo text, encoded with
 * Cp1251::Encode, or from hex pairs parsed out of it. Query rejects empty requests and requests
 * over kMaxRequest bytes, logging an error instead of sending. Clear buttons act on the histories
 * directly without waiting for a turn.
 */
#include "link/widgets/LinkTestPage.h"

#include "async/Task.h"

#include "common/Cp1251.h"
#include "link/lines/TCommPortDriver.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/protocol/EventLog.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/widgets/HistoryView.h"
#include "link/widgets/HistoryViewAccessible.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {
// Creates a child widget of the given type with its object name and geometry; the parent owns it.
template <class Edit> Edit* Memo(const char* name, QRect geometry, QWidget* parent) {
    auto* m = new Edit(parent);
    m->setObjectName(QLatin1String(name));
    m->setGeometry(geometry);
    return m;
}

void Label(const char* name, const char* text, int x, int y, QWidget* parent) {
    auto* l = new QLabel(QLatin1String(text), parent);
    l->setObjectName(QLatin1String(name));
    l->move(x, y);
}
} // namespace

LinkTestPage::LinkTestPage(DiagnosticLink& link, QWidget* parent) : QFrame(parent), link_(link) {
    setObjectName(QStringLiteral("PanelDTEST"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken); // a lowered bevel
    // Makes a named button at a fixed place and connects its click to the given member handler.
    auto button = [this](const char* name, const char* text, QRect geometry, auto handler) {
        auto* b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(geometry);
        connect(b, &QPushButton::clicked, this, handler);
    };
    button("Button2", "Memo query", {8, 8, 75, 25}, &LinkTestPage::Button2Click);
    button("ButtonHexQuery", "Hex query", {88, 8, 75, 25}, &LinkTestPage::ButtonHexQueryClick);
    button("Button10", "Open Port", {168, 8, 75, 25}, &LinkTestPage::Button10Click);
    button("Button11", "Close Port", {256, 8, 75, 25}, &LinkTestPage::Button11Click);
    button("Button12", "TesterPresents", {392, 8, 89, 25}, &LinkTestPage::Button12Click);
    memo1_ = Memo<QPlainTextEdit>("Memo1", {8, 40, 281, 105}, this);
    memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    button("Button4", "StartCommunication", {296, 40, 185, 25}, &LinkTestPage::Button4Click);
    button("Button5", "StartDiagnostic", {296, 72, 185, 25}, &LinkTestPage::Button5Click);
    button("Button6", "StopDiagnostic", {296, 96, 185, 25}, &LinkTestPage::Button6Click);
    button("Button7", "StopCommunication", {296, 120, 185, 25}, &LinkTestPage::Button7Click);
    Label("Label1", "Transmit history", 8, 168, this);
    Label("Label2", "Recieve history", 264, 168, this);
    // The histories grow by seven lines an exchange for as long as the program runs: they
    // keep their lines compactly and draw only those in sight.
    // Screen readers read the histories line by line.
    HistoryViewAccessible::Register();
    memo2_ = Memo<HistoryView>("Memo2", {8, 184, 225, 89}, this);
    memo3_ = Memo<HistoryView>("Memo3", {264, 184, 217, 89}, this);
    button("Button1", "clear transmition log", {8, 280, 121, 25}, &LinkTestPage::Button1Click);
    button("Button3", "clear receiving log", {264, 280, 129, 25}, &LinkTestPage::Button3Click);
    Label("Label3", "Error log", 8, 320, this);
    memo4_ = Memo<HistoryView>("Memo4", {8, 336, 481, 161}, this);
    button("Button8", "Clear Error Log", {8, 504, 105, 25}, &LinkTestPage::Button8Click);
    button("Button9", "Clear ALL", {416, 504, 75, 25}, &LinkTestPage::Button9Click);
}

void LinkTestPage::AddTransmit(const QString& line) {
    memo2_->AppendLine(line);
}
void LinkTestPage::AddReceive(const QString& line) {
    memo3_->AppendLine(line);
}
void LinkTestPage::AddError(const QString& line) {
    memo4_->AppendLine(line);
}

bool LinkTestPage::ParseHexPairs(const QString& text, QByteArray* bytes) {
    QString digits;
    // Each whitespace-separated word must hold an even count of digits, so "21 01" and "2101" both
    // give 0x21 0x01, while "2 101" fails.
    for (const QString& word :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (word.size() % 2 != 0)
            return false;
        digits += word;
    }
    QByteArray out;
    // Every two characters are read as one hex byte; a non-hex pair such as "zz" fails the whole
    // parse.
    for (int i = 0; i < digits.size(); i += 2) {
        bool ok = false;
        const int v = digits.mid(i, 2).toInt(&ok, 16);
        if (!ok)
            return false;
        out.append(char(v));
    }
    *bytes = out;
    return true;
}

Task<void> LinkTestPage::OnTurn(std::function<Task<void>()> work) {
    // The turn lives in this coroutine's frame until work finishes; when none is granted, the work
    // is skipped.
    LinkTurn turn = co_await link_.Transport().Take();
    if (turn)
        co_await work();
}

// A request that cannot be framed is refused here rather than sent malformed.
Task<void> LinkTestPage::Query(QByteArray request, QString source) {
    if (request.isEmpty()) {
        link_.SessionLog().LogEvent(source, QStringLiteral("Пустой запрос не отправлен|"), ekError);
        co_return;
    }
    if (request.size() > kMaxRequest) {
        link_.SessionLog().LogEvent(source,
                                    QStringLiteral("Запрос длиннее 63 байт не отправлен: ") +
                                        QString::number(request.size()) + QLatin1Char('|'),
                                    ekError);
        co_return;
    }
    // The request is captured by value, and the lambda coroutine reads it through the closure.
    // That closure lives in OnTurn's parameter, which stays alive until the work is done.
    std::function<Task<void>()> send = [this, request]() -> Task<void> {
        co_await link_.Transport().KwpQuery(request);
    };
    co_await OnTurn(std::move(send));
}

Task<void> LinkTestPage::Button2Click() {
    QString text = memo1_->toPlainText();
    // Memo line breaks are sent as CR LF pairs.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The task is returned without awaiting; text and source are copied into Query's parameters.
    return Query(Cp1251::Encode(text), QStringLiteral("Memo query"));
}

Task<void> LinkTestPage::ButtonHexQueryClick() {
    QByteArray request;
    if (!ParseHexPairs(memo1_->toPlainText(), &request))
        link_.SessionLog().LogEvent(
            QStringLiteral("Hex query"),
            QStringLiteral("Запрос не в виде шестнадцатеричных пар (21 01)|"), ekError);
    else
        co_await Query(request, QStringLiteral("Hex query"));
}

Task<void> LinkTestPage::Button10Click() {
    return OnTurn([this]() -> Task<void> {
        // Opening and closing the port also wait for a turn, so they never land in the middle of
        // an exchange.
        link_.Transport().Port().Connect();
        co_return;
    });
}
Task<void> LinkTestPage::Button11Click() {
    return OnTurn([this]() -> Task<void> {
        link_.Transport().Port().Disconnect();
        co_return;
    });
}
Task<void> LinkTestPage::Button12Click() {
    return OnTurn([this]() -> Task<void> { co_await link_.Session().TesterPresent(); });
}
Task<void> LinkTestPage::Button4Click() {
    return OnTurn([this]() -> Task<void> { co_await link_.Session().StartCommunication(); });
}
Task<void> LinkTestPage::Button5Click() {
    return OnTurn([this]() -> Task<void> { co_await link_.Session().StartDiagnosticSession(); });
}
Task<void> LinkTestPage::Button6Click() {
    return OnTurn([this]() -> Task<void> { co_await link_.Session().StopDiagnosticSession(); });
}
Task<void> LinkTestPage::Button7Click() {
    return OnTurn([this]() -> Task<void> { co_await link_.Session().StopCommunication(); });
}
void LinkTestPage::Button1Click() {
    memo2_->Clear();
}
void LinkTestPage::Button3Click() {
    memo3_->Clear();
}
void LinkTestPage::Button8Click() {
    memo4_->Clear();
}

void LinkTestPage::Button9Click() {
    // Only the three histories are cleared; the request memo keeps its text.
    memo2_->Clear();
    memo3_->Clear();
    memo4_->Clear();
}
