// "Записывать сеанс", "Воспроизвести сеанс…", the recording's exports and the command line, in
// the whole program.
#include "logs/WorkbookCells.h"
#include "support/AppFixture.h"
#include "support/FileSizeLimit.h"
#include "support/KwpFrames.h"
#include "support/ListText.h"

#include "app/StartOptions.h"
#include "async/RunTask.h"
#include "link/widgets/TCParams.h"
#include "logs/ColorLegend.h"
#include "logs/LogDKPage.h"
#include "pages/EngineParamPage.h"
#include "recording/BackgroundJob.h"
#include "recording/RecordingFile.h"
#include "recording/RecordingSink.h"
#include "recording/ReplayTimeline.h"
#include "recording/SessionRecording.h"
#include "recordingmenu/EventSlider.h"
#include "recordingmenu/RecordingMenu.h"
#include "recordingmenu/ReplayBar.h"
#include "recovery/LinkSupervisor.h"

#include <QAction>
#include <QComboBox>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

namespace {

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The exchanges that went over the line, written as the recording's exchange lines without
// their time, from the tapped bytes alone: each request frame the line took is followed in what
// was read by its echo, then by the controller's answer frame when there was one.
QStringList CarriedExchanges(const Tap& tap) {
    const std::vector<KwpLineFrame> sent = SplitKwpFrames(tap.written);
    const std::vector<KwpLineFrame> got = SplitKwpFrames(tap.read);
    auto hex = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toHex(' ').toUpper());
    };
    QStringList lines;
    size_t at = 0;
    for (const KwpLineFrame& request : sent) {
        QString line = hex(request.data);
        if (at < got.size() && got[at].FromTester() && got[at].data == request.data) {
            ++at;
            if (at < got.size() && got[at].FromController())
                line += " > " + hex(got[at++].data);
            else
                line += " ! no-answer";
        } else {
            line += " ! no-echo";
        }
        lines << line;
    }
    return lines;
}

// A recording's lines read straight from its text: the exchange lines and the event lines,
// each without its time (an exchange is dated by its request, so it may follow an event that
// came later).
struct FileLines {
    QString header;
    QStringList exchanges, events;
};

FileLines ReadLines(const QString& path) {
    FileLines out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    out.header = lines.value(0);
    const QRegularExpression timed("^(#event )?(\\d+) (.*\\S) *$");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = timed.match(lines[i]);
        if (!m.hasMatch())
            continue;
        (m.captured(1).isEmpty() ? out.exchanges : out.events) << m.captured(3);
    }
    return out;
}

QStringList EventNames(const SessionRecording& recording) {
    QStringList names;
    for (const RecordedEvent& e : recording.Events())
        names << e.event.name;
    return names;
}

std::string Listed(const QStringList& lines) {
    return lines.join('\n').toStdString();
}

// Where exports are offered first: the Kelvo folder in the documents.
QString KelvoDocuments() {
    return QFileInfo(SessionRecorder::DefaultPath(QDateTime::currentDateTime())).absolutePath();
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
    QStringList Ports() { return app->Link().OfferedPorts(); }
    void PollEngine(int polls) {
        Form().dxSideBarItemClick(30);
        Form().TimerMainTimer();
        for (int i = 0; i < polls; ++i)
            Form().EngineParam()->TimerEngineParamTimer();
    }
    // The file read back, once the recording is on the disk (the program closed, or its lines
    // written).
    SessionRecording Read(const QString& path) {
        if (app) {
            EXPECT_TRUE(Recording().Recorder().WaitWritten(5000)) << "the recording on the disk";
        }
        SessionRecording r;
        EXPECT_TRUE(r.Load(path)) << r.ErrorText().toStdString();
        return r;
    }
    // A menu item whose work goes on in the background, to its end.
    void Choose(const char* action) {
        Action(action)->trigger();
        ASSERT_TRUE(RunEventsUntil([this] { return !Recording().Busy(); }, 20000))
            << action << ": its reading and its work";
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
    lineTap->Clear();
    record->trigger();
    EXPECT_EQ(prompts.proposed.size(), 2);
    ASSERT_TRUE(record->isChecked());
    EXPECT_FALSE(RecordField()->isHidden());
    EXPECT_EQ(RecordField()->text(), "REC: drive.txt");
    EXPECT_EQ(RecordField()->toolTip(), QDir::toNativeSeparators(path));

    PollEngine(3);
    record->trigger();
    const QStringList carried = CarriedExchanges(*lineTap);
    EXPECT_FALSE(record->isChecked());
    EXPECT_TRUE(RecordField()->isHidden());
    EXPECT_EQ(prompts.proposed.size(), 2);

    ASSERT_TRUE(Recording().Recorder().WaitWritten(5000));
    const QByteArray written = FileBytes(path);
    PollEngine(2);
    EXPECT_EQ(FileBytes(path), written);

    const SessionRecording r = Read(path);
    EXPECT_EQ(r.SkippedLines(), 0);
    EXPECT_EQ(r.Header().port, "COM1");
    EXPECT_EQ(r.Header().standard, "Евро-II");
    EXPECT_EQ(r.Header().programVersion, RecordingFormat::ProgramVersion());
    EXPECT_LE(std::abs(r.Header().started.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_TRUE(r.Header().StartOffsetKnown());
    EXPECT_EQ(r.Header().startedAt.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
    // Every exchange as the line carried it, in order, and nothing else.
    const FileLines file = ReadLines(path);
    EXPECT_TRUE(file.header.startsWith("Kelvo session recording 1; ")) << file.header.toStdString();
    ASSERT_GE(carried.size(), 4) << Listed(carried);
    EXPECT_TRUE(carried.contains(QRegularExpression("^21 01 > 61 01( [0-9A-F]{2}){34}$")))
        << Listed(carried);
    EXPECT_EQ(Listed(file.exchanges), Listed(carried));
    EXPECT_TRUE(file.events.isEmpty()) << Listed(file.events);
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
    Await(StartUp(*app, recordDemo));
    ASSERT_TRUE(Link().State().DiagSessionActive);
    EXPECT_TRUE(Recording().IsRecording());
    EXPECT_TRUE(Action("dxBarFileRecord")->isChecked());
    PollEngine(3);
    app.reset(); // closing the program ends the session and the recording
    const QStringList carried = CarriedExchanges(*lineTap);

    const SessionRecording recorded = Read(path);
    EXPECT_EQ(recorded.Header().port, PortLabel(kDemoPortName));
    // The whole session as the line carried it: from StartCommunication to StopCommunication.
    const FileLines file = ReadLines(path);
    ASSERT_GE(carried.size(), 5) << Listed(carried);
    EXPECT_TRUE(carried.front().startsWith("81 > ")) << Listed(carried);
    EXPECT_TRUE(carried.back().startsWith("82 ")) << Listed(carried);
    EXPECT_EQ(Listed(file.exchanges), Listed(carried));
    EXPECT_EQ(file.events,
              QStringList({"connected; port Демо-ЭБУ; standard Евро-II", "disconnected"}));

    ecu.reset();
    Start();
    ASSERT_TRUE(parser.parse({"kelvo", "--replay", path}));
    ASSERT_TRUE(RunUntilDone(StartUp(*app, StartOptions::From(parser)), 20000));
    EXPECT_TRUE(Recording().Replaying());
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_TRUE(Ports().contains("Запись: cli.txt"));
    EXPECT_TRUE(Ports().contains(kDemoPortName));
    EXPECT_EQ(app->Link().Settings().PortText(), "Запись: cli.txt");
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
    Choose("dxBarFileReplay");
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

    // The keys step a second, and ten with Page Up and Page Down.
    Bar()->PlayAction()->trigger();
    ASSERT_FALSE(t->IsPlaying());
    const struct {
        Qt::Key key;
        qint64 position;
    } keys[] = {{Qt::Key_Right, 301000},
                {Qt::Key_Right, 302000},
                {Qt::Key_Left, 301000},
                {Qt::Key_PageUp, 311000},
                {Qt::Key_PageDown, 301000}};
    for (const auto& k : keys) {
        QTest::keyClick(Bar()->Slider(), k.key);
        EXPECT_EQ(t->PositionMs(), k.position) << k.key;
    }
    Bar()->Slider()->setValue(300000);
    Bar()->PlayAction()->trigger();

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
    Choose("dxBarFileReplay");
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
        Choose("dxBarFileReplay");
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
    Choose("dxBarFileReplay");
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

// "Экспорт записи…": a workbook where the user says (the Kelvo folder of the documents first),
// opened in the spreadsheet program, holding the decoded records; "Экспорт записи в CSV…": the
// three files, every one that would be replaced named in one question first. Each failure says
// which file and why.
TEST_F(RecordingMenuTest, ExportsFromTheMenu) {
    // Three engine records (Евро-II: 35 bytes after 61) and an ADC record, written by hand: the
    // coolant byte (9) is the temperature + 40 °C, the speed byte (12) 40 об/мин a step, the
    // knock channel's byte (1) 5/256 V a step.
    auto record = [](const char* request, int length,
                     std::initializer_list<std::pair<int, int>> at) {
        QByteArray payload(length, '\0');
        payload[0] = char(QByteArray::fromHex(request).at(1));
        for (const auto& [offset, value] : at)
            payload[offset] = char(value);
        return QByteArray(request).insert(2, ' ') + " > 61 " + payload.toHex(' ').toUpper() + "\n";
    };
    const QByteArray lines = "1000 " + record("2101", 35, {{9, 130}, {12, 20}}) + "1250 " +
                             record("2101", 35, {{9, 140}, {12, 25}}) + "1500 " +
                             record("2101", 35, {{9, 150}, {12, 30}}) + "1900 " +
                             record("2103", 11, {{1, 64}});
    const QString path = Recorded("export.txt", lines);
    Start();
    QStringList opened;
    bool opens = true;
    Recording().SetWorkbookOpener([&](const QString& book) {
        opened << book;
        return opens;
    });

    // The folder chosen is made when it is not there yet.
    const QString book = dir.filePath("books/drive.xlsx");
    prompts.files.push_back(path);
    prompts.saveFiles.push_back(book);
    Choose("dxBarFileExportRecording");
    EXPECT_EQ(prompts.proposed.last(), KelvoDocuments() + "/export.xlsx");
    EXPECT_TRUE(prompts.saveFilters.last().contains("*.xlsx"));
    ASSERT_EQ(opened, QStringList{book});
    // The recording has no start time: time_iso stays empty (no cell).
    const QMap<QString, QString> engine = WorkbookCells(book, 1);
    const struct {
        const char* column;
        const char* rows[4]; // the caption, then the three records
    } engineCells[] = {
        {"A", {"time_iso", "", "", ""}},
        {"B", {"Время, с", "<>1", "<>1.25", "<>1.5"}},
        {"C", {"Нормы", "Евро-II", "Евро-II", "Евро-II"}},
        {"D", {"Событие", "", "", ""}},
        {"E", {"Температура ОЖ, °C", "<>90", "<>100", "<>110"}},
        {"H", {"Обороты двигателя, об/мин", "<>800", "<>1000", "<>1200"}},
    };
    for (const auto& c : engineCells)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(engine.value(c.column + QString::number(r + 1)).toStdString(), c.rows[r])
                << c.column << r + 1;
    EXPECT_FALSE(engine.contains("B5")) << "three records, three rows";
    const QMap<QString, QString> adc = WorkbookCells(book, 2);
    EXPECT_EQ(adc.value("B1").toStdString(), "Время, с");
    EXPECT_EQ(adc.value("E1").toStdString(), "Код АЦП канала детонации, V");
    EXPECT_EQ(adc.value("B2").toStdString(), "<>1.9");
    EXPECT_EQ(adc.value("E2").toStdString(), "<>1.25");
    EXPECT_FALSE(adc.contains("B3")) << "one record, one row";
    EXPECT_TRUE(LogRows().isEmpty());

    // No spreadsheet program: the workbook stays, one row says where.
    opens = false;
    prompts.files.push_back(path);
    prompts.saveFiles.push_back(book);
    Choose("dxBarFileExportRecording");
    EXPECT_EQ(prompts.proposed.last(), dir.filePath("books/export.xlsx")) << "the last folder";
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(QFile::exists(book));
    ASSERT_EQ(LogRows().size(), 1);
    EXPECT_TRUE(LogRows()[0].contains(QDir::toNativeSeparators(book)));

    const QString csv = dir.filePath("out/drive.csv");
    prompts.files.push_back(path);
    prompts.saveFiles.push_back(csv);
    Choose("dxBarFileExportRecordingCsv");
    EXPECT_EQ(prompts.proposed.last(), dir.filePath("books/export.csv"));
    EXPECT_TRUE(prompts.questions.isEmpty()) << "nothing to replace yet";
    EXPECT_TRUE(
        FileBytes(dir.filePath("out/drive-engine.csv")).startsWith("time_iso,\"Время, с\","));
    EXPECT_EQ(FileBytes(dir.filePath("out/drive-adc.csv")).count('\n'), 2);
    EXPECT_EQ(FileBytes(dir.filePath("out/drive-exchanges.csv")).count('\n'), 5);
    ASSERT_EQ(prompts.infos.size(), 1);
    EXPECT_TRUE(prompts.infos[0].contains("drive-exchanges.csv"));
    EXPECT_TRUE(prompts.errors.isEmpty());

    // Again into the same files: asked about each of them, once; "no" leaves them alone.
    WriteFile(dir.filePath("out/drive-adc.csv"), "mine\n");
    for (const bool replace : {false, true}) {
        prompts.questions.clear();
        prompts.answers.push_back(replace);
        prompts.files.push_back(path);
        prompts.saveFiles.push_back(csv);
        Choose("dxBarFileExportRecordingCsv");
        ASSERT_EQ(prompts.questions.size(), 1);
        for (const char* name :
             {"out/drive-engine.csv", "out/drive-adc.csv", "out/drive-exchanges.csv"})
            EXPECT_TRUE(prompts.questions[0].contains(QDir::toNativeSeparators(dir.filePath(name))))
                << name;
        EXPECT_EQ(FileBytes(dir.filePath("out/drive-adc.csv")) == "mine\n", !replace);
    }

    // Failures, each one box naming the file.
    WriteFile(dir.filePath("blocker"), "x");
    prompts.errors.clear();
    prompts.files.push_back(path);
    prompts.saveFiles.push_back(dir.filePath("blocker/drive.csv"));
    Choose("dxBarFileExportRecordingCsv");
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(QDir::toNativeSeparators(dir.filePath("blocker/"))))
        << prompts.errors[0].toStdString();

    prompts.files.push_back(path);
    prompts.saveFiles.push_back(dir.filePath("blocker/drive.xlsx"));
    Choose("dxBarFileExportRecording");
    ASSERT_EQ(prompts.errors.size(), 2);
    EXPECT_TRUE(
        prompts.errors[1].contains(QDir::toNativeSeparators(dir.filePath("blocker/drive.xlsx"))))
        << prompts.errors[1].toStdString();
    EXPECT_EQ(opened.size(), 2);
}

// The adapter pulled out and put back while recording: the link supervisor ends the session
// and brings it back by itself, and the recording goes on through all of it, every exchange
// in the file as a whole line, the link's events among them: the recording paused while the
// adapter was gone.
TEST_F(RecordingMenuTest, RecordingGoesOnThroughAPulledAdapter) {
    StartWithEmulator();
    ASSERT_TRUE(Connect());
    const QString path = dir.filePath("pulled.txt");
    lineTap->Clear();
    ASSERT_TRUE(Recording().StartRecording(path));
    PollEngine(3);

    ecu->SetFault(EcuEmulator::Fault::Unplugged, true);
    PollEngine(3);
    EXPECT_FALSE(Link().State().DiagSessionActive);
    EXPECT_TRUE(Recording().IsRecording());
    EXPECT_FALSE(RecordField()->isHidden());
    const qsizetype beforeRecovery = CarriedExchanges(*lineTap).size();
    ecu->SetFault(EcuEmulator::Fault::Unplugged, false);
    ASSERT_TRUE(RecoverByItself());
    PollEngine(3);
    EXPECT_TRUE(Recording().IsRecording());
    Recording().StopRecording();
    const QStringList carried = CarriedExchanges(*lineTap);

    const SessionRecording r = Read(path);
    EXPECT_TRUE(FileBytes(path).endsWith('\n'));
    EXPECT_EQ(r.SkippedLines(), 0) << r.Warning().toStdString();
    // Every exchange the line carried, and the polls the pulled adapter never took, as
    // requests without an echo.
    const FileLines file = ReadLines(path);
    QStringList carriedOrRefused = file.exchanges;
    const qsizetype refused = carriedOrRefused.removeIf(
        [](const QString& line) { return line == QLatin1String("21 01 ! no-echo"); });
    EXPECT_GE(refused, 1) << Listed(file.exchanges);
    EXPECT_EQ(Listed(carriedOrRefused), Listed(carried));
    // The reconnection and the polls after it are in the file too.
    ASSERT_GT(carried.size(), beforeRecovery + 3) << Listed(carried);
    EXPECT_TRUE(carried[beforeRecovery].startsWith("81 > ")) << Listed(carried);
    EXPECT_TRUE(carried.back().contains(" > ")) << Listed(carried);
    const qsizetype reconnection = file.exchanges.indexOf(carried[beforeRecovery]);
    ASSERT_GE(reconnection, 0) << "the reconnection's first exchange in the file";
    EXPECT_EQ(EventNames(r), QStringList({"adapter-lost", "recording-paused", "recording-resumed",
                                          "reconnected"}));
    // The reason as the session log was told it.
    const QString reason = r.Events()[0].event.Value("reason");
    ASSERT_FALSE(reason.isEmpty());
    const QStringList rows = LogRows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [&reason](const QString& row) { return row.contains(reason); }))
        << reason.toStdString() << " in\n"
        << rows.join('\n').toStdString();
    EXPECT_EQ(r.Events()[3].event.Value("port"), PortLabel(Link().Port().PortName()));
    EXPECT_EQ(r.Events()[3].event.Value("standard"), QStringLiteral("Евро-II"));
    // Resumed with the first exchange of the reconnection.
    EXPECT_EQ(r.Events()[2].timeMs, r.Exchange(qint64(reconnection)).timeMs);
}

// A file that cannot be had is told at once in a box. A recording that stops writing says so
// where the user looks: the status field turns into a warning with the reason, one box, one
// session-log row; the item is off.
TEST_F(RecordingMenuTest, FailuresAreToldWhereTheUserLooks) {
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

    // Deleted while recording.
    const QString path = dir.filePath("deleted.txt");
    ASSERT_TRUE(Recording().StartRecording(path));
    PollEngine(1);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(RunEventsUntil([this] { return !Recording().IsRecording(); }, 5000))
        << "the recording noticing its file gone";
    const QString why = QStringLiteral("Файл ") + QDir::toNativeSeparators(path) +
                        QStringLiteral(" удалён или перемещён во время записи");
    EXPECT_FALSE(Action("dxBarFileRecord")->isChecked());
    EXPECT_TRUE(RecordField()->isVisible());
    EXPECT_EQ(RecordField()->text(), "REC ⚠ запись остановлена: " + why);
    EXPECT_EQ(RecordField()->toolTip(), why);
    ASSERT_TRUE(RunEventsUntil([this] { return prompts.errors.size() == 2; }, 5000)) << "the box";
    EXPECT_EQ(prompts.errors[1], "Запись сеанса остановлена.\n" + why);
    QStringList rows = LogRows();
    ASSERT_EQ(rows.size(), 1) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[0].contains(why)) << rows[0].toStdString();
    // Polling goes on unrecorded; nothing more is told.
    PollEngine(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_EQ(LogRows().size(), 1);
    EXPECT_EQ(prompts.errors.size(), 2);

    // The next recording puts the field right.
    ASSERT_TRUE(Recording().StartRecording(dir.filePath("next.txt")));
    EXPECT_EQ(RecordField()->text(), "REC: next.txt");
    Recording().StopRecording();
    EXPECT_TRUE(RecordField()->isHidden());

#ifdef Q_OS_UNIX
    // The disk fills up mid-recording: files may not grow past a few more bytes.
    const QString full = dir.filePath("full.txt");
    ASSERT_TRUE(Recording().StartRecording(full));
    PollEngine(1);
    ASSERT_TRUE(Recording().Recorder().WaitWritten(5000));
    FileSizeLimit diskFull(QFile(full).size() + 20);
    ASSERT_TRUE(diskFull.IsSet());
    PollEngine(3);
    const bool stopped = RunEventsUntil([this] { return !Recording().IsRecording(); }, 5000);
    diskFull.Lift();
    ASSERT_TRUE(stopped) << "the recording stopping on the full disk";
    EXPECT_TRUE(RecordField()->text().endsWith(qt_error_string(EFBIG)))
        << RecordField()->text().toStdString();
    ASSERT_TRUE(RunEventsUntil([this] { return prompts.errors.size() == 3; }, 5000)) << "the box";
    EXPECT_TRUE(prompts.errors[2].contains(qt_error_string(EFBIG)));
    rows = LogRows();
    ASSERT_EQ(rows.size(), 2) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[1].contains(QDir::toNativeSeparators(full))) << rows[1].toStdString();
    EXPECT_TRUE(FileBytes(full).endsWith('\n'));
#endif
}

// The recording's file, with a sync to the disk that hangs once `stall` is set (a USB stick
// that has stopped answering).
class StallingSink : public IRecordingSink {
public:
    StallingSink(std::unique_ptr<IRecordingSink> file, std::shared_ptr<std::atomic<bool>> stall)
        : file_(std::move(file)), stall_(std::move(stall)) {}
    QString Name() const override { return file_->Name(); }
    bool Write(const QByteArray& bytes, QString& why) override { return file_->Write(bytes, why); }
    bool Sync(QString& why) override {
        for (int i = 0; i < 300 && *stall_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return file_->Sync(why);
    }
    bool StillThere(QString& why) override { return file_->StillThere(why); }

private:
    std::unique_ptr<IRecordingSink> file_;
    std::shared_ptr<std::atomic<bool>> stall_;
};

// Quitting while the disk hangs in its sync: the window goes within the recording's bound, not
// when the disk comes back; every exchange handed to the recording is in the file; and the
// box tells that the file was not yet saved to the disk.
TEST_F(RecordingMenuTest, QuittingWaitsForAHangingDiskOnlySoLong) {
    StartWithEmulator();
    auto stall = std::make_shared<std::atomic<bool>>(false);
    Recording().Recorder().SetSinkWrapper([stall](std::unique_ptr<IRecordingSink> file) {
        return std::make_unique<StallingSink>(std::move(file), stall);
    });
    const QString path = dir.filePath("drive.txt");
    ASSERT_TRUE(Recording().StartRecording(path));
    ASSERT_TRUE(Connect());
    PollEngine(5);
    *stall = true;
    PollEngine(2);
    QElapsedTimer closing;
    closing.start();
    Form().close();
    ASSERT_TRUE(RunEventsUntil([this] { return !Form().isVisible(); }, 5000));
    const qint64 ms = closing.elapsed();
    EXPECT_LT(ms, RecordingMenu::kQuitRecordingMs + 500) << "closing waited for the disk";
    ASSERT_EQ(prompts.warnings.size(), 1);
    EXPECT_EQ(prompts.warnings[0],
              "Kelvo закрыт, не дождавшись конца работы:\nзапись сеанса " +
                  QDir::toNativeSeparators(path) +
                  ": все строки в файле, но он ещё не сохранён на диск (это сделает система)");
    // Every exchange, the stops at closing among them, is in the file.
    EXPECT_EQ(ReadLines(path).exchanges.size(), CarriedExchanges(*lineTap).size());
    EXPECT_EQ(ReadLines(path).exchanges.mid(ReadLines(path).exchanges.size() - 2),
              (QStringList{"20 > 60", "82 > C2"}));
    *stall = false;
}

// Closing the window while a workbook is being exported: the window does not wait for the
// export past its bound, the workbook the user had is left as it was, no temporary file stays
// beside it, and the box says the export was cut short.
TEST_F(RecordingMenuTest, ClosingMidExportLeavesTheOldWorkbook) {
    QByteArray lines;
    const QByteArray record = " 21 01 > 61 01" + QByteArray(" 5A").repeated(34) + "\n";
    for (int i = 0; i < 60000; ++i)
        lines += QByteArray::number(i * 100) + record;
    const QString path = Recorded("long.txt", lines);
    const QString book = dir.filePath("books/long.xlsx");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("books")));
    WriteFile(book, "the workbook the user had");
    Start();
    Recording().SetWorkbookOpener([](const QString&) { return true; });
    prompts.files.push_back(path);
    prompts.saveFiles.push_back(book);
    Action("dxBarFileExportRecording")->trigger();
    auto books = [this] {
        return QDir(dir.filePath("books")).entryList(QDir::Files | QDir::Hidden);
    };
    // The recording is read first; the export has begun once its temporary file is there.
    ASSERT_TRUE(RunEventsUntil([&] { return books().size() == 2; }, 20000)) << "no export began";

    QElapsedTimer closing;
    closing.start();
    Form().close();
    ASSERT_TRUE(RunEventsUntil([this] { return !Form().isVisible(); }, 5000));
    EXPECT_LT(closing.elapsed(), BackgroundJob::kAbandonMs + 500) << "closing waited the export";
    EXPECT_EQ(FileBytes(book), "the workbook the user had");
    EXPECT_EQ(books(), QStringList{"long.xlsx"}) << "a temporary file was left";
    EXPECT_EQ(prompts.warnings,
              QStringList{"Kelvo закрыт, не дождавшись конца работы:\nэкспорт в " +
                          QDir::toNativeSeparators(book) + " прерван, прежний файл не тронут"});
    app.reset();
    // Work left to end on its own makes no file when it ends.
    RunEventsUntil([] { return false; }, 3000);
    EXPECT_EQ(books(), QStringList{"long.xlsx"});
    EXPECT_EQ(FileBytes(book), "the workbook the user had");
}

// The file a replay plays is never recorded onto, whichever way recording is asked for; nor is
// one another recording holds. Each refusal says why, and the file stays as it was.
TEST_F(RecordingMenuTest, ReplayedFileIsNeverRecordedOnto) {
    const QString path = Recorded("played.txt", "0 3E 01 > 7E\n1000 21 01 > 61 01 0A\n");
    const QByteArray original = FileBytes(path);
    const QString because = "Запись сеанса не начата.\nФайл " + QDir::toNativeSeparators(path) +
                            " сейчас воспроизводится: запись в него стёрла бы воспроизводимый "
                            "сеанс. Выберите другой файл.";
    Start();
    QCommandLineParser parser;
    StartOptions::AddTo(parser);
    ASSERT_TRUE(parser.parse({"kelvo", "--replay", path, "--record", path}));
    ASSERT_TRUE(RunUntilDone(StartUp(*app, StartOptions::From(parser)), 20000));
    EXPECT_TRUE(Recording().Replaying());
    EXPECT_FALSE(Recording().IsRecording());
    EXPECT_EQ(prompts.errors, QStringList{because});
    EXPECT_EQ(FileBytes(path), original);

    // From the menu, by another name of the same file too.
    const QString link = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(path, link));
    prompts.saveFiles.push_back(link);
    Action("dxBarFileRecord")->trigger();
    EXPECT_FALSE(Action("dxBarFileRecord")->isChecked());
    ASSERT_EQ(prompts.errors.size(), 2);
    EXPECT_TRUE(prompts.errors[1].contains("сейчас воспроизводится"))
        << prompts.errors[1].toStdString();
    EXPECT_EQ(FileBytes(path), original);

    // A file another recording holds (another Kelvo, say).
    QString why;
    const QString other = dir.filePath("other.txt");
    std::unique_ptr<RecordingFile> held = RecordingFile::Open(other, why);
    ASSERT_TRUE(held) << why.toStdString();
    ASSERT_TRUE(held->Write("Kelvo session recording 1\n", why));
    prompts.saveFiles.push_back(other);
    Action("dxBarFileRecord")->trigger();
    ASSERT_EQ(prompts.errors.size(), 3);
    EXPECT_TRUE(prompts.errors[2].contains("сейчас занят")) << prompts.errors[2].toStdString();
    EXPECT_EQ(FileBytes(other), "Kelvo session recording 1\n");
}

// A long recording is read on a thread of its own: the window goes on meanwhile (its timers
// fire), a progress box shows how far the reading is and can give it up, leaving the replay as
// it was. Its first part plays at once; the whole of it takes its place once read, the replay
// going on where it was.
TEST_F(RecordingMenuTest, ReplayReadsInTheBackground) {
    QByteArray lines;
    const QByteArray engine = " 21 01 > 61 01" + QByteArray(" 5A").repeated(34) + "\n";
    for (int i = 0; i < 300000; ++i)
        lines += QByteArray::number(i * 100) + engine;
    const QString longPath = Recorded("long.txt", lines);
    Start();
    Recording().SetFirstViewBytes(2 << 20);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);

    prompts.files.push_back(longPath);
    Action("dxBarFileReplay")->trigger();
    EXPECT_TRUE(Recording().Busy());
    EXPECT_FALSE(Recording().Replaying());
    auto* progress = Form().findChild<QProgressDialog*>("RecordingProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isModal());
    ASSERT_TRUE(RunEventsUntil([this] { return Recording().Replaying(); }, 60000))
        << "the first part read";
    const qint64 firstPart = Recording().Timeline()->DurationMs();
    EXPECT_LT(firstPart, 299999 * 100);
    EXPECT_TRUE(Recording().Busy()) << "the rest still being read";
    Recording().Timeline()->Seek(firstPart / 2);
    ASSERT_TRUE(RunEventsUntil([this] { return !Recording().Busy(); }, 60000)) << "the rest";
    EXPECT_GE(ticks, 2) << "the window's timers waited for the reading";
    EXPECT_TRUE(Recording().Replaying());
    EXPECT_EQ(Recording().Timeline()->DurationMs(), 299999 * 100);
    EXPECT_GE(Recording().Timeline()->PositionMs(), firstPart / 2) << "the replay went on";
    EXPECT_EQ(Bar()->Slider()->maximum(), 299999 * 100);
    EXPECT_TRUE(Bar()->LoadingLabel()->text().isEmpty());
    EXPECT_EQ(Form().findChild<QProgressDialog*>("RecordingProgress"), nullptr);

    // Given up: nothing changes, nothing is said.
    const QString other = Recorded("other.txt", lines);
    prompts.files.push_back(other);
    Action("dxBarFileReplay")->trigger();
    progress = Form().findChild<QProgressDialog*>("RecordingProgress");
    ASSERT_NE(progress, nullptr);
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Отмена");
    cancel->click();
    ASSERT_TRUE(RunEventsUntil([this] { return !Recording().Busy(); }, 60000)) << "giving up";
    EXPECT_EQ(Recording().ReplayFile(), longPath);
    EXPECT_TRUE(Recording().Replaying());
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
}

// The replay bar marks the recording's events on its slider, each tick telling what happened,
// and shows the wall-clock time the moment was recorded at.
TEST_F(RecordingMenuTest, ReplayBarShowsEventsAndTheRecordedTime) {
    const QString path = dir.filePath("events.txt");
    WriteFile(path,
              "Kelvo session recording 1; port COM1; startedAt 2026-12-13T10:15:02.345+03:00\n"
              "0 3E 01 > 7E\n"
              "#event 1000 connected; port COM1; standard Евро-II\n"
              "#event 5000 adapter-lost; reason Адаптер на порту COM1 пропал.\n"
              "9000 3E 01 > 7E\n"
              "Kelvo session recording 1; port COM1; startedAt 2026-12-14T08:00:00.000+01:00\n"
              "1000 3E 01 > 7E\n");
    Start();
    prompts.files.push_back(path);
    Choose("dxBarFileReplay");
    ASSERT_TRUE(Recording().Replaying());
    const QList<EventSlider::Mark> marks = Bar()->Slider()->Marks();
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[0].value, 1000);
    EXPECT_TRUE(marks[0].text.startsWith(
        "Соединение установлено\nCOM1\nЕвро-II\n00:01 (13.12.2026 10:15:03)"))
        << marks[0].text.toStdString();
    EXPECT_EQ(marks[1].value, 5000);
    EXPECT_TRUE(marks[1].text.startsWith("Адаптер пропал\nАдаптер на порту COM1 пропал."));
    EXPECT_EQ(marks[2].value, 9001);
    EXPECT_EQ(marks[2].text, "Начало следующей записи: 14.12.2026 08:00:00");
    EXPECT_LT(Bar()->Slider()->TickX(1000), Bar()->Slider()->TickX(5000));

    ReplayTimeline* t = Recording().Timeline();
    t->Pause();
    for (const auto& [at, shown] : {std::pair<qint64, const char*>{0, "13.12.2026 10:15:02"},
                                    {1700, "13.12.2026 10:15:04"},
                                    {9001, "14.12.2026 08:00:00"},
                                    {10001, "14.12.2026 08:00:01"}}) {
        t->Seek(at);
        Recording().Refresh();
        EXPECT_EQ(Bar()->WallClockLabel()->text(), shown) << at;
    }
    EXPECT_EQ(Bar()->WallClockLabel()->toolTip(), "Время записи: 2026-12-14T08:00:01.000+01:00");
}

// The lambda table's values, colours and legend start afresh with each session (maybe another
// car) and when the replay jumps to another moment.
TEST_F(RecordingMenuTest, LambdaTableStartsAfresh) {
    StartWithEmulator();
    ASSERT_TRUE(Connect());
    auto fill = [this] {
        Form().dxSideBarItemClick(120);
        Form().TimerMainTimer();
        for (int i = 0; i < 20; ++i)
            Form().LogDK()->TimerLogDKTimer();
    };
    // Found afresh: the program is started again below.
    auto grid = [this] { return Find<QTreeWidget>("LvDK"); };
    auto legend = [this] { return Find<ColorLegend>("LegendDK"); };
    auto filled = [&grid] {
        int n = 0;
        for (int r = 0; r < grid()->topLevelItemCount(); ++r)
            for (int c = 1; c <= 16; ++c)
                n += !grid()->topLevelItem(r)->text(c).isEmpty();
        return n;
    };
    fill();
    ASSERT_GT(filled(), 0);
    ASSERT_TRUE(legend()->HasRange());
    Form().dxBarDisconnectClick();
    EXPECT_GT(filled(), 0) << "kept until a session starts";
    ASSERT_TRUE(Connect());
    EXPECT_EQ(filled(), 0);
    EXPECT_FALSE(legend()->HasRange());
    EXPECT_EQ(grid()->topLevelItem(0)->background(1).style(), Qt::NoBrush);

    // A jump of the replay.
    const QString path = Recorded("lambda.txt", "0 23 00 FD 00 40 > 63 80\n"
                                                "0 23 00 FD 01 40 > 63 81\n"
                                                "60000 3E 01 > 7E\n");
    ecu.reset();
    Restart();
    prompts.files.push_back(path);
    Choose("dxBarFileReplay");
    ASSERT_TRUE(Recording().Replaying());
    Form().LogDK()->DkCellIndex = 0;
    fill();
    ASSERT_EQ(grid()->topLevelItem(0)->text(1), "128");
    Bar()->Slider()->setValue(30000);
    EXPECT_EQ(filled(), 0);
    EXPECT_FALSE(legend()->HasRange());
}

} // namespace
