// "Записывать сеанс", "Воспроизвести сеанс…", the recording's exports and the command line, in
// the whole program.
#include "logs/WorkbookCells.h"
#include "support/AppFixture.h"
#include "support/ListText.h"

#include "app/RecordingMenu.h"
#include "app/ReplayBar.h"
#include "app/StartOptions.h"
#include "link/TCParams.h"
#include "pages/EngineParamPage.h"
#include "recording/RecordingExport.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "recovery/LinkSupervisor.h"

#include <QAction>
#include <QComboBox>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>

#include <cmath>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

using Outcome = ExchangeRecord::Outcome;

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every exchange the link completes, as the recorder is told of it.
struct ExchangeTrace : IExchangeObserver {
    void ExchangeDone(const ExchangeRecord& exchange) override { seen.push_back(exchange); }
    std::vector<ExchangeRecord> seen;
};

std::vector<ExchangeRecord> RecordedExchanges(const SessionRecording& recording) {
    std::vector<ExchangeRecord> out;
    for (const RecordedExchange& e : recording.Exchanges())
        out.push_back(e.exchange);
    return out;
}

std::string Describe(const std::vector<ExchangeRecord>& exchanges) {
    std::string out;
    for (const ExchangeRecord& e : exchanges)
        out += e.request.toHex(' ').toStdString() + " -> " + std::to_string(int(e.outcome)) + " " +
               e.answer.toHex(' ').toStdString() + "\n";
    return out;
}

class RecordingMenuTest : public AppFixture {
protected:
    RecordingMenuTest() : savedCache_(qgetenv("XDG_CACHE_HOME")) {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + "/cache"));
    }
    ~RecordingMenuTest() override {
        app.reset();
        if (savedCache_.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", savedCache_);
    }

    QAction* Action(const char* name) { return Find<QAction>(name); }
    RecordingMenu& Recording() { return Form().Recording(); }
    ReplayBar* Bar() { return Recording().Bar(); }
    QLabel* RecordField() { return Find<QLabel>("dxBarRecordStatus"); }
    QStringList Ports() {
        QStringList names;
        const QComboBox* box = app->CParams().PortComboBox();
        for (int i = 0; i < box->count(); ++i)
            names << box->itemText(i);
        return names;
    }
    void PollEngine(int polls) {
        Form().dxSideBarItemClick(30);
        Form().TimerMainTimer();
        for (int i = 0; i < polls; ++i)
            Form().EngineParam()->TimerEngineParamTimer();
    }
    SessionRecording Read(const QString& path) {
        SessionRecording r;
        EXPECT_TRUE(r.Load(path)) << r.ErrorText().toStdString();
        return r;
    }
    // A recording of the given exchange lines, written by hand.
    QString Recorded(const char* name, const QByteArray& lines) {
        const QString path = dir.filePath(QLatin1String(name));
        WriteFile(path, "Kelvo session recording 1; port COM1\n" + lines);
        return path;
    }

    QByteArray savedCache_;
};

// Turning recording on asks for a file once (the offer: a dated file in the Kelvo folder of
// the documents); cancelled, nothing records. While it is on the status bar names the file and
// every exchange goes into it after a header describing the link; off, the file is left alone.
TEST_F(RecordingMenuTest, RecordItemAsksForAFileAndShowsWhereItRecords) {
    StartWithEmulator();
    ASSERT_TRUE(Connect());
    QAction* record = Action("dxBarFileRecord");
    ASSERT_TRUE(record->isCheckable());
    EXPECT_TRUE(RecordField()->isHidden());

    record->trigger();
    ASSERT_EQ(prompts.proposed.size(), 1);
    EXPECT_TRUE(prompts.proposed[0].contains(
        QRegularExpression("/Kelvo/session-\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.txt$")))
        << prompts.proposed[0].toStdString();
    EXPECT_TRUE(prompts.saveFilters[0].contains("*.txt"));
    EXPECT_FALSE(record->isChecked());
    EXPECT_FALSE(Recording().IsRecording());
    EXPECT_TRUE(RecordField()->isHidden());

    const QString path = dir.filePath("drive.txt");
    prompts.saveFiles.push_back(path);
    ExchangeTrace trace;
    Form().Link().AddObserver(&trace);
    record->trigger();
    EXPECT_EQ(prompts.proposed.size(), 2);
    ASSERT_TRUE(record->isChecked());
    EXPECT_FALSE(RecordField()->isHidden());
    EXPECT_EQ(RecordField()->text(), "REC: drive.txt");
    EXPECT_EQ(RecordField()->toolTip(), QDir::toNativeSeparators(path));

    PollEngine(3);
    record->trigger();
    Form().Link().RemoveObserver(&trace);
    EXPECT_FALSE(record->isChecked());
    EXPECT_TRUE(RecordField()->isHidden());
    EXPECT_EQ(prompts.proposed.size(), 2);

    const QByteArray written = FileBytes(path);
    PollEngine(2);
    EXPECT_EQ(FileBytes(path), written);

    const SessionRecording r = Read(path);
    EXPECT_EQ(r.SkippedLines(), 0);
    EXPECT_EQ(r.Header().port, "COM1");
    EXPECT_EQ(r.Header().standard, "Евро-II");
    EXPECT_EQ(r.Header().programVersion, RecordingFormat::ProgramVersion());
    EXPECT_LE(std::abs(r.Header().started.secsTo(QDateTime::currentDateTime())), 60);
    ASSERT_GE(trace.seen.size(), 4u);
    EXPECT_EQ(Describe(RecordedExchanges(r)), Describe(trace.seen));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// The command line: --record starts recording before the connection (--demo here), so the file
// holds every exchange of the session, its end included; --replay then connects to that file.
TEST_F(RecordingMenuTest, CommandLineRecordsASessionAndReplaysIt) {
    QCommandLineParser parser;
    StartOptions::AddTo(parser);
    const QString path = dir.filePath("cli.txt");
    ASSERT_TRUE(parser.parse({"kelvo", "--demo", "--record", path}));
    const StartOptions recordDemo = StartOptions::From(parser);
    EXPECT_TRUE(recordDemo.demo);
    EXPECT_EQ(recordDemo.record, path);
    EXPECT_TRUE(recordDemo.replay.isEmpty());

    StartWithEmulator();
    ExchangeTrace trace;
    Form().Link().AddObserver(&trace);
    StartUp(*app, recordDemo);
    ASSERT_TRUE(Form().State().DiagSessionActive);
    EXPECT_TRUE(Recording().IsRecording());
    EXPECT_TRUE(Action("dxBarFileRecord")->isChecked());
    PollEngine(3);
    app.reset(); // closing the program ends the session and the recording

    const SessionRecording recorded = Read(path);
    EXPECT_EQ(recorded.Header().port, PortLabel(kDemoPortName));
    ASSERT_GE(trace.seen.size(), 5u);
    EXPECT_EQ(trace.seen.front().request, QByteArray::fromHex("81"));
    EXPECT_EQ(trace.seen.back().request, QByteArray::fromHex("82"));
    EXPECT_EQ(Describe(RecordedExchanges(recorded)), Describe(trace.seen));

    ecu.reset();
    Start();
    ASSERT_TRUE(parser.parse({"kelvo", "--replay", path}));
    StartUp(*app, StartOptions::From(parser));
    EXPECT_TRUE(Recording().Replaying());
    EXPECT_TRUE(Form().State().DiagSessionActive);
    EXPECT_TRUE(Ports().contains("Запись: cli.txt"));
    EXPECT_TRUE(Ports().contains(kDemoPortName));
    EXPECT_EQ(app->CParams().PortComboBox()->currentText(), "Запись: cli.txt");
    Form().TimerMainTimer();
    EXPECT_EQ(Text("dxBarStatic1"), "Запись: cli.txt");
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_FALSE(Recording().IsRecording());
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
}

// The replay bar is there only while the link is up on a recording; its controls move the
// timeline, its slider and time follow it, and at the end the replay stands still.
TEST_F(RecordingMenuTest, ReplayBarDrivesTheTimeline) {
    const QString path = Recorded("bar.txt", "0 3E 01 > 7E\n754000 3E 01 > 7E\n");
    Start();
    EXPECT_TRUE(Bar()->isHidden());
    prompts.files.push_back(path);
    Action("dxBarFileReplay")->trigger();
    ASSERT_TRUE(Recording().Replaying());
    ASSERT_TRUE(Bar()->isVisible());
    ReplayTimeline* t = Recording().Timeline();
    auto shows = [this](const char* time) {
        Recording().Refresh();
        return Bar()->TimeLabel()->text() == QLatin1String(time);
    };
    t->Rewind(); // the connection took a little of the recording's time
    EXPECT_TRUE(shows("00:00 / 12:34")) << Bar()->TimeLabel()->text().toStdString();
    EXPECT_TRUE(Bar()->PlayAction()->isChecked());
    EXPECT_TRUE(Bar()->SpeedAction(1)->isChecked());

    Bar()->SpeedAction(4)->trigger();
    EXPECT_EQ(t->Speed(), 4);
    clock.Advance(10'000'000);
    EXPECT_TRUE(shows("00:40 / 12:34")) << Bar()->TimeLabel()->text().toStdString();
    EXPECT_EQ(Bar()->Slider()->value(), 40000);

    Bar()->Slider()->setValue(300000); // dragged by the user
    EXPECT_EQ(t->PositionMs(), 300000);
    EXPECT_TRUE(shows("05:00 / 12:34"));

    Bar()->PlayAction()->trigger();
    EXPECT_FALSE(t->IsPlaying());
    EXPECT_FALSE(Bar()->PlayAction()->isChecked());
    clock.Advance(10'000'000);
    EXPECT_TRUE(shows("05:00 / 12:34"));

    Bar()->RewindAction()->trigger();
    EXPECT_TRUE(shows("00:00 / 12:34"));
    EXPECT_FALSE(t->IsPlaying());

    Bar()->SpeedAction(8)->trigger();
    Bar()->PlayAction()->trigger();
    EXPECT_TRUE(t->IsPlaying());
    clock.Advance(100'000'000);
    EXPECT_TRUE(shows("12:34 / 12:34")) << Bar()->TimeLabel()->text().toStdString();
    EXPECT_FALSE(t->IsPlaying());
    EXPECT_FALSE(Bar()->PlayAction()->isChecked());
    EXPECT_EQ(Bar()->Slider()->value(), 754000);

    // Off the recording's line the bar goes; back on it by hand, it is back.
    Form().dxBarDisconnectClick();
    Recording().Refresh();
    EXPECT_TRUE(Bar()->isHidden());
    Form().dxBarConnectClick();
    Recording().Refresh();
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_TRUE(shows("12:34 / 12:34"));
}

// A file that is no recording is refused with the reader's message and changes nothing (the
// replay under way goes on); a damaged one plays with one warning naming the first bad line
// and how many were skipped.
TEST_F(RecordingMenuTest, DamagedAndForeignFiles) {
    const QString good = Recorded("good.txt", "0 3E 01 > 7E\n1000 3E 01 > 7E\n");
    Start();
    prompts.files.push_back(good);
    Action("dxBarFileReplay")->trigger();
    ASSERT_TRUE(Recording().Replaying());
    const QStringList ports = Ports();

    const QString foreign = dir.filePath("notes.txt");
    WriteFile(foreign, "shopping list\nmilk\n");
    const QString empty = dir.filePath("empty.txt");
    WriteFile(empty, "");
    const struct {
        QString path;
        const char* message;
    } refused[] = {
        {foreign, "Файл не является записью сеанса Kelvo"},
        {empty, "Файл пуст — это не запись сеанса Kelvo"},
        {dir.filePath("missing.txt"), "Не удалось открыть файл"},
    };
    for (const auto& c : refused) {
        prompts.errors.clear();
        prompts.files.push_back(c.path);
        Action("dxBarFileReplay")->trigger();
        ASSERT_EQ(prompts.errors.size(), 1) << c.message;
        EXPECT_TRUE(prompts.errors[0].contains(c.message)) << prompts.errors[0].toStdString();
        EXPECT_TRUE(prompts.errors[0].contains(QDir::toNativeSeparators(c.path)));
        EXPECT_TRUE(Recording().Replaying()) << c.message;
        EXPECT_EQ(Recording().ReplayFile(), good);
        EXPECT_EQ(Ports(), ports);
    }
    EXPECT_TRUE(prompts.warnings.isEmpty());

    const QString damaged = Recorded("damaged.txt", "0 3E 01 > 7E\n"
                                                    "12x 21 01 > 61 01\n"
                                                    "500 3E 01 > 7E\n"
                                                    "600 21 01 > 6\n"
                                                    "700 3E 01 > 7E\n");
    prompts.errors.clear();
    prompts.files.push_back(damaged);
    Action("dxBarFileReplay")->trigger();
    EXPECT_TRUE(prompts.errors.isEmpty());
    ASSERT_EQ(prompts.warnings.size(), 1);
    EXPECT_TRUE(prompts.warnings[0].contains("Пропущено строк: 2, первая — строка 3"))
        << prompts.warnings[0].toStdString();
    EXPECT_TRUE(Recording().Replaying());
    EXPECT_EQ(Recording().ReplayFile(), damaged);
    // One recording's line on the list at a time: the new one in the old one's place.
    EXPECT_FALSE(Ports().contains("Запись: good.txt"));
    EXPECT_TRUE(Ports().contains("Запись: damaged.txt"));
}

// "Экспорт записи…": a workbook beside the other exports, opened in the spreadsheet program,
// holding the decoded records as numbers; "Экспорт записи в CSV…": the files asked for. Each
// failure says which file and why.
TEST_F(RecordingMenuTest, ExportsFromTheMenu) {
    const EcuEmulator source;
    QByteArray lines;
    for (int i = 0; i < 3; ++i) {
        const qint64 ms = 1000 + 250 * i;
        lines += RecordingFormat::ExchangeLine(
            ms, {QByteArray::fromHex("2101"), Outcome::Answer,
                 QByteArray::fromHex("61") + source.EngineRecord(ms * 1000 * 100)});
    }
    lines += RecordingFormat::ExchangeLine(1900, {QByteArray::fromHex("2103"), Outcome::Answer,
                                                  QByteArray::fromHex("61") + source.AdcRecord(0)});
    const QString path = Recorded("export.txt", lines);
    Start();
    QStringList opened;
    bool opens = true;
    Recording().SetWorkbookOpener([&](const QString& book) {
        opened << book;
        return opens;
    });

    prompts.files.push_back(path);
    Action("dxBarFileExportRecording")->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(dir.path() + "/cache/")) << opened[0].toStdString();
    EXPECT_TRUE(opened[0].contains("/export-")) << opened[0].toStdString();
    EXPECT_TRUE(opened[0].endsWith(".xlsx"));
    SessionRecording recording;
    ASSERT_TRUE(recording.Load(path));
    for (const auto& [number, sheet] : {std::pair{1, RecordingExport::EngineSheet(recording)},
                                        std::pair{2, RecordingExport::AdcSheet(recording)}}) {
        const QMap<QString, QString> cells = WorkbookCells(opened[0], number);
        for (int c = 0; c < sheet.captions.size(); ++c)
            EXPECT_EQ(cells.value(ColumnName(c) + "1"), sheet.captions[c]);
        ASSERT_EQ(sheet.rows.size(), number == 1 ? 3u : 1u);
        for (size_t r = 0; r < sheet.rows.size(); ++r)
            for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
                const QString cell = cells.value(ColumnName(int(c)) + QString::number(r + 2));
                if (!sheet.rows[r][c]) {
                    EXPECT_TRUE(cell.isEmpty()) << cell.toStdString();
                    continue;
                }
                ASSERT_TRUE(cell.startsWith("<>"))
                    << "sheet " << number << " " << cell.toStdString();
                EXPECT_NEAR(cell.mid(2).toDouble(), *sheet.rows[r][c], 1e-9);
            }
    }
    EXPECT_TRUE(LogRows().isEmpty());

    // No spreadsheet program: the workbook stays, one row says where.
    opens = false;
    prompts.files.push_back(path);
    Action("dxBarFileExportRecording")->trigger();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(QFile::exists(opened[1]));
    ASSERT_EQ(LogRows().size(), 1);
    EXPECT_TRUE(LogRows()[0].contains(QDir::toNativeSeparators(opened[1])));

    const QString csv = dir.filePath("out/drive.csv");
    QDir().mkpath(dir.filePath("out"));
    prompts.files.push_back(path);
    prompts.saveFiles.push_back(csv);
    Action("dxBarFileExportRecordingCsv")->trigger();
    EXPECT_EQ(prompts.proposed.last(), dir.filePath("export.csv"));
    EXPECT_TRUE(FileBytes(dir.filePath("out/drive-engine.csv")).startsWith("\"Время, с\","));
    EXPECT_EQ(FileBytes(dir.filePath("out/drive-adc.csv")).count('\n'), 2);
    ASSERT_EQ(prompts.infos.size(), 1);
    EXPECT_TRUE(prompts.infos[0].contains("drive-engine.csv"));
    EXPECT_TRUE(prompts.errors.isEmpty());

    // Failures, each one box naming the file.
    WriteFile(dir.filePath("blocker"), "x");
    prompts.files.push_back(path);
    prompts.saveFiles.push_back(dir.filePath("blocker/drive.csv"));
    Action("dxBarFileExportRecordingCsv")->trigger();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(QDir::toNativeSeparators(dir.filePath("blocker/"))))
        << prompts.errors[0].toStdString();

    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("blocker")));
    prompts.files.push_back(path);
    Action("dxBarFileExportRecording")->trigger();
    ASSERT_EQ(prompts.errors.size(), 2);
    EXPECT_TRUE(prompts.errors[1].contains(QDir::toNativeSeparators(path)))
        << prompts.errors[1].toStdString();
    EXPECT_EQ(opened.size(), 2);
}

// The adapter pulled out and put back while recording: the link supervisor ends the session
// and brings it back by itself, and the recording goes on through all of it, every exchange
// in the file as a whole line.
TEST_F(RecordingMenuTest, RecordingGoesOnThroughAPulledAdapter) {
    StartWithEmulator();
    ASSERT_TRUE(Connect());
    const QString path = dir.filePath("pulled.txt");
    ExchangeTrace trace;
    Form().Link().AddObserver(&trace);
    ASSERT_TRUE(Recording().StartRecording(path));
    PollEngine(3);

    ecu->SetFault(EcuEmulator::Fault::Unplugged, true);
    PollEngine(3);
    EXPECT_FALSE(Form().State().DiagSessionActive);
    EXPECT_TRUE(Recording().IsRecording());
    EXPECT_FALSE(RecordField()->isHidden());
    const size_t beforeRecovery = trace.seen.size();
    ecu->SetFault(EcuEmulator::Fault::Unplugged, false);
    ASSERT_TRUE(RecoverByItself());
    PollEngine(3);
    EXPECT_TRUE(Recording().IsRecording());
    Recording().StopRecording();
    Form().Link().RemoveObserver(&trace);

    const QByteArray bytes = FileBytes(path);
    EXPECT_TRUE(bytes.endsWith('\n'));
    const SessionRecording r = Read(path);
    EXPECT_EQ(r.SkippedLines(), 0) << r.Warning().toStdString();
    EXPECT_EQ(Describe(RecordedExchanges(r)), Describe(trace.seen));
    // The reconnection and the polls after it are in the file too.
    ASSERT_GT(trace.seen.size(), beforeRecovery + 3);
    EXPECT_EQ(trace.seen[beforeRecovery].request, QByteArray::fromHex("81"));
    EXPECT_EQ(trace.seen.back().outcome, Outcome::Answer);
    EXPECT_EQ(bytes.count('\n'), int(trace.seen.size()) + 1);
}

// A file that cannot be made is told at once in a box; a write that fails later ends the
// recording with one session-log row giving the system's reason. Either way the item is off.
TEST_F(RecordingMenuTest, FailuresTurnTheItemOff) {
    StartWithEmulator();
    ASSERT_TRUE(Connect());
    WriteFile(dir.filePath("blocker"), "x");
    prompts.saveFiles.push_back(dir.filePath("blocker/drive.txt"));
    Action("dxBarFileRecord")->trigger();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(QDir::toNativeSeparators(dir.filePath("blocker"))))
        << prompts.errors[0].toStdString();
    EXPECT_FALSE(Action("dxBarFileRecord")->isChecked());
    EXPECT_TRUE(RecordField()->isHidden());
    EXPECT_TRUE(LogRows().isEmpty());

#ifdef Q_OS_UNIX
    // The disk fills up mid-recording: files may not grow past a few more bytes.
    const QString path = dir.filePath("full.txt");
    ASSERT_TRUE(Recording().StartRecording(path));
    PollEngine(1);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = rlim_t(QFile(path).size() + 20);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PollEngine(3);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(Recording().IsRecording());
    EXPECT_FALSE(Action("dxBarFileRecord")->isChecked());
    EXPECT_TRUE(RecordField()->isHidden());
    const QStringList rows = LogRows();
    ASSERT_EQ(rows.size(), 1) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[0].contains(QDir::toNativeSeparators(path))) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].contains(qt_error_string(EFBIG))) << rows[0].toStdString();
    EXPECT_EQ(prompts.errors.size(), 1);
    // Polling goes on unrecorded.
    PollEngine(2);
    EXPECT_TRUE(Form().State().DiagSessionActive);
    EXPECT_EQ(LogRows().size(), 1);
#endif
}

} // namespace
