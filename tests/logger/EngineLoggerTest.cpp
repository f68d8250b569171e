#include "async/RunTask.h"

#include "common/Clock.h"
#include "link/protocol/DiagnosticLink.h"
#include "logger/EngineLogger.h"
#include "logger/LoggerLines.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// The requests that went out, in order.
struct Requests : IExchangeObserver {
    void ExchangeDone(const ExchangeRecord& e) override { sent << e.request.toHex(' '); }
    QStringList sent;
};

// The logger on the emulated controller, on a clock that moves only when the link waits: a
// minute of the car's time passes in moments.
class EngineLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionSettings s;
        s.SetPortText(QStringLiteral("SIM"));
        s.queryTimeOut = 100;
        link.ApplySettings(s);
        link.Transport().AddObserver(&requests);
    }
    void TearDown() override {
        if (logger) {
            EXPECT_TRUE(RunUntilDone(logger->Stop(), 10000)) << "the logger stopped";
            logger.reset();
        }
        link.Transport().RemoveObserver(&requests);
    }

    void Start(bool adc = false) {
        EngineLogger::Options o;
        o.adc = adc;
        logger = std::make_unique<EngineLogger>(connection, lines, o);
        logger->Start();
    }
    // Runs the event loop until `done`, at most 20 s of real time.
    bool Until(const std::function<bool()>& done) { return RunEventsUntil(done, 20000); }
    qint64 NowMs() const { return clock.TickMs(); }
    QStringList Containing(const QString& part) const { return out.filter(part); }
    // The lines without their time of day.
    static QStringList Texts(const QStringList& lines) {
        QStringList texts;
        for (const QString& l : lines)
            texts << l.mid(9);
        return texts;
    }

    ManualClock clock;
    std::shared_ptr<EcuEmulator> ecu =
        std::make_shared<EcuEmulator>(EcuEmulator::FastOptions(EcuEmulator::Layout::Euro2));
    QStringList out;
    LoggerLines lines{clock, [this](const QString& line) { out << line; }};
    DiagnosticLink link{clock, [this](const QString&) -> std::unique_ptr<PortBackend> {
                            return std::make_unique<SimPortBackend>(ecu, clock,
                                                                    QStringLiteral("SIM"));
                        }};
    LinkConnection connection{link};
    Requests requests;
    std::unique_ptr<EngineLogger> logger;
};

// The computer boots with the ignition off: the logger tries again and again without saying the
// same thing twice, tells its state every ten seconds, and logs from the moment the controller
// answers. An ignition cycle later in the drive is carried through by itself.
TEST_F(EngineLoggerTest, IgnitionOffAtBootIsWaitedOutThenAnIgnitionCycleIsCarriedThrough) {
    ecu->PowerOff(clock.NowUs(), 60'000'000);
    Start();
    ASSERT_TRUE(Until([&] { return logger->EngineRecords() >= 20; }));
    EXPECT_GE(NowMs(), 60'000);
    EXPECT_EQ(logger->FailedPolls(), 0);
    EXPECT_EQ(logger->FailedConnections(), 0);

    // Several first connections failed, each retrying for ten seconds; their rows said once.
    EXPECT_GE(requests.sent.count("81"), 8);
    EXPECT_EQ(Containing("Ошибка установки связи с контроллером").size(), 1)
        << out.join('\n').toStdString();
    const QStringList rows = Texts(Containing(" ошибка ") + Containing(" предупреждение "));
    EXPECT_FALSE(rows.isEmpty());
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()).size(), rows.size())
        << rows.join('\n').toStdString();
    // Each state once as it came, and the status lines every ten seconds meanwhile.
    EXPECT_EQ(
        Texts(Containing("состояние:")),
        QStringList({"состояние: подключение к контроллеру", "состояние: нет связи с контроллером",
                     "состояние: сеанс открыт (порт SIM, Евро-II)"}));
    const QStringList waiting =
        Containing("нет связи с контроллером; записей двигателя: 0; неудачных запросов: 0; "
                   "неудачных подключений подряд: ");
    EXPECT_GE(waiting.size(), 5);
    EXPECT_LE(waiting.size(), 7);
    EXPECT_TRUE(out.first().startsWith("12:00:00 ")) << out.first().toStdString();

    // The ignition off for eight seconds in the middle of the drive.
    const qint64 recordsBefore = logger->EngineRecords();
    ecu->PowerOff(clock.NowUs(), 8'000'000);
    const qint64 offAt = NowMs();
    ASSERT_TRUE(Until([&] { return logger->GetState() == EngineLogger::State::ControllerLost; }));
    ASSERT_TRUE(Until([&] { return logger->EngineRecords() >= recordsBefore + 20; }));
    EXPECT_EQ(logger->GetState(), EngineLogger::State::SessionOpen);
    EXPECT_LT(NowMs() - offAt, 8'000 + 5'000) << "back within a few seconds of the ignition";
    EXPECT_EQ(Containing("Ошибка установки связи с контроллером").size(), 1)
        << "the supervisor brought the session back, not a new first connection";
    EXPECT_EQ(Containing("состояние: сеанс открыт").size(), 2);

    // Stopped mid-drive: the session is closed, and nothing is asked after that.
    ASSERT_TRUE(RunUntilDone(logger->Stop(), 10000));
    ASSERT_GE(requests.sent.size(), 2);
    EXPECT_EQ(requests.sent.mid(requests.sent.size() - 2), QStringList({"20", "82"}));
    EXPECT_FALSE(link.Port().Connected());
    EXPECT_EQ(logger->GetState(), EngineLogger::State::Stopped);
    EXPECT_TRUE(out.last().contains("сеанс закрыт; остановлен; записей двигателя: "))
        << out.last().toStdString();
    const int sentAtStop = int(requests.sent.size());
    RunEventsUntil([] { return false; }, 300);
    EXPECT_EQ(requests.sent.size(), sentAtStop);
}

// The adapter is not plugged in at boot: the logger says so and opens it once it is there,
// then asks for both records in turn.
TEST_F(EngineLoggerTest, AnAdapterMissingAtBootIsOpenedOnceItIsThere) {
    ecu->SetFault(EcuEmulator::Fault::Unplugged);
    Start(/*adc=*/true);
    ASSERT_TRUE(Until([&] { return logger->FailedConnections() >= 3; }));
    EXPECT_EQ(logger->GetState(), EngineLogger::State::AdapterLost);
    EXPECT_TRUE(requests.sent.isEmpty());
    // Tried every three seconds: the port's failure is immediate.
    EXPECT_GE(NowMs(), 6'000);
    EXPECT_LT(NowMs(), 10'000);

    ecu->ClearFaults();
    ASSERT_TRUE(Until([&] { return logger->AdcRecords() >= 5; }));
    EXPECT_GE(logger->EngineRecords(), 5);
    EXPECT_EQ(logger->FailedPolls(), 0);
    EXPECT_EQ(Texts(Containing("состояние:")),
              QStringList({"состояние: подключение к контроллеру", "состояние: адаптер отключён",
                           "состояние: сеанс открыт (порт SIM, Евро-II)"}));
    // After the session's start, the engine record and the ADC record in turn.
    // (The session's start asks for the engine record once to tell its layout.)
    const qsizetype first = requests.sent.indexOf("21 03") - 1;
    ASSERT_GE(first, 0);
    const QStringList polls = requests.sent.mid(first, 6);
    EXPECT_EQ(polls, QStringList({"21 01", "21 03", "21 01", "21 03", "21 01", "21 03"}));
    EXPECT_TRUE(logger->StatusLine().contains("; записей АЦП: "))
        << logger->StatusLine().toStdString();
}

// Stopped while the first connection is still retrying: it is given up after the exchange
// under way, and the logger ends without a session.
TEST_F(EngineLoggerTest, StoppedWhileTheFirstConnectionRetriesItIsGivenUp) {
    ecu->PowerOff(clock.NowUs(), 600'000'000);
    Start();
    ASSERT_TRUE(Until([&] { return requests.sent.count("81") >= 3; }));
    const qint64 stopAt = NowMs();
    ASSERT_TRUE(RunUntilDone(logger->Stop(), 10000));
    EXPECT_LT(NowMs() - stopAt, 1000);
    EXPECT_FALSE(link.Port().Connected());
    EXPECT_EQ(logger->EngineRecords(), 0);
    const int sent = int(requests.sent.size());
    RunEventsUntil([] { return false; }, 300);
    EXPECT_EQ(requests.sent.size(), sent);
}

} // namespace
