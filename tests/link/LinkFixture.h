#pragma once

#include "support/FakePort.h"
#include "support/RecordingLog.h"

#include "link/lines/TCommPortDriver.h"
#include "link/protocol/KwpSession.h"
#include "link/protocol/KwpTransport.h"
#include "link/protocol/LinkState.h"

#include <gtest/gtest.h>

// A transport and session over a scripted line, with time that moves only when waited on.
class LinkFixture : public ::testing::Test {
protected:
    LinkFixture() {
        line->clock = &clock;
        port.Connect();
    }

    // Queues the controller's answer (data bytes of one response frame) to the next request.
    void Answer(const char* hexData) { line->replies.push_back(KwpFrame(Hex(hexData))); }
    void Silence() { line->replies.push_back(QByteArray()); }

    ManualClock clock;
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
    TCommPortDriver port{FakeFactory(line)};
    LinkState state;
    RecordingLog log;
    KwpTransport link{port, clock, state, log, log};
    KwpSession session{link};
};
