#include "link/KwpSession.h"

#include "common/Clock.h"
#include "link/EventLog.h"
#include "link/KwpTransport.h"
#include "link/LinkState.h"
#include "link/PortFailure.h"
#include "link/TCommPortDriver.h"

namespace {
QString Num(int n) {
    return QString::number(n);
}
} // namespace

KwpSession::KwpSession(KwpTransport& link)
    : link_(link), speedText_([] { return QStringLiteral("10400"); }) {}

quint8 KwpSession::SpeedByte(const QString& speedText) {
    if (speedText == QLatin1String("10400"))
        return 0x0A;
    if (speedText == QLatin1String("38400"))
        return 0x26;
    if (speedText == QLatin1String("57600"))
        return 0x39;
    return 0x00;
}

bool KwpSession::StartCommunication() {
    if (!link_.Port().FlushBuffers())
        link_.Log().LogEvent(QStringLiteral("Query"),
                             QStringLiteral("FlushBuffers: Ошибка очистки RX/TX|"), ekError);
    const QByteArray p = link_.KwpQuery({0x81});
    if (p.size() != 2) {
        link_.Log().LogEvent(QStringLiteral("Startcommunication"),
                             QStringLiteral("неверная длина ответа: ") + Num(p.size()) +
                                 QStringLiteral("|Должно быть: 2|"),
                             ekError);
        return false;
    }
    if (quint8(p[0]) == 0x6B && quint8(p[1]) == 0x8F)
        return true;
    link_.Log().LogEvent(
        QStringLiteral("Startcommunication"),
        QStringLiteral("Неподдерживаемые тип заголовка и временный параметр обмена: ") +
            Num(quint8(p[0])) + QLatin1Char(' ') + Num(quint8(p[1])) +
            QStringLiteral("|Должно быть: 6B 8F|"),
        ekError);
    return false;
}

bool KwpSession::StartDiagnosticSession() {
    const QByteArray p = link_.KwpQuery({0x10, 0x81, SpeedByte(speedText_())});
    if (p.size() == 1 && quint8(p[0]) == 0x81) {
        link_.State().DiagSessionActive = true;
        return true;
    }
    if (p.size() == 1)
        link_.Log().LogEvent(QStringLiteral("StartDiagnosticSession"),
                             QStringLiteral("неверный ответ: ") + Num(quint8(p[0])) +
                                 QStringLiteral("|Должно быть: 81|"),
                             ekError);
    else
        link_.Log().LogEvent(QStringLiteral("StartDiagnosticSession"),
                             QStringLiteral("неверная длина ответа: ") + Num(p.size()) +
                                 QStringLiteral("|Должно быть: 1|"),
                             ekError);
    return false;
}

bool KwpSession::TesterPresent() {
    const QByteArray p = link_.KwpQuery({0x3E, 0x01});
    if (p.isEmpty())
        return true;
    link_.Log().LogEvent(QStringLiteral("TesterPresents"),
                         QStringLiteral("неверная длина ответа: ") + Num(p.size()) +
                             QStringLiteral("|Должно быть: 0|"),
                         ekError);
    return false;
}

void KwpSession::StopDiagnosticSession() {
    if (!link_.State().DiagSessionActive)
        return;
    const QByteArray p = link_.KwpQuery({0x20});
    if (p.isEmpty()) {
        link_.State().DiagSessionActive = false;
        return;
    }
    link_.Log().LogEvent(QStringLiteral("StopDiagnosticSession"),
                         QStringLiteral("Неверная длина ответа: ") + Num(p.size()) +
                             QStringLiteral("|Должно быть: 0|"),
                         ekError);
}

void KwpSession::StopCommunication() {
    const QByteArray p = link_.KwpQuery({0x82});
    if (!p.isEmpty())
        link_.Log().LogEvent(QStringLiteral("StopCommunication"),
                             QStringLiteral("Неверная длина ответа: ") + Num(p.size()) +
                                 QStringLiteral("|Должно быть: 0|"),
                             ekError);
}

bool KwpSession::OpenPort() {
    TCommPortDriver& port = link_.Port();
    if (port.Connected())
        return true;
    if (port.Connect())
        return true;
    link_.Log().LogEvent(QStringLiteral("Port"), PortFailureText(port.Failure()), ekError);
    return false;
}

bool KwpSession::StartSessionOnce() {
    if (!StartCommunication() || !StartDiagnosticSession())
        return false;
    link_.State().ConnectStartTime = link_.Clock().TimeOfDay();
    TesterPresent();
    return true;
}

void KwpSession::ProbeRecordLayout() {
    LinkState& s = link_.State();
    if (s.DiagSessionActive && !s.QueryBusy)
        s.IsRussia83 = link_.KwpQuery({0x21, 0x01}).size() != 35;
}

bool KwpSession::Connect(const std::function<void()>& applyDialog,
                         const std::function<void(bool)>& pauseMainTimer) {
    TCommPortDriver& port = link_.Port();
    if (!port.Connected() && applyDialog)
        applyDialog();
    if (!OpenPort())
        return false;
    const qint64 t0 = link_.Clock().TickMs();
    bool success = false;
    do {
        success = StartSessionOnce();
        if (link_.Clock().TickMs() - t0 > kConnectRetryMs)
            break;
    } while (!success);

    if (!success) {
        port.Disconnect();
        return false;
    }
    if (pauseMainTimer)
        pauseMainTimer(false);
    ProbeRecordLayout();
    if (pauseMainTimer)
        pauseMainTimer(true);
    return true;
}

void KwpSession::Disconnect() {
    if (!link_.Port().Connected())
        return;
    StopDiagnosticSession();
    StopCommunication();
    link_.Port().Disconnect();
}

int KwpSession::AdapterCheck() {
    TCommPortDriver& port = link_.Port();
    if (port.Connected())
        return -1;
    quint8 b = 0;
    if (!OpenPort())
        return 0;
    port.SendByte(0xFF);
    port.ReadByte(b);
    port.Disconnect();
    return b != 0 ? 1 : 0;
}
