/*
 * Makes each file failure the log pages can meet happen once and checks that it adds exactly one
 * warning row under its source. That row must name the path with the platform's separators and,
 * where a reason is listed, contain that reason. Fail sets each failure up through the fixture's
 * side bar, file prompts, opener flag or environment and returns the path the report must name.
 * The test counts the source's rows before and after each failure.
 */
#include "LogFixture.h"

#include "logs/LogAirPage.h"
#include "logs/LogDetPage.h"

#include <QAction>
#include <QDir>

namespace {

// Selects which setup Fail runs: two unwritable log paths and two ways an Excel export cannot hand
// its workbook on.
enum class Failure { AirLogFile, DetLogFile, NoProgramForTheWorkbook, NoCacheDirectory };

// A file the program cannot write or hand on is reported once, as a warning from the file's
// source, naming the file (with the platform's separators) and, where the system gave one,
// its reason.
struct FileFailure {
    const char* what;
    Failure failure;
    // The log source the report is filed under; two cases share ExportListToExcel.
    const char* source;
    const char* reason; // null: the system gives none
};

const FileFailure kCases[] = {
    {"air log file in a missing folder", Failure::AirLogFile, "AirLogFile",
     "No such file or directory"},
    {"detonation log file in a missing folder", Failure::DetLogFile, "DetLogFile",
     "No such file or directory"},
    {"workbook no program takes", Failure::NoProgramForTheWorkbook, "ExportListToExcel", nullptr},
    {"workbook folder under a plain file", Failure::NoCacheDirectory, "ExportListToExcel", nullptr},
};

class FileFailureTest : public LogFixture {
protected:
    // Makes the failure happen; returns the path the report must name.
    QString Fail(Failure f) {
        switch (f) {
        case Failure::AirLogFile:
            Form().dxSideBarItemClick(100);
            prompts.files.push_back(Path("missing/air.log"));
            Form().LogAir()->aFileAirLogExecute();
            Form().LogAir()->aStartLogExecute();
            Form().LogAir()->aStopLogExecute();
            return Path("missing/air.log");
        case Failure::DetLogFile:
            Form().dxSideBarItemClick(110);
            prompts.files.push_back(Path("missing/det.log"));
            Form().LogDet()->aFileDetLogExecute();
            Form().LogDet()->aSaveDetLogExecute();
            return Path("missing/det.log");
        case Failure::NoProgramForTheWorkbook:
            Form().dxSideBarItemClick(100);
            // The opener fails only around this one export, so later cases find it working again;
            // the path it was handed is the one the report must name.
            openerWorks = false;
            Find<QAction>("aExportAirExcel")->trigger();
            openerWorks = true;
            return opened.value(0);
        case Failure::NoCacheDirectory: {
            Form().dxSideBarItemClick(100);
            // A plain file named blocker makes any cache folder beneath it impossible to create,
            // and XDG_CACHE_HOME points the export's cache there.
            QFile blocker(Path("blocker"));
            if (!blocker.open(QIODevice::WriteOnly))
                ADD_FAILURE() << "cannot make the blocking file";
            blocker.close();
            qputenv("XDG_CACHE_HOME", QFile::encodeName(Path("blocker/cache")));
            Find<QAction>("aExportAirExcel")->trigger();
            return Path("blocker/cache");
        }
        }
        // Reached only for a value outside the enum; the empty path then stops the test at its
        // assertion.
        return QString();
    }
};

TEST_F(FileFailureTest, TheReportNamesTheFile) {
    for (const FileFailure& c : kCases) {
        SCOPED_TRACE(c.what);
        // Counting before each failure lets cases that share a source each expect exactly one new
        // row.
        const int before = int(LogRows(c.source).size());
        const QString path = Fail(c.failure);
        ASSERT_FALSE(path.isEmpty());
        const QStringList rows = LogRows(c.source);
        ASSERT_EQ(rows.size(), before + 1);
        EXPECT_TRUE(rows.last().startsWith("[Warning] (")) << rows.last().toStdString();
        EXPECT_TRUE(rows.last().contains(QString::fromUtf8(c.source) + ": "));
        EXPECT_TRUE(rows.last().contains(QDir::toNativeSeparators(path)))
            << rows.last().toStdString() << " names no " << path.toStdString();
        if (c.reason) {
            EXPECT_TRUE(rows.last().contains(QString::fromUtf8(c.reason)))
                << rows.last().toStdString();
        }
    }
}

} // namespace
