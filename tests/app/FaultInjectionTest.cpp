#include "AirLogBlock.h"
#include "support/AppFixture.h"
#include "support/TapLine.h"

#include "app/KelvoApp.h"
#include "charts/ParamSetsPage.h"
#include "charts/TMyChart.h"
#include "common/Cp1251.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/widgets/TFConnectionLog.h"
#include "logs/LogAirPage.h"
#include "logs/LogDKPage.h"
#include "logs/LogDetPage.h"
#include "pages/CheckEnginePage.h"
#include "pages/EngineParamPage.h"
#include "pages/StatusEcuPortsPage.h"
#include "recovery/LinkConnection.h"
#include "recovery/LinkSupervisor.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bytes that were never sent: line noise, or another device talking on the K-line. Where
// they land in the receive stream of the next exchange.
struct Garbage {
    enum class Where { BeforeEcho, AfterEcho };
    QByteArray bytes;
    Where where = Where::BeforeEcho;
};

// The emulated line with stray bytes slipped into what the program receives. It reads byte by
// byte, so that the stray bytes land between the echo and the answer where they are put.
class NoisyLine : public TapLine {
public:
    NoisyLine(std::unique_ptr<PortBackend> inner, std::shared_ptr<std::optional<Garbage>> noise)
        : TapLine(std::move(inner), std::make_shared<Tap>()), noise_(std::move(noise)) {}
    void Close() override {
        extra_.clear();
        TapLine::Close();
    }
    bool Flush() override {
        extra_.clear();
        echoLeft_ = -1;
        return TapLine::Flush();
    }
    bool WriteByte(quint8 b) override {
        if (!IsOpen())
            return false;
        // A request frame starts: its echo, as long as the frame, is what the program reads
        // first.
        if (written_ == 0) {
            frameLength_ = 4 + (b & 0x3F);
            if (*noise_ && (*noise_)->where == Garbage::Where::BeforeEcho)
                Inject((*noise_)->bytes);
        }
        if (++written_ == frameLength_) {
            written_ = 0;
            echoLeft_ = frameLength_;
        }
        return TapLine::WriteByte(b);
    }
    bool ReadByte(quint8& b, int timeoutMs) override {
        if (!extra_.empty() && IsOpen()) {
            b = extra_.front();
            extra_.pop_front();
            return true;
        }
        const bool ok = TapLine::ReadByte(b, timeoutMs);
        if (ok && echoLeft_ > 0 && --echoLeft_ == 0 && *noise_ &&
            (*noise_)->where == Garbage::Where::AfterEcho)
            Inject((*noise_)->bytes);
        return ok;
    }
    std::optional<QByteArray> ReadAsync(int count, int timeoutMs, ReadDone done) override {
        return PortBackend::ReadAsync(count, timeoutMs, std::move(done));
    }
    std::optional<QByteArray> ReadUntilAsync(char terminator, int maxCount, int timeoutMs,
                                             ReadDone done) override {
        return PortBackend::ReadUntilAsync(terminator, maxCount, timeoutMs, std::move(done));
    }

private:
    void Inject(const QByteArray& bytes) {
        for (char c : bytes)
            extra_.push_back(quint8(c));
    }

    std::shared_ptr<std::optional<Garbage>> noise_;
    std::deque<quint8> extra_;
    int written_ = 0;
    int frameLength_ = 0;
    int echoLeft_ = -1;
};

// Everything the pages show, by list (every row, every column), plus the newest row of each
// growing table and the newest point of each chart.
using Screen = std::map<std::string, std::string>;

std::string RowText(const QTreeWidgetItem* item, int columns) {
    QStringList cells;
    for (int c = 0; c < columns; ++c)
        cells << item->text(c);
    return cells.join(QLatin1Char('|')).toStdString();
}

std::string ListText(const QTreeWidget* list) {
    std::string text;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        text += RowText(list->topLevelItem(r), list->columnCount()) + "\n";
    return text;
}

std::string LastRowText(const QTreeWidget* list) {
    const int n = list->topLevelItemCount();
    return n == 0 ? std::string() : RowText(list->topLevelItem(n - 1), list->columnCount());
}

// A sample line of the air-flow log file: six fields, each ended by ':'.
// The whole program on the emulated controller, every page set up to show something: a
// recording air-flow log, a set of five charts on the active charts tab.
class FaultFixture : public AppFixture {
protected:
    void SetUp() override {
        StartWithEmulator();
        Link().Port().SetBackendFactory([this](const QString& name) {
            return std::make_unique<NoisyLine>(EmulatorFactory()(name), noise);
        });
        ASSERT_TRUE(Connect());
        // Two moments of the emulated engine: cold at the start, warm later; the second with
        // knock, so the detonation log takes a row on every poll.
        cold = ecu->EngineRecord(0);
        warm = ecu->EngineRecord(200'000'000);
        warm[4] = char(warm.at(4) | 0x20);
        coldAdc = ecu->AdcRecord(0);
        warmAdc = ecu->AdcRecord(200'000'000);

        Form().dxSideBarItemClick(130);
        Find<QAction>("aVPTreeAdd")->trigger();
        for (int vpl_id : {0, 3, 14, 19, 23}) // engine record and ADC record channels
            AddChartParam(vpl_id);
        Find<QTabWidget>("PageControlVParam")->setCurrentWidget(Find<QWidget>("TabSheet2"));
        ASSERT_EQ(Form().ParamSets()->Charts().size(), 5u);

        logPath = dir.filePath("air.log");
        prompts.files.push_back(logPath);
        Form().dxSideBarItemClick(100);
        Form().LogAir()->aFileAirLogExecute();
        Form().LogAir()->TimerLogAirTimer();
        Form().LogAir()->aStartLogExecute();
        ASSERT_TRUE(Form().LogAir()->AirLogRecording);
    }

    void AddChartParam(int vpl_id) {
        auto* picker = Find<QComboBox>("ListBoxVParam");
        picker->setCurrentIndex(picker->findData(QString::number(vpl_id)));
        Find<QLineEdit>("MinY")->setText("0");
        Find<QLineEdit>("MaxY")->setText("100");
        Form().ParamSets()->AddVParamClick();
    }

    void Records(const QByteArray& engine, const QByteArray& adc) {
        ecu->SetEngineRecordOverride(engine);
        ecu->SetAdcRecordOverride(adc);
    }

    // Chooses a page through the side bar, lets the main timer tick once and runs the page's
    // polling handler `polls` times.
    // The link's turn passes between its holders through the event loop (a silence is
    // confirmed by a TesterPresent that waits for it): every visit lets what is due run, so a
    // page that reads once reads while it is shown.
    void Visit(int tag, int polls = 0, const std::function<void()>& poll = {}) {
        SettleRecovery();
        Form().dxSideBarItemClick(tag);
        SettleRecovery();
        Form().TimerMainTimer();
        for (int i = 0; i < polls; ++i) {
            poll();
            SettleRecovery();
        }
    }

    // Every page once, the polled ones `polls` times each.
    void VisitAll(int polls) {
        Visit(10);
        Visit(40);
        Visit(20, polls, [this] { Form().StatusEcuPorts()->TimerStatusEcuPortsTimer(); });
        Visit(30, polls, [this] { Form().EngineParam()->TimerEngineParamTimer(); });
        Visit(100, polls, [this] { Form().LogAir()->TimerLogAirTimer(); });
        Visit(110, polls, [this] { Form().LogDet()->TimerLogDetTimer(); });
        Visit(120, polls, [this] { Form().LogDK()->TimerLogDKTimer(); });
        Visit(130, polls, [this] { Form().ParamSets()->TimerLogChartsTimer(); });
    }

    // Every page fresh from the warm record: the lambda table emptied and its first row
    // polled again, the other pages polled once.
    Screen FreshWarmScreen() {
        Records(warm, warmAdc);
        QTreeWidget* grid = Find<QTreeWidget>("LvDK");
        for (int r = 0; r < grid->topLevelItemCount(); ++r)
            for (int c = 1; c < grid->columnCount(); ++c)
                grid->topLevelItem(r)->setText(c, QString());
        Form().LogDK()->DkCellIndex = 0;
        VisitAll(1);
        Visit(120, 15, [this] { Form().LogDK()->TimerLogDKTimer(); });
        return Shown();
    }

    Screen Shown() {
        Screen s;
        for (const char* name : {"LvIdent", "LvComplect", "LvCheckEngine", "LvStatus", "LvEcuPorts",
                                 "LvEngineParam", "LvLogAir", "LvLogDet", "LvDK"})
            s[name] = ListText(Find<QTreeWidget>(name));
        s["LvLogAirDetail last"] = LastRowText(Find<QTreeWidget>("LvLogAirDetail"));
        s["LvDet last"] = LastRowText(Find<QTreeWidget>("LvDet"));
        for (const TMyChart* chart : Form().ParamSets()->Charts())
            s[chart->Title().toStdString()] =
                chart->PointCount() == 0
                    ? std::string()
                    : QString::number(chart->PointValue(chart->PointCount() - 1)).toStdString();
        s["status"] = Text("dxBarStatic1").toStdString() + " " + Text("dxBarStatic8").toStdString();
        return s;
    }

    std::vector<std::string> LogRows() {
        std::vector<std::string> rows;
        QTreeWidget* log = app->FConnectionLog().LvDiagLog();
        for (int i = 0; i < log->topLevelItemCount(); ++i)
            rows.push_back(log->topLevelItem(i)->text(0).toStdString());
        return rows;
    }
    // The session-log rows from row `first` on.
    std::vector<std::string> LogRowsFrom(std::size_t first) {
        std::vector<std::string> rows = LogRows();
        rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(std::min(first, rows.size())));
        return rows;
    }

    // Stops the recording and checks the file: one block, only whole sample lines, one for
    // every table row whose knock flag was read.
    void ExpectWholeLogFile() {
        Form().dxSideBarItemClick(100);
        Form().LogAir()->aStopLogExecute();
        QFile file(logPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = Cp1251::Decode(file.readAll()).split(QStringLiteral("\r\n"));
        QTreeWidget* table = Find<QTreeWidget>("LvLogAirDetail");
        int complete = 0;
        for (int r = 0; r < table->topLevelItemCount(); ++r)
            complete += !table->topLevelItem(r)->text(6).isEmpty();
        ExpectWholeAirLogBlock(lines, complete);
    }

    std::shared_ptr<std::optional<Garbage>> noise = std::make_shared<std::optional<Garbage>>();
    QByteArray cold, warm, coldAdc, warmAdc;
    QString logPath;
};

struct FaultCase {
    const char* name;
    std::optional<EcuEmulator::Fault> fault;
    std::optional<Garbage> garbage;
    QStringList expectedRows; // parts of session-log rows the fault must leave
    // A fault that takes the controller or the adapter away ends the session with this row;
    // the program then gets it back by itself once the fault is gone.
    QString lossRow = {};
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const QString kNoAdapter =
    QStringLiteral("Query: Нет ответа от адаптера|Проверьте подключение адаптера|.");
const QString kNoLength = QStringLiteral("ReadByte: Ошибка получения длины сообщения|");
const QString kEmptyEngine = QStringLiteral("Пустой ответ на запрос параметров двигателя");
const QString kControllerLost = QStringLiteral("Controller: Контроллер не ответил на 3 запроса");
const QString kAdapterLost =
    QStringLiteral("Adapter: Адаптер на порту Демо-ЭБУ (эмулятор) пропал.|Kelvo подключится "
                   "снова сам, когда адаптер появится|");

std::vector<FaultCase> Faults() {
    using F = EcuEmulator::Fault;
    using W = Garbage::Where;
    return {
        {"SilentController", F::SilentController, {}, {kNoLength}, kControllerLost},
        {"NoEcho", F::NoEcho, {}, {kNoAdapter, kNoLength, kEmptyEngine}},
        {"BadChecksum", F::BadChecksum, {}, {"ReadBlock: CheckSum ERROR: cs <> b|"}},
        {"LostByte",
         F::LostByte,
         {},
         {QStringLiteral("ReadByte: Ошибка получения контрольной суммы данных|")}},
        {"SlowAnswers", F::SlowAnswers, {}, {kNoLength}, kControllerLost},
        {"UnpluggedAdapter", F::Unplugged, {}, {}, kAdapterLost},
        {"NoiseBeforeTheEcho", {}, Garbage{QByteArray::fromHex("55"), W::BeforeEcho}, {kNoAdapter}},
        {"FullLengthByteBeforeTheEcho",
         {},
         Garbage{QByteArray::fromHex("ff00"), W::BeforeEcho},
         {kNoAdapter}},
        // What comes where the answer should be answers no request: every exchange goes
        // unanswered, so the session ends as for silence and comes back once the line is clean.
        {"FrameStartBetweenEchoAndAnswer",
         {},
         Garbage{QByteArray::fromHex("8110f1"), W::AfterEcho},
         {"ReadBlock: CheckSum ERROR: cs <> b|", "Query: Ответ не на этот запрос отброшен"},
         kControllerLost},
        {"ZerosBetweenEchoAndAnswer",
         {},
         Garbage{QByteArray::fromHex("000000"), W::AfterEcho},
         {"ReadByte: Ошибка получения очередого байта данных|"},
         kControllerLost},
    };
}

class LineFaultTest : public FaultFixture, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetFault(bool on) {
        if (GetParam().fault)
            ecu->SetFault(*GetParam().fault, on);
        *noise = on ? GetParam().garbage : std::nullopt;
    }
};

// The pages run with the fault for a while, then it goes away and the controller's data
// changes; from the first poll after that every page must show exactly what a run that never
// saw the fault shows for the same data, and the session log must stay quiet.
TEST_P(LineFaultTest, EveryPageShowsFreshValuesOnceTheFaultIsGone) {
    const Screen reference = FreshWarmScreen();

    Records(cold, coldAdc);
    VisitAll(1);
    ASSERT_NE(Shown()["LvEngineParam"], reference.at("LvEngineParam"));

    const std::size_t rowsBefore = LogRows().size();
    SetFault(true);
    VisitAll(3);
    const std::vector<std::string> during = LogRowsFrom(rowsBefore);
    EXPECT_FALSE(during.empty());
    QStringList expected = GetParam().expectedRows;
    if (!GetParam().lossRow.isEmpty())
        expected << GetParam().lossRow;
    for (const QString& part : expected)
        EXPECT_TRUE(std::any_of(during.begin(), during.end(), [&part](const std::string& row) {
            return QString::fromStdString(row).contains(part);
        })) << part.toStdString();
    if (!GetParam().lossRow.isEmpty()) {
        // Once the session has ended no page polls into the void: the rows stop.
        EXPECT_FALSE(Link().State().DiagSessionActive);
        const std::size_t rowsAtLoss = LogRows().size();
        VisitAll(20);
        EXPECT_EQ(LogRowsFrom(rowsAtLoss), std::vector<std::string>());
    }

    SetFault(false);
    if (!GetParam().lossRow.isEmpty()) {
        ASSERT_TRUE(RecoverByItself());
    }
    const std::size_t rowsAfterFault = LogRows().size();
    EXPECT_EQ(FreshWarmScreen(), reference);
    EXPECT_EQ(LogRowsFrom(rowsAfterFault), std::vector<std::string>());
    EXPECT_TRUE(Link().State().DiagSessionActive);
    ExpectWholeLogFile();
}

INSTANTIATE_TEST_SUITE_P(Faults, LineFaultTest, ::testing::ValuesIn(Faults()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

class ControllerResetTest : public FaultFixture {
protected:
    void PollEngine(int polls) {
        Visit(30, polls, [this] { Form().EngineParam()->TimerEngineParamTimer(); });
    }
};

// The fault-code page's reset restarts the controller between two polls of the engine page;
// the page it goes back to, and every other, carries on as before.
TEST_F(ControllerResetTest, ResetFromTheFaultCodePageMidPolling) {
    const Screen reference = FreshWarmScreen();
    Records(cold, coldAdc);
    PollEngine(3);
    const std::size_t rowsBefore = LogRows().size();
    Visit(40);
    Form().CheckEngine()->aEcuResetExecute();
    EXPECT_TRUE(ecu->SessionOpen());
    EXPECT_EQ(FreshWarmScreen(), reference);
    EXPECT_EQ(LogRowsFrom(rowsBefore), std::vector<std::string>());
    ExpectWholeLogFile();
}

// A controller that restarts on its own drops the session: a few unanswered polls end it with
// one row, the pages stop polling and show nothing stale, and the program opens a new session by
// itself, after which every page is back.
TEST_F(ControllerResetTest, ControllerRestartingByItselfIsBackByItself) {
    const Screen reference = FreshWarmScreen();
    Records(cold, coldAdc);
    PollEngine(3);
    Link().Transport().KwpQuery(QByteArray::fromHex("1101"));
    ASSERT_FALSE(ecu->SessionOpen());

    const std::size_t rowsBefore = LogRows().size();
    PollEngine(20);
    // Deaf while it restarts: a few polls go unanswered (two rows each), the TesterPresent that
    // confirms the silence too (one), the loss's row, then the rows stop.
    const std::vector<std::string> rows = LogRowsFrom(rowsBefore);
    ASSERT_LE(rows.size(), std::size_t(2 * kMissesForLoss + 2));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.find("Controller: Контроллер не ответил на 3 запроса подряд") !=
               std::string::npos;
    })) << ::testing::PrintToString(rows);
    EXPECT_FALSE(Link().State().DiagSessionActive);
    QTreeWidget* engine = Find<QTreeWidget>("LvEngineParam");
    for (int r = 0; r < engine->topLevelItemCount(); ++r)
        EXPECT_EQ(engine->topLevelItem(r)->text(1).toStdString(), "") << r;

    ASSERT_TRUE(RecoverByItself());
    EXPECT_TRUE(ecu->SessionOpen());
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(FreshWarmScreen(), reference);
    ExpectWholeLogFile();
}

} // namespace
