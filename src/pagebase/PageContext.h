#pragma once

#include <QString>
#include <exception>
#include <functional>

class IClock;
class IEventLog;
class IUserPrompts;
class KwpSession;
class KwpTransport;
class LinkTurn;
struct LinkState;

// The status-bar fields the log pages write.
class IStatusFields {
public:
    virtual ~IStatusFields() = default;
    virtual void SetLogStatus(const QString& text) = 0;
    virtual void SetFileField(const QString& text) = 0;
};

// Everything a page needs from the program around it, handed over by the main window.
struct PageContext {
    KwpTransport& link;
    KwpSession& session;
    LinkState& state;
    IEventLog& log;
    IUserPrompts& prompts;
    IClock& clock;
    IStatusFields& status;
    std::function<void(const QString&)> showWorkPanel;
};

// The link's turn for one poll of a shown page: only with a session open, no exchange under way
// and nobody else holding the link; false otherwise, and the poll does nothing.
bool TakeTurnToPoll(PageContext& ctx, LinkTurn& turn);

// An error caught inside a page handler: a warning whose source is the error text and whose
// message is its numeric code (always 0 here).
void LogCaughtError(IEventLog& log, const QString& what);

// Runs the work of a page handler; an error thrown inside ends it and is logged as a caught
// error, so one bad answer never takes the program down.
template <class Work> void RunCaught(IEventLog& log, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        LogCaughtError(log, QString::fromLocal8Bit(e.what()));
    }
}
