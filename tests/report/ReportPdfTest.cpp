/*
 * Checks the workshop report's PDF from the outside. Each test parses a hand-written session
 * recording, builds a WorkshopReport from it and writes the PDF into a temporary directory the
 * fixture owns. It then inspects the file with poppler's command-line tools (pdftotext, pdffonts,
 * pdfinfo, pdftoppm), run as child processes, and skips rather than fails when a tool is not on
 * the path. When KELVO_BINARY is defined, the built program is also run headless with --report and
 * --out, and its exit code and error message are checked for each bad input. The last test drives
 * ReportMenu through scripted prompts, first with a recording running and then with none.
 */
#include "report/ReportRecordings.h"

#include "app/ReportMenu.h"
#include "recording/SessionRecording.h"
#include "report/ReportPdf.h"
#include "report/WorkshopReport.h"
#include "support/ScriptedPrompts.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A child process's result. exitCode stays -1 when the process timed out, never started or
// crashed, so a check for 0 fails in each of those cases.
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// A poppler tool's run, or an exit code of -1 when it could not be started.
Finished Tool(const QString& name, const QStringList& arguments) {
    Finished run;
    QProcess p;
    p.start(name, arguments);
    // Waits at most 60 s. On a timeout, or when the process never started (waitForFinished then
    // returns false), the process is killed and the default -1 result is returned with no output.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    // A crash counts as -1, so a crashed tool's leftover exit code is never taken for success.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Skips the rest of the test instead of failing it. The tool's name is joined to the message by
// string-literal concatenation, so the argument must be a literal.
#define SKIP_WITHOUT(tool)                                                                         \
    if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty())                            \
    GTEST_SKIP() << tool " (poppler-utils) is not installed: scripts/deps.sh installs it"

// The PDF's text as pdftotext extracts it: what a reader selects and searches.
QString PdfText(const QString& pdf) {
    // The "-" destination makes pdftotext print to standard output, which is returned. A failing
    // run is recorded as a test failure, but whatever was read is still returned.
    const Finished r = Tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

class ReportPdfTest : public ::testing::Test {
protected:
    // Parse and write failures are reported with the writer's error text. The path is returned
    // anyway, so the caller's later checks still run and fail on their own.
    QString Write(const QByteArray& recordingText, const QString& name) {
        SessionRecording recording;
        EXPECT_TRUE(recording.Parse(recordingText));
        const QString pdf = dir_.filePath(name);
        QString error;
        EXPECT_TRUE(ReportPdf::Write(WorkshopReports::FromRecording(recording), pdf, error))
            << error.toStdString();
        return pdf;
    }
    // Stores raw recording text under dir_ for the menu and the headless program to read. The
    // QFile closes when it leaves scope, which flushes the bytes before the path is used.
    QString WriteRecording(const QByteArray& text, const QString& name) {
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }
    // Removed with all its files when the fixture is destroyed, so each test starts with an empty
    // directory.
    QTemporaryDir dir_;
};

TEST_F(ReportPdfTest, TextHoldsEverySectionsFacts) {
    SKIP_WITHOUT("pdftotext");
    const QString text = PdfText(Write(ReportRecordings::EveryPage(), QStringLiteral("r.pdf")));
    for (const char* expected :
         {"Отчёт о диагностике", "XTA21124050012345", "P0100",
          "Неисправность цепи датчика расхода воздуха", "Евро-II", "Обороты двигателя",
          "Обрыв датчика детонации", "13.12.2026", "10:15:02", "ttyUSB0", "Температура ОЖ ≥ 105 °C",
          "Таблица обучения по ДК", "Напряжение бортсети ниже 12 V"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    // With every page visited, no section may fall back to the no-data line.
    EXPECT_FALSE(text.contains(QStringLiteral("Нет данных"))) << text.toStdString();
}

TEST_F(ReportPdfTest, SectionWithoutDataSaysSoInOneLine) {
    SKIP_WITHOUT("pdftotext");
    const QString text =
        PdfText(Write(ReportRecordings::EngineOnlyRussia83(), QStringLiteral("r.pdf")));
    // For each section EngineOnlyRussia83 never read, the text must hold the writer's own NotRead
    // line, so the wording is defined only in ReportPdf.
    for (const char* page : {"Информация ECU", "Неисправности / Reset", "Регулирование по ДК"})
        EXPECT_TRUE(text.contains(ReportPdf::NotRead(QString::fromUtf8(page)))) << page;
    EXPECT_TRUE(text.contains(QStringLiteral("Россия-83")));
    // The recording carries no identification, so the VIN's prefix may appear nowhere in the text.
    EXPECT_FALSE(text.contains(QStringLiteral("XTA")));
}

TEST_F(ReportPdfTest, FontsAreEmbeddedAndThePageIsA4) {
    SKIP_WITHOUT("pdffonts");
    const QString pdf = Write(ReportRecordings::EveryPage(), QStringLiteral("r.pdf"));
    const Finished fonts = Tool(QStringLiteral("pdffonts"), {pdf});
    ASSERT_EQ(fonts.exitCode, 0);
    // pdffonts prints two header lines, the column names and a dashed rule, before one row per
    // font; mid(2) keeps only the font rows.
    const QStringList rows = fonts.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(rows.isEmpty()) << "no font: the text would not be text";
    for (const QString& row : rows) {
        EXPECT_TRUE(row.contains(QStringLiteral("DejaVu"))) << row.toStdString();
        // Columns: name, type..., encoding, emb, sub, uni: "yes" for embedded and Unicode.
        const QStringList cells = row.simplified().split(QLatin1Char(' '));
        ASSERT_GE(cells.size(), 6);
        EXPECT_EQ(cells[cells.size() - 5], QStringLiteral("yes")) << row.toStdString();
        EXPECT_EQ(cells[cells.size() - 3], QStringLiteral("yes")) << row.toStdString();
    }
    const Finished info = Tool(QStringLiteral("pdfinfo"), {pdf});
    // 595 x 842 points is A4 at 72 points per inch; pdfinfo names the format itself.
    EXPECT_TRUE(info.out.contains(QStringLiteral("595 x 842 pts (A4)"))) << info.out.toStdString();
}

// The first page rendered: A4 in proportion, the title's black text at its top, the blue
// headings and the header rows' shading below it, and mostly paper.
TEST_F(ReportPdfTest, FirstPageRenders) {
    SKIP_WITHOUT("pdftoppm");
    const QString pdf = Write(ReportRecordings::EveryPage(), QStringLiteral("r.pdf"));
    const QString prefix = dir_.filePath(QStringLiteral("page"));
    // Renders only page 1 at 50 dpi into one PNG. -singlefile drops the page-number suffix, so the
    // file is exactly prefix.png.
    const Finished r = Tool(QStringLiteral("pdftoppm"),
                            {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-f"),
                             QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                             QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage page(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // At 50 dpi an A4 page is about 413 by 585 pixels, and the ratio must be 297/210 within 0.01.
    EXPECT_NEAR(double(page.height()) / page.width(), 297.0 / 210.0, 0.01);
    int dark = 0, blue = 0, white = 0, shaded = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Dark pixels count only in the top eighth of the page, where the title is drawn.
            if (c.lightness() < 60 && y < page.height() / 8)
                ++dark;
            // A pixel counts as blue when its blue channel exceeds red by more than 50 and it is
            // saturated, which keeps greys and black out.
            if (c.blue() > c.red() + 50 && c.saturation() > 100)
                ++blue;
            if (c == Qt::white)
                ++white;
            // Header shading is matched by red near 228 and blue near 242, each within 5; green is
            // not checked.
            if (qAbs(c.red() - 228) < 6 && qAbs(c.blue() - 242) < 6)
                ++shaded;
        }
    const int all = page.width() * page.height();
    EXPECT_GT(dark, 50) << "the title is not drawn";
    EXPECT_GT(blue, 50) << "no heading drawn";
    EXPECT_GT(shaded, 200) << "no table header drawn";
    // More than half of the pixels must be pure white paper.
    EXPECT_GT(white, all / 2);
}

#ifdef KELVO_BINARY
// Runs like Tool, but starts the built program with the display variables removed, so it has to
// work without a GUI session.
Finished Kelvo(const QStringList& arguments) {
    Finished run;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Runs without a display, as on a server.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KELVO_BINARY), arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Exit status 0 means success, 1 a recording that cannot be read or a PDF that cannot be written,
// and 2 bad arguments. Each case also needs a given phrase on standard error.
TEST_F(ReportPdfTest, HeadlessCommandExitStatuses) {
    const QString good = WriteRecording(ReportRecordings::EveryPage(), QStringLiteral("s.txt"));
    const QString notRecording = WriteRecording("just some text\n", QStringLiteral("notes.txt"));
    const QString pdf = dir_.filePath(QStringLiteral("out.pdf"));

    const Finished ok = Kelvo({QStringLiteral("--report"), good, QStringLiteral("--out"), pdf});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_GT(QFile(pdf).size(), 1000);

    struct Case {
        QStringList arguments;
        int exitCode;
        const char* says;
    };
    const QString other = dir_.filePath(QStringLiteral("other.pdf"));
    // The first three cases fail on a file (not a recording, missing, unwritable folder); the last
    // two fail on arguments (no --out, an --out that is not .pdf).
    const Case cases[] = {
        {{QStringLiteral("--report"), notRecording, QStringLiteral("--out"), other},
         1,
         "не является записью сеанса"},
        {{QStringLiteral("--report"), dir_.filePath(QStringLiteral("missing.txt")),
          QStringLiteral("--out"), other},
         1,
         "Не удалось прочитать запись"},
        {{QStringLiteral("--report"), good, QStringLiteral("--out"),
          dir_.filePath(QStringLiteral("no-such-folder/r.pdf"))},
         1,
         "Не удалось записать файл"},
        {{QStringLiteral("--report"), good}, 2, "--out"},
        {{QStringLiteral("--report"), good, QStringLiteral("--out"),
          dir_.filePath(QStringLiteral("r.png"))},
         2,
         ".pdf"},
    };
    for (const Case& c : cases) {
        const Finished r = Kelvo(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    // Neither run aimed at other.pdf may leave a file behind, not even a partial one.
    EXPECT_FALSE(QFile::exists(other));
}
#endif

TEST_F(ReportPdfTest, MenuReportsTheRunningRecordingElseOneChosen) {
    const QString recording =
        WriteRecording(ReportRecordings::EveryPage(), QStringLiteral("s.txt"));
    const QString pdf = dir_.filePath(QStringLiteral("m.pdf"));
    ScriptedPrompts prompts;
    QString running = recording;
    // The first callback reads running through a reference on each call, so clearing running later
    // changes what the menu sees; the second always returns an empty string.
    ReportMenu menu(prompts, {[&] { return running; }, [] { return QString(); }});

    // The scripted save dialog answers with pdf.
    prompts.saveFiles = {pdf};
    EXPECT_EQ(menu.MakeReport(), pdf);
    // No open-file filter was asked for, which shows the running recording was used without
    // asking.
    EXPECT_TRUE(prompts.filters.isEmpty()) << "asked for a recording while one was running";
    // The proposed save path is the recording's base name with -отчёт.pdf, in the same folder:
    // s.txt becomes s-отчёт.pdf.
    EXPECT_EQ(prompts.proposed.value(0), dir_.filePath(QStringLiteral("s-отчёт.pdf")));
    EXPECT_GT(QFile(pdf).size(), 1000);

    // Nothing recorded: the user is told why and picks a recording; a broken one is an error.
    running.clear();
    const QString broken = WriteRecording("no recording\n", QStringLiteral("b.txt"));
    prompts.files = {broken};
    prompts.saveFiles = {dir_.filePath(QStringLiteral("b.pdf"))};
    // An empty result means no report was made. The broken file yields exactly one error naming
    // b.txt, and b.pdf must not be created.
    EXPECT_TRUE(menu.MakeReport().isEmpty());
    EXPECT_EQ(prompts.filters.size(), 1);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(QStringLiteral("b.txt")));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("b.pdf"))));
}

} // namespace
