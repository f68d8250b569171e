#include "support/AppFixture.h"
#include "support/TapLine.h"

#include "pages/EngineParamPage.h"
#include "recovery/LinkSupervisor.h"

namespace {

// The ISO 14230-2 wake-up against the two kinds of controller: one that answers a plain
// StartCommunication, and one that answers only after the line was idle for 300 ms, held low
// for 25 ms and let go for 25 ms.
class WakeUpTest : public AppFixture {
protected:
    void Start(bool wakeUpOnly) {
        EcuEmulator::Options options = EcuEmulator::FastOptions();
        options.wakeUpOnly = wakeUpOnly;
        ecu = std::make_shared<EcuEmulator>(options);
        tap->clock = &clock;
        AppFixture::Start();
        Link().Port().SetBackendFactory(Tapped(EmulatorFactory(), tap));
    }
    int StartCommunications() const { return int(tap->Requests().count("81")); }
    // The low part of each wake-up, from the times the line's break was set and let go (the
    // emulated controller itself answers only when the idle time before it and the high part
    // after it are right as well).
    void ExpectLowPartsOf25Ms() {
        ASSERT_EQ(tap->breakTimes.size() % 2, 0u);
        for (std::size_t i = 0; i + 1 < tap->breakTimes.size(); i += 2)
            EXPECT_EQ(tap->breakTimes[i + 1] - tap->breakTimes[i], 25'000) << "low, wake-up " << i;
    }

    std::shared_ptr<Tap> tap = std::make_shared<Tap>();
};

TEST_F(WakeUpTest, APlainControllerIsConnectedWithoutOne) {
    Start(false);
    ASSERT_TRUE(Connect());
    EXPECT_EQ(StartCommunications(), 1);
    EXPECT_TRUE(tap->breaks.empty());
}

// The first try is plain and goes unanswered; the next one wakes the controller first.
TEST_F(WakeUpTest, AControllerThatWantsWakingIsConnectedOnTheNextTry) {
    Start(true);
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(StartCommunications(), 2);
    EXPECT_EQ(tap->breaks, (std::vector<bool>{true, false}));
    ExpectLowPartsOf25Ms();
    EXPECT_TRUE(ecu->SessionOpen());
}

// After an ignition cycle the controller wants waking again: the reconnection's tries alternate
// with the wake-up too, and the session comes back by itself.
TEST_F(WakeUpTest, AReconnectionAfterTheIgnitionWakesTheControllerToo) {
    Start(true);
    ASSERT_TRUE(Connect());
    Form().dxSideBarItemClick(30);
    tap->breaks.clear();
    tap->breakTimes.clear();
    ecu->PowerOff(clock.NowUs(), 3'000'000);
    for (int i = 0; i < kMissesForLoss; ++i)
        Form().EngineParam()->TimerEngineParamTimer();
    SettleRecovery();
    ASSERT_EQ(Connection().Supervisor().GetPhase(), LinkSupervisor::Phase::ControllerLost);
    ASSERT_TRUE(RecoverByItself()) << "no session within 10 s of the ignition coming back";
    EXPECT_GE(tap->breaks.size(), 2u);
    ExpectLowPartsOf25Ms();
    EXPECT_EQ(Connection().Supervisor().GetPhase(), LinkSupervisor::Phase::Watching);
}

} // namespace
