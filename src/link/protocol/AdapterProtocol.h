#pragma once

#include "async/Task.h"
#include "link/protocol/ExchangeObserver.h"

#include <QByteArray>
#include <QString>

// An adapter that frames the requests itself (an ELM327 speaks commands and lines of hex): what
// the link asks of it instead of the plain K-line adapter's frames and echo. Everything above
// KwpQuery stays as it is.
class AdapterProtocol {
public:
    struct Reply {
        // The controller's data bytes, service identifier first, as far as they came.
        QByteArray response;
        ExchangeRecord::Outcome outcome = ExchangeRecord::Outcome::NoAnswer;
        bool silent = false;       // nothing at all came back, not even from the adapter
        bool adapterError = false; // the adapter reported a failure of its own
    };

    virtual ~AdapterProtocol() = default;
    // One request to the controller and its answer; each failure is one session-log row.
    virtual Task<Reply> Exchange(QByteArray request) = 0;
    // The port has just been opened: makes the adapter ready (reset, identify, set up). False
    // when it does not answer or refuses; the reason has been reported.
    virtual Task<bool> Start() = 0;
    // Wakes the controller before a StartCommunication, the adapter's own way (a dongle's
    // fast init; never a serial break, which would only reset the dongle).
    virtual Task<void> WakeUp() { co_return; }
    // "Проверка подключения адаптера" on the port just opened: true when an adapter answered.
    virtual Task<bool> Check() = 0;
    // What the last Check found, for the line under the check's message: the adapter's own
    // name for itself, or why it did not answer. Empty when there is nothing to add.
    virtual QString CheckDetail() const { return {}; }
};
