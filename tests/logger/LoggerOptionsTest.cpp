/*
 * Checks how the logger reads its command line, how those options lay over the saved connection
 * settings, how a recording's name gets the start's date and time, and, when the program's path is
 * built in, how the program itself ends. The table of bad cases is shared: each one is checked
 * once through Parse in this process and once through the program's exit status and standard
 * error. Expect builds the wanted options in the order of its parameters. RunLogger runs the
 * program with a settings folder of its own.
 */
#include "logger/LoggerOptions.h"
#include "link/protocol/ConnectionSettings.h"
#include "logger/RecordPath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct BadCase {
    QStringList arguments;
    const char* says; // a part of the message that names what is wrong
};

// Among these, 99 and 1001 bound the interval on both sides, a sign, a unit or a number too large
// for an int is refused, and 57600 is refused for --elm-speed while 9600, 230400 and 500000 pass
// elsewhere.
const std::vector<BadCase> kBadCases = {
    {{"--record", "a.txt", "--verbose"}, "неизвестный параметр: --verbose"},
    {{"--record", "a.txt", "-p"}, "неизвестный параметр: -p"},
    {{"--record", "a.txt", "extra"}, "лишний аргумент: extra"},
    {{"--port", "/dev/ttyUSB0"}, "не указан файл записи"},
    {{}, "не указан файл записи"},
    {{"--record"}, "после --record не указано значение"},
    {{"--record", "--adc"}, "после --record не указано значение"},
    {{"--record", "a.txt", "--port"}, "после --port не указано значение"},
    {{"--record", "a.txt", "--port", ""}, "пустое значение параметра --port"},
    {{"--record", "a.txt", "--port="}, "пустое значение параметра --port"},
    {{"--record", "a.txt", "--interval"}, "после --interval не указано значение"},
    {{"--record", "a.txt", "--interval", "abc"}, "--interval abc: ожидается целое число"},
    {{"--record", "a.txt", "--interval", "99"}, "--interval 99: ожидается целое число"},
    {{"--record", "a.txt", "--interval", "1001"}, "--interval 1001: ожидается целое число"},
    {{"--record", "a.txt", "--interval", "-100"}, "--interval -100: ожидается целое число"},
    {{"--record", "a.txt", "--interval", "+200"}, "--interval +200: ожидается целое число"},
    {{"--record", "a.txt", "--interval", "200ms"}, "--interval 200ms: ожидается целое число"},
    {{"--record", "a.txt", "--interval", "99999999999"}, "--interval 99999999999: ожидается"},
    {{"--record", "a.txt", "--elm327", "--elm-speed", "57600"}, "--elm-speed 57600: ожидается"},
    {{"--record", "a.txt", "--elm327", "--elm-speed", "fast"}, "--elm-speed fast: ожидается"},
    {{"--record", "a.txt", "--elm327", "--elm-speed"}, "после --elm-speed не указано значение"},
    {{"--record", "a.txt", "--elm-speed", "38400"},
     "--elm-speed задаётся только вместе с --elm327"},
    {{"--record", "a.txt", "--adc=1"}, "параметр --adc не принимает значения"},
    {{"--record", "a.txt", "--record", "b.txt"}, "параметр --record указан дважды"},
    {{"--record", "a.txt", "--adc", "--adc"}, "параметр --adc указан дважды"},
    {{"--record", "drive-%Q.txt"}, "неизвестное поле %Q"},
    {{"--record", "drive-%"}, "знак % в конце имени файла записи"},
};

TEST(LoggerOptions, EachBadArgumentIsRefusedWithWhatIsWrong) {
    for (const BadCase& c : kBadCases) {
        QString error;
        EXPECT_FALSE(LoggerOptions::Parse(c.arguments, &error)) << c.says;
        // Only a part of the message is matched, so the wording around it may change without
        // breaking the test.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says)))
            << c.arguments.join(' ').toStdString() << " gave: " << error.toStdString();
    }
}

struct GoodCase {
    QStringList arguments;
    LoggerOptions expected;
};

// A zero or empty value stands for "not given on the command line": Over keeps the saved value for
// it, as the first check of the next test shows.
LoggerOptions Expect(QString record, QString port = {}, bool elm327 = false, int elmSpeed = 0,
                     int intervalMs = 0, bool adc = false) {
    LoggerOptions o;
    o.record = std::move(record);
    o.port = std::move(port);
    o.elm327 = elm327;
    o.elmSpeed = elmSpeed;
    o.intervalMs = intervalMs;
    o.adc = adc;
    return o;
}

TEST(LoggerOptions, GoodArgumentsGiveTheirValue) {
    LoggerOptions help;
    help.help = true;
    // "0100" passes as 100 though "+200" is refused, "100%%.txt" stays as written because names
    // are expanded later by RecordPath, and --help wins over both the unknown --bogus and the
    // record, leaving every other field at its default.
    const std::vector<GoodCase> cases = {
        {{"--record", "a.txt"}, Expect("a.txt")},
        {{"--port", "/dev/ttyUSB0", "--record", "/var/lib/kelvo/drive-%Y%m%d-%H%M%S.txt"},
         Expect("/var/lib/kelvo/drive-%Y%m%d-%H%M%S.txt", "/dev/ttyUSB0")},
        {{"--record=a.txt", "--port=tcp://192.168.0.10:35000", "--interval=100"},
         Expect("a.txt", "tcp://192.168.0.10:35000", false, 0, 100)},
        {{"--adc", "--interval", "1000", "--elm327", "--elm-speed", "500000", "--port", "COM3",
          "--record", "100%%.txt"},
         Expect("100%%.txt", "COM3", true, 500000, 1000, true)},
        {{"--elm327", "--elm-speed", "9600", "--record", "a"}, Expect("a", {}, true, 9600)},
        {{"--interval", "0100", "--record", "a"}, Expect("a", {}, false, 0, 100)},
        {{"--record", "a.txt", "--bogus", "--help"}, help},
    };
    for (const GoodCase& c : cases) {
        QString error;
        const std::optional<LoggerOptions> o = LoggerOptions::Parse(c.arguments, &error);
        ASSERT_TRUE(o) << c.arguments.join(' ').toStdString() << ": " << error.toStdString();
        EXPECT_EQ(*o, c.expected) << c.arguments.join(' ').toStdString();
    }
}

// The saved settings are the base; only what the command line names replaces them.
TEST(LoggerOptions, TheCommandLineGoesOverTheSavedSettings) {
    ConnectionSettings saved;
    saved.port = 2; // COM3
    saved.adapterType = ConnectionSettings::kElm327;
    saved.elmSpeed = 115200;
    saved.queryTimeOut = 300;
    saved.dataSpeed = 1;

    LoggerOptions none = Expect("a");
    EXPECT_EQ(none.Over(saved), saved);

    // A path rather than a COM name clears the port number to -1 and goes into portPath; fields
    // the command line does not name stay as saved.
    const ConnectionSettings s = Expect("a", "/dev/ttyUSB1", false, 0, 150).Over(saved);
    EXPECT_EQ(s.port, -1);
    EXPECT_EQ(s.portPath, "/dev/ttyUSB1");
    EXPECT_TRUE(s.Elm327()) << "the saved adapter stays unless the command line names one";
    EXPECT_EQ(s.elmSpeed, 115200);
    EXPECT_EQ(s.IntervalMs(), 150);
    EXPECT_EQ(s.dataSpeed, 1);

    ConnectionSettings kline;
    // COM names count from COM1 as 0, so COM2 becomes 1 (COM3 is 2 above); with no interval given,
    // the default interval applies.
    const ConnectionSettings e = Expect("a", "COM2", true, 230400).Over(kline);
    EXPECT_EQ(e.port, 1);
    EXPECT_TRUE(e.Elm327());
    EXPECT_EQ(e.elmSpeed, 230400);
    EXPECT_EQ(e.IntervalMs(), ConnectionSettings::kDefaultInterval);
}

TEST(RecordPath, TheStartsDateAndTimeGoIntoTheName) {
    const QDateTime at(QDate(2026, 3, 7), QTime(8, 5, 9));
    EXPECT_EQ(RecordPath::Expand("/var/lib/kelvo/drive-%Y%m%d-%H%M%S.txt", at),
              "/var/lib/kelvo/drive-20260307-080509.txt");
    // "%%" gives a single "%", and the H that follows it stays plain text rather than becoming the
    // hour.
    EXPECT_EQ(RecordPath::Expand("%Y-%m-%d/%%H 100%%.txt", at), "2026-03-07/%H 100%.txt");
    EXPECT_FALSE(RecordPath::HasDate("plain 100%%.txt"));
    // "%%" is taken first as an escape, so the "%H" after it still counts as a date field.
    EXPECT_TRUE(RecordPath::HasDate("%%%H"));

    // A dated name never replaces a file; a plain one is the user's to replace.
    QSet<QString> taken = {"/d/drive-2026.txt", "/d/drive-2026-2.txt", "/d.x/2026", "plain.txt"};
    auto exists = [&taken](const QString& p) { return taken.contains(p); };
    // drive-2026.txt and drive-2026-2.txt are both taken, so the first free number, 3, goes before
    // the extension.
    EXPECT_EQ(RecordPath::Choose("/d/drive-%Y.txt", at, exists), "/d/drive-2026-3.txt");
    // The dot in the folder's name is not an extension, so the number goes at the end of the name.
    EXPECT_EQ(RecordPath::Choose("/d.x/%Y", at, exists), "/d.x/2026-2");
    EXPECT_EQ(RecordPath::Choose("/d/other-%Y.txt", at, exists), "/d/other-2026.txt");
    // The plain name is returned though it exists.
    EXPECT_EQ(RecordPath::Choose("plain.txt", at, exists), "plain.txt");
}

#ifdef KELVO_LOGGER_PATH

// The program itself: a settings folder of its own, so no saved settings of the machine's
// count; the exit status, standard error, and what was left behind.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// The working folder is the same temporary folder, so a relative recording such as "a.txt" would
// land where the bad-case test looks for stray files. A run that does not end within ten seconds
// is killed and, like a crash, leaves status -1.
ProgramRun RunLogger(const QStringList& arguments, const QString& configHome) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(configHome);
    p.start(QStringLiteral(KELVO_LOGGER_PATH), arguments);
    ProgramRun r;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(LoggerProgram, ABadCommandLineEndsWithStatusTwoAndSaysWhy) {
    QTemporaryDir home;
    for (const BadCase& c : kBadCases) {
        // The same folder serves every case, so a file left by any one of them shows in the check
        // that follows the loop.
        const ProgramRun r = RunLogger(c.arguments, home.path());
        EXPECT_EQ(r.status, LoggerOptions::kExitUsage) << c.says;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("kelvo-logger --help")) << r.err.toStdString();
    }
    // Nothing was recorded, not even an empty file.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList());

    // No port, and nothing saved to take it from.
    const ProgramRun noPort = RunLogger({"--record", "a.txt"}, home.path());
    // The folder's settings were never saved, so with a recording named the missing port is what
    // is left to refuse.
    EXPECT_EQ(noPort.status, LoggerOptions::kExitUsage);
    EXPECT_TRUE(noPort.err.contains("порт не указан")) << noPort.err.toStdString();

    // The help text goes to standard output with status 0 and nothing on standard error.
    const ProgramRun help = RunLogger({"--help"}, home.path());
    EXPECT_EQ(help.status, LoggerOptions::kExitOk);
    EXPECT_TRUE(help.out.contains("--record ФАЙЛ")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
}

// A recording that cannot be had ends the program at once, with status 1, before any port is
// opened.
TEST(LoggerProgram, ARecordingThatCannotBeOpenedEndsWithStatusOne) {
    QTemporaryDir home;
    // A folder is made for it when missing, so its place is taken by a file.
    QFile blocker(home.filePath("drives"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString file = home.filePath("drives/drive.txt");
    // The port names a file that does not exist, yet the status must be the recording's, which
    // shows that the recording is opened first.
    const ProgramRun r =
        RunLogger({"--port", home.filePath("no-adapter"), "--record", file}, home.path());
    EXPECT_EQ(r.status, LoggerOptions::kExitNoRecording);
    EXPECT_TRUE(r.err.contains("файл записи " + file + " не открывается")) << r.err.toStdString();
}

#endif

} // namespace
