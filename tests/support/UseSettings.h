#pragma once

#include "link/protocol/ConnectionSettings.h"
#include "link/protocol/DiagnosticLink.h"

#include <functional>

// Changes the connection settings as closing the dialog with "Ok" would: kept for the next
// connection and put onto the port at once when it is closed.
inline void UseSettings(DiagnosticLink& link,
                        const std::function<void(ConnectionSettings&)>& change) {
    ConnectionSettings s = link.Settings();
    change(s);
    link.ApplySettings(s);
}
