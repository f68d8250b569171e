#pragma once

#include "link/lines/PortBackend.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

// The line to a Wi-Fi dongle: a TCP connection to "tcp://host:port" (typically
// tcp://192.168.0.10:35000 once the computer has joined the dongle's network).
//
// Opening only starts the connection, so the window never waits for the network: what is
// written meanwhile goes out once it is up, and a wait for bytes starts counting its time-out
// from then. A connection that fails, or a socket that closes or breaks later, makes the line
// lost, as a pulled USB adapter's is: whoever watches the link reports it once and opens it
// again until the dongle is back.
class TcpLine : public QObject, public PortBackend {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 5000;
    static const QString kScheme; // "tcp://"

    // True for a name of this kind; host and port are filled in when it is well-formed.
    static bool IsAddress(const QString& portName);
    static bool ParseAddress(const QString& portName, QString* host, quint16* port);

    explicit TcpLine(const QString& portName, QObject* parent = nullptr);
    ~TcpLine() override;

    // Starts connecting; false only for an address that is not "tcp://host:port".
    bool Open(int baud) override;
    void Close() override;
    bool IsOpen() const override;
    bool Flush() override;
    bool WriteByte(quint8 b) override;
    bool ReadByte(quint8& b, int timeoutMs) override;
    std::optional<QByteArray> ReadAsync(int count, int byteTimeoutMs, ReadDone done) override;
    std::optional<QByteArray> ReadUntilAsync(char terminator, int maxCount, int byteTimeoutMs,
                                             ReadDone done) override;
    // A network line has no speed of its own.
    bool SetBaudRate(int) override { return true; }
    PortFailure Failure() const override { return failure_; }
    bool Lost() const override { return lost_; }

    // The connection is up (not just being made).
    bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

private:
    struct Wait {
        int count = 0;
        int terminator = -1;
        int byteTimeoutMs = 0;
        QByteArray got;
        ReadDone done;
    };

    std::optional<QByteArray> StartWait(int count, int terminator, int byteTimeoutMs,
                                        ReadDone done);
    QByteArray Take(int count, int terminator);
    static bool Complete(const Wait& w);
    void OnConnected();
    void OnReadyRead();
    void OnBroken();
    void OnTimeout();
    void Settle();
    void Finish();
    // The line has gone: it was never made (Other, the system's words) or it broke (Lost).
    void Lose(PortFailure::Kind kind, const QString& why);

    QString name_;
    QString host_;
    quint16 port_ = 0;
    QTcpSocket socket_;
    QTimer connectTimer_;
    QTimer byteTimer_;
    QByteArray buffered_;
    std::optional<Wait> wait_;
    PortFailure failure_;
    bool opened_ = false;
    bool lost_ = false;
    bool wasConnected_ = false; // the connection was up once since Open
};
