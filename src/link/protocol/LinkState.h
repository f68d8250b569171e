#pragma once

#include <QTime>

// The program-wide link flags, one object shared by the transport, the session services,
// the main window and every page.
struct LinkState {
    bool QueryBusy = false;
    bool ReceiveFailed = false;
    bool DiagSessionActive = false;
    bool IsRussia83 = false;
    QTime ConnectStartTime;
    bool OtherTimersIdle = false;
};
