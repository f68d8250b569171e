#include "support/AppTitle.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// kelvo-quit-target in a process of its own, its output read line by line.
class QuitTarget {
public:
    QuitTarget(const QString& program, const QStringList& args, const QString& platform) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", platform);
        // The X keyboard library hands strndup a buffer that ends without a zero within the
        // given length, which is allowed; the sanitizer's strict string checks would take it
        // for an overflow. Only the window-system side differs, so the checks stay on for the
        // rest of the suite.
        if (platform == QLatin1String("xcb") && env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS",
                       env.value("ASAN_OPTIONS")
                           .replace("strict_string_checks=1", "strict_string_checks=0"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, args);
    }
    ~QuitTarget() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Reads until a line equal to `line` has come, or the time-out; true when it came.
    bool WaitForLine(const QString& line, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (!lines_.contains(line)) {
            if (t.elapsed() > timeoutMs)
                return false;
            if (process_.state() == QProcess::NotRunning) {
                Read();
                return lines_.contains(line);
            }
            process_.waitForReadyRead(50);
            Read();
        }
        return true;
    }
    QProcess& Process() { return process_; }
    const QStringList& Lines() {
        Read();
        return lines_;
    }

private:
    void Read() {
        pending_ += process_.readAllStandardOutput();
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            lines_ << QString::fromUtf8(pending_.left(end));
            pending_.remove(0, end + 1);
        }
    }

    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
};

// With the session log window open, and with a modal box up as well, closing the main window
// ends the program: within 5 s, with status 0, after it has saved the sets.
TEST(QuitTest, ClosingTheMainWindowEndsTheProgramWhateverElseIsOpen) {
    for (const char* mode : {"alt-x", "close-box", "about", "message"}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QuitTarget target(QStringLiteral(KELVO_QUIT_TARGET), {QLatin1String(mode), dir.path()},
                          "offscreen");
        ASSERT_TRUE(target.WaitForLine("closing", 30000)) << mode;
        QElapsedTimer sinceClose;
        sinceClose.start();
        const bool ended = target.Process().waitForFinished(5000);
        EXPECT_TRUE(ended) << mode << ": still running 5 s after the main window closed";
        if (!ended)
            continue;
        EXPECT_LT(sinceClose.elapsed(), 5000) << mode;
        EXPECT_EQ(target.Process().exitStatus(), QProcess::NormalExit) << mode;
        EXPECT_EQ(target.Process().exitCode(), 0) << mode;
        EXPECT_TRUE(QFile::exists(dir.filePath("tlvpmdata.bin"))) << mode;
    }
}

#ifdef KELVO_XVFB_RUN
// On a real X server: the titles the window system holds are each window's own caption, the
// dialog's client area is 356 x 200 (the connection's rows and the adapter's two), and "Выход"
// with the session log open ends the program.
TEST(QuitTest, UnderXTheTitlesAreTheWindowsOwnAndExitEndsTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The shell reports the program's status the moment it ends, before the X server is taken
    // down.
    QuitTarget target(QStringLiteral(KELVO_XVFB_RUN),
                      {"-a", "-s", "-screen 0 1280x1024x24", "sh", "-c",
                       "\"$0\" \"$@\"; echo \"status $?\"", QStringLiteral(KELVO_QUIT_TARGET),
                       "captions", dir.path()},
                      "xcb");
    if (!target.WaitForLine("closing", 60000)) {
        if (target.Lines().isEmpty())
            GTEST_SKIP() << "no X server could be started";
        FAIL() << target.Lines().join('\n').toStdString();
    }
    QElapsedTimer sinceClose;
    sinceClose.start();
    ASSERT_TRUE(target.WaitForLine("status 0", 5000)) << target.Lines().join('\n').toStdString();
    EXPECT_LT(sinceClose.elapsed(), 5000);

    const QStringList lines = target.Lines();
    const struct {
        const char* window;
        QString caption;
    } windows[] = {{"main", kExpectedAppTitle},
                   {"log", "Состояние диагностической сессии"},
                   {"dialog", "Параметры соединения"},
                   {"about", "О программе"}};
    for (const auto& w : windows)
        for (const char* property : {"_NET_WM_NAME", "WM_NAME"})
            EXPECT_TRUE(lines.contains(QString("%1 %2|%3").arg(w.window, property, w.caption)))
                << w.window << " " << property << "\n"
                << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("dialog client|356x200")) << lines.join('\n').toStdString();
    target.Process().waitForFinished(10000);
}
#else
TEST(QuitTest, UnderXTheTitlesAreTheWindowsOwnAndExitEndsTheProgram) {
    GTEST_SKIP() << "xvfb-run or the X11 client library is missing: the titles the window "
                    "system holds are not read";
}
#endif

} // namespace
