#pragma once

#include "async/TaskFwd.h"
#include "link/protocol/TrafficHistory.h"

#include <QFrame>
#include <functional>

class HistoryView;
class QPlainTextEdit;
class DiagnosticLink;

// The bench for the K-line link: raw requests, each session service on its own, the port by
// hand, and the transmit/receive/error histories the transport writes on every exchange.
class LinkTestPage : public QFrame, public ITrafficHistory {
    Q_OBJECT
public:
    static constexpr int kMaxRequest = 63;

    explicit LinkTestPage(DiagnosticLink& link, QWidget* parent = nullptr);

    void AddTransmit(const QString& line) override;
    void AddReceive(const QString& line) override;
    void AddError(const QString& line) override;

    // Reads "21 01" or "2101" as bytes; false for anything else.
    static bool ParseHexPairs(const QString& text, QByteArray* bytes);

    Task<void> Button2Click();
    Task<void> ButtonHexQueryClick();
    Task<void> Button10Click();
    Task<void> Button11Click();
    Task<void> Button12Click();
    Task<void> Button4Click();
    Task<void> Button5Click();
    Task<void> Button6Click();
    Task<void> Button7Click();
    void Button1Click();
    void Button3Click();
    void Button8Click();
    void Button9Click();

    QPlainTextEdit* Memo1() const { return memo1_; }
    HistoryView* Memo2() const { return memo2_; }
    HistoryView* Memo3() const { return memo3_; }
    HistoryView* Memo4() const { return memo4_; }

private:
    Task<void> Query(QByteArray request, QString source);
    // Runs work that talks to the link once the exchange under way is over.
    Task<void> OnTurn(std::function<Task<void>()> work);

    DiagnosticLink& link_;
    QPlainTextEdit* memo1_;
    HistoryView* memo2_;
    HistoryView* memo3_;
    HistoryView* memo4_;
};
