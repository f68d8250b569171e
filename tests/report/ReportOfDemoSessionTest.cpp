/*
 * Records a session with the demo controller on the real clock while visiting pages that read from
 * it, then checks that a workshop report built from that recording has each section filled. Each
 * page click is followed by waiting until the page has sent its last needed request, and the
 * recording is stopped and left to finish writing before the file is parsed. The parsed report is
 * then written out as a PDF.
 */
#include "support/RealClockApp.h"

#include "recordingmenu/RecordingMenu.h"
#include "report/ReportPdf.h"
#include "report/WorkshopReport.h"

#include <QFile>

namespace {

class ReportOfDemoSessionTest : public RealClockApp {};

// A session recorded while every page that reads something is visited, on the real clock
// with the demo controller: its report has each section, from the controller's own answers.
TEST_F(ReportOfDemoSessionTest, EveryPageVisitedFillsEverySection) {
    Start();
    ASSERT_TRUE(Connect());
    const QString recording = dir.filePath(QStringLiteral("s.txt"));
    ASSERT_TRUE(Form().Recording().StartRecording(recording));
    // True only if some exchange seen so far carried this request and got an answer, not just any
    // outcome.
    auto asked = [this](const QString& request) {
        for (const Seen& s : watcher.seen)
            if (s.request == request && s.outcome == ExchangeRecord::Outcome::Answer)
                return true;
        return false;
    };
    struct Visit {
        int tag;
        const char* lastRequest; // seen once the page has read what the report needs
    };
    for (const Visit& v : {Visit{10, "21 01"}, Visit{40, "18 00 00 00"}, Visit{30, "21 01"},
                           Visit{120, "23 00 fd 02 40"}}) {
        // Only exchanges after this click count, so the "21 01" that page 10 already sent cannot
        // end the wait for page 30.
        const size_t before = watcher.seen.size();
        Form().dxSideBarItemClick(v.tag);
        ASSERT_TRUE(RunUntil(
            [&] {
                for (size_t i = before; i < watcher.seen.size(); ++i)
                    if (watcher.seen[i].request == QLatin1String(v.lastRequest))
                        return true;
                return false;
            },
            10000))
            << "page " << v.tag << " did not read " << v.lastRequest;
    }
    // No visit waits on this request, so it is checked once all pages are done.
    ASSERT_TRUE(asked(QStringLiteral("1a 90")));
    Form().Recording().StopRecording();
    // Stopping does not end the recording at once; wait until it reports itself stopped.
    ASSERT_TRUE(RunUntil([&] { return !Form().Recording().IsRecording(); }, 3000));
    RunFor(300); // the writer's last lines

    WorkshopReport report;
    QString error;
    ASSERT_TRUE(WorkshopReports::FromFile(recording, report, error)) << error.toStdString();
    ASSERT_FALSE(report.identification.empty());
    EXPECT_EQ(report.identification[0].value, QStringLiteral("XTA21124050012345"));
    EXPECT_EQ(report.standard, QStringLiteral("Евро-II"));
    ASSERT_TRUE(report.storedRead);
    std::vector<int> codes;
    for (const auto& c : report.stored)
        codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<int>{0x0171, 0x0300, 0x1102}));
    EXPECT_EQ(report.stored[0].description,
              QStringLiteral("Слишком бедная топливовоздушная смесь (банк 1)"));
    EXPECT_GT(report.engineRecords, 0);
    EXPECT_TRUE(report.currentRead);
    EXPECT_TRUE(report.lambdaRead);
    // Each of the three cells must equal the emulator's byte at 0xFD00 plus the cell index.
    for (int cell = 0; cell < 3; ++cell)
        EXPECT_EQ(report.lambda[size_t(cell)], ecu->MemoryByte(0xFD00 + quint32(cell))) << cell;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    ASSERT_TRUE(ReportPdf::Write(report, pdf, error)) << error.toStdString();
    EXPECT_GT(QFile(pdf).size(), 1000);
}

} // namespace
