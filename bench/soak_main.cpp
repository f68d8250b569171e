// kelvo-soak [minutes] [report-seconds]: a long session compressed into minutes. The whole
// program runs headless against the emulated controller with no byte timing and a clock that
// moves only when the link waits, so an exchange costs no wall time. In turn it polls the
// engine page, the air-flow log (recording to a temporary file) and the charts tab with 21
// charts, with the event loop running in between as in the real program.
//
// Every report (each minute by default) prints the resident memory, the heap in use and the
// growth per 1,000 exchanges, split into what the program keeps by design (the transmit,
// receive and error histories, the log tables' rows, the chart points) and the rest. The rest
// should stay near zero; a steady growth there is a leak.

#include "app/KelvoApp.h"
#include "app/TMainForm.h"
#include "charts/ParamSetsPage.h"
#include "charts/TMyChart.h"
#include "common/Clock.h"
#include "common/UserPrompts.h"
#include "link/protocol/DiagnosticLink.h"
#include "link/widgets/HistoryView.h"
#include "link/widgets/LinkTestPage.h"
#include "link/widgets/TFConnectionLog.h"
#include "logs/LogAirPage.h"
#include "logs/LogDetPage.h"
#include "pages/EngineParamPage.h"
#include "recovery/LinkConnection.h"
#include "sim/EcuEmulator.h"
#include "sim/SimPortBackend.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kCharts = 21;
constexpr int kPollsPerPage = 50; // handler calls per page before the next page is shown
constexpr qint64 kWarmUpExchanges = 20000;

// Nobody answers; the air-flow log's file dialog picks the temporary file.
class SoakPrompts : public IUserPrompts {
public:
    explicit SoakPrompts(QString logFile) : logFile_(std::move(logFile)) {}
    void Message(const QString&) override {}
    void Error(const QString& text) override {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
    }
    void Information(const QString&) override {}
    void Warning(const QString&) override {}
    bool Confirm(const QString&) override { return false; }
    QString OpenFileName(const QString&, const QString&) override { return logFile_; }
    QString SaveFileName(const QString&, const QString&) override { return {}; }

private:
    QString logFile_;
};

// The emulated line, counting the request frames the program sends.
class CountingLine : public PortBackend {
public:
    CountingLine(std::unique_ptr<PortBackend> inner, qint64& frames)
        : inner_(std::move(inner)), frames_(frames) {}
    bool Open(int baud) override { return inner_->Open(baud); }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool Flush() override { return inner_->Flush(); }
    bool WriteByte(quint8 b) override {
        if (left_ == 0)
            left_ = 4 + (b & 0x3F);
        if (--left_ == 0)
            ++frames_;
        return inner_->WriteByte(b);
    }
    bool ReadByte(quint8& b, int timeoutMs) override { return inner_->ReadByte(b, timeoutMs); }
    bool SetBaudRate(int baud) override { return inner_->SetBaudRate(baud); }

private:
    std::unique_ptr<PortBackend> inner_;
    qint64& frames_;
    int left_ = 0;
};

double RssBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// Heap bytes one more item of each growing kind takes, as measured on the program's own.
struct ItemCosts {
    double historyLine = 0;
    double tableRow = 0;
    double chartPoint = 0;
};

// What the program holds by design at a moment.
struct Kept {
    qint64 historyLines = 0;
    qint64 tableRows = 0;
    qint64 sessionLogRows = 0;
    qint64 chartPoints = 0;

    double Bytes(const ItemCosts& c) const {
        return double(historyLines) * c.historyLine + double(tableRows) * c.tableRow +
               double(chartPoints) * c.chartPoint;
    }
};

// Heap bytes given back by clearing what is kept by design.
struct Released {
    double histories = 0;
    double tableRows = 0;
    double chartPoints = 0;
};

class Soak {
public:
    Soak(const QString& dir, qint64 minutes, int reportSeconds)
        : prompts_(QDir(dir).filePath(QStringLiteral("soak.log"))), minutes_(minutes),
          reportMs_(qint64(reportSeconds) * 1000) {
        auto ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
        app_ = std::make_unique<KelvoApp>(clock_, prompts_, [this, ecu](const QString&) {
            return std::make_unique<CountingLine>(std::make_unique<SimPortBackend>(ecu, clock_),
                                                  frames_);
        });
    }

    bool Start() {
        TMainForm& form = Form();
        DiagnosticLink& link = Link();
        form.show();
        form.dxBarConnectClick();
        if (!link.State().DiagSessionActive) {
            std::fprintf(stderr, "no session with the emulated controller\n");
            return false;
        }
        // A set of 21 visible quantities on the charts tab.
        form.dxSideBarItemClick(130);
        form.findChild<QAction*>("aVPTreeAdd")->trigger();
        auto* picker = form.findChild<QComboBox*>("ListBoxVParam");
        form.findChild<QLineEdit*>("MinY")->setText(QStringLiteral("0"));
        form.findChild<QLineEdit*>("MaxY")->setText(QStringLiteral("200"));
        for (int i = 0; i < kCharts; ++i) {
            picker->setCurrentIndex(picker->findData(QString::number(i)));
            form.ParamSets()->AddVParamClick();
        }
        ShowChartsTab();
        if (form.ParamSets()->Charts().size() != std::size_t(kCharts)) {
            std::fprintf(stderr, "the charts tab shows %zu charts, not %d\n",
                         form.ParamSets()->Charts().size(), kCharts);
            return false;
        }
        // The air-flow log records from here to the end.
        form.dxSideBarItemClick(100);
        form.LogAir()->aFileAirLogExecute();
        form.LogAir()->TimerLogAirTimer();
        form.LogAir()->aStartLogExecute();
        if (!form.LogAir()->AirLogRecording) {
            std::fprintf(stderr, "the air-flow log did not start recording\n");
            return false;
        }
        std::printf("warming up for %lld exchanges to measure what each kept item costs...\n",
                    static_cast<long long>(kWarmUpExchanges));
        std::fflush(stdout);
        wall_.start();
        return true;
    }

    // One round: each page shown and polled in turn; the event loop runs between rounds.
    void Round() {
        TMainForm& form = Form();
        form.dxSideBarItemClick(30);
        for (int i = 0; i < kPollsPerPage; ++i)
            form.EngineParam()->TimerEngineParamTimer();
        form.dxSideBarItemClick(100);
        for (int i = 0; i < kPollsPerPage; ++i)
            form.LogAir()->TimerLogAirTimer();
        form.dxSideBarItemClick(130);
        for (int i = 0; i < kPollsPerPage; ++i)
            form.ParamSets()->TimerLogChartsTimer();

        if (!warm_) {
            if (frames_ >= kWarmUpExchanges)
                EndWarmUp();
            return;
        }
        const qint64 ran = wall_.elapsed() - runStartMs_;
        if (ran >= nextReportMs_) {
            nextReportMs_ += reportMs_;
            Report();
        }
        if (ran >= minutes_ * 60000) {
            Summary();
            QApplication::quit();
        }
    }

private:
    struct Sample {
        qint64 exchanges = 0;
        double rss = 0;
        double heap = 0;
        Kept kept;
    };

    TMainForm& Form() { return app_->MainForm(); }
    DiagnosticLink& Link() { return app_->Link(); }
    LinkConnection& Connection() { return app_->Connection(); }

    void ShowChartsTab() {
        auto* tabs = Form().findChild<QTabWidget*>("PageControlVParam");
        tabs->setCurrentWidget(Form().findChild<QWidget*>("TabSheet1"));
        tabs->setCurrentWidget(Form().findChild<QWidget*>("TabSheet2"));
    }

    Kept Holdings() {
        TMainForm& form = Form();
        Kept k;
        LinkTestPage* test = form.LinkTest();
        for (const HistoryView* history : {test->Memo2(), test->Memo3(), test->Memo4()})
            k.historyLines += history->LineCount();
        k.tableRows = form.findChild<QTreeWidget*>("LvLogAirDetail")->topLevelItemCount() +
                      form.findChild<QTreeWidget*>("LvDet")->topLevelItemCount();
        k.sessionLogRows = app_->FConnectionLog().LvDiagLog()->topLevelItemCount();
        for (const TMyChart* chart : form.ParamSets()->Charts())
            k.chartPoints += chart->PointCount();
        return k;
    }

    void Mark(Sample& s) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        s.exchanges = frames_;
        s.heap = HeapInUse();
        malloc_trim(0);
        s.rss = RssBytes();
        s.kept = Holdings();
    }

    // Clears the histories ("Clear ALL"), the log tables ("Очистить") and the charts (built
    // anew when their tab is shown again), measuring the heap each gives back.
    Released ClearKept() {
        TMainForm& form = Form();
        auto released = [](const std::function<void()>& clear) {
            const double before = HeapInUse();
            clear();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return before - HeapInUse();
        };
        Released r;
        r.histories = released([&form] { form.LinkTest()->Button9Click(); });
        r.tableRows = released([&form] {
            form.LogAir()->aClearAirLogExecute();
            form.LogDet()->aClearDetLogExecute();
        });
        r.chartPoints = released([this] { ShowChartsTab(); });
        return r;
    }

    void EndWarmUp() {
        const Kept k = Holdings();
        const Released r = ClearKept();
        costs_.historyLine = r.histories / double(std::max<qint64>(1, k.historyLines));
        costs_.tableRow = r.tableRows / double(std::max<qint64>(1, k.tableRows));
        costs_.chartPoint = r.chartPoints / double(std::max<qint64>(1, k.chartPoints));
        warm_ = true;
        std::printf("heap bytes per kept item: history line %.0f, log table row %.0f, chart "
                    "point %.1f\n",
                    costs_.historyLine, costs_.tableRow, costs_.chartPoint);
        std::printf("%5s %10s %9s %9s | %12s %12s %12s %12s | %s\n", "min", "exchanges", "RSS MB",
                    "heap MB", "RSS/1000", "heap/1000", "kept/1000", "rest/1000",
                    "held: history lines, table rows, session log rows, chart points");
        std::fflush(stdout);
        Mark(first_);
        last_ = first_;
        runStartMs_ = wall_.elapsed();
        nextReportMs_ = reportMs_;
    }

    void PrintLine(const char* label, const Sample& from, const Sample& to) {
        const double per = 1000.0 / double(std::max<qint64>(1, to.exchanges - from.exchanges));
        const double kept = to.kept.Bytes(costs_) - from.kept.Bytes(costs_);
        const double heap = to.heap - from.heap;
        std::printf("%5s %10lld %9.1f %9.1f | %12.0f %12.0f %12.0f %12.0f | %lld, %lld, %lld, "
                    "%lld\n",
                    label, static_cast<long long>(to.exchanges - first_.exchanges),
                    to.rss / 1048576.0, to.heap / 1048576.0, (to.rss - from.rss) * per, heap * per,
                    kept * per, (heap - kept) * per, static_cast<long long>(to.kept.historyLines),
                    static_cast<long long>(to.kept.tableRows),
                    static_cast<long long>(to.kept.sessionLogRows),
                    static_cast<long long>(to.kept.chartPoints));
        std::fflush(stdout);
    }

    void Report() {
        Sample now;
        Mark(now);
        ++reports_;
        PrintLine(QByteArray::number(double(reports_ * reportMs_) / 60000.0, 'g', 3).constData(),
                  last_, now);
        last_ = now;
    }

    // The exact split at the end: what clearing the histories, the log tables and the charts
    // gives back is what they held; what is left above the start of the run is the rest.
    void Summary() {
        Sample end;
        Mark(end);
        std::printf("whole run, bytes per 1,000 exchanges:\n");
        PrintLine("all", first_, end);
        const qint64 exchanges = std::max<qint64>(1, end.exchanges - first_.exchanges);
        std::printf("%lld exchanges in %.1f s of wall time, %.1f h of link time at the program's "
                    "pace\n",
                    static_cast<long long>(exchanges), double(wall_.elapsed() - runStartMs_) / 1000,
                    double(clock_.NowUs()) / 3.6e9);

        const Released r = ClearKept();
        auto line = [exchanges](const char* what, double bytes, qint64 items) {
            std::printf("  %-16s %12.0f bytes for %10lld items: %6.0f per item, %9.0f per 1,000 "
                        "exchanges\n",
                        what, bytes, static_cast<long long>(items),
                        bytes / double(std::max<qint64>(1, items)),
                        bytes / double(exchanges) * 1000);
        };
        std::printf("given back by clearing what is kept by design:\n");
        line("histories", r.histories, end.kept.historyLines);
        line("log table rows", r.tableRows, end.kept.tableRows);
        line("chart points", r.chartPoints, end.kept.chartPoints);
        Sample cleared;
        Mark(cleared);
        const double rest = cleared.heap - first_.heap;
        // A cleared table keeps the size of its row index arrays (some 50 bytes a row, twice
        // that just after they have grown), so the largest table's arrays are part of what is
        // left.
        std::printf("heap left above the start after clearing: %.0f bytes, %.0f per 1,000 "
                    "exchanges (session log rows: %lld; includes the row index arrays a "
                    "cleared log table keeps, 50 to 100 bytes a row); RSS %.1f MB\n",
                    rest, rest / double(exchanges) * 1000,
                    static_cast<long long>(cleared.kept.sessionLogRows), cleared.rss / 1048576.0);
    }

    ManualClock clock_;
    SoakPrompts prompts_;
    qint64 frames_ = 0;
    std::unique_ptr<KelvoApp> app_;
    ItemCosts costs_;
    qint64 minutes_;
    qint64 reportMs_;
    bool warm_ = false;
    qint64 runStartMs_ = 0;
    qint64 nextReportMs_ = 0;
    qint64 reports_ = 0;
    QElapsedTimer wall_;
    Sample first_;
    Sample last_;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    bool ok = true;
    const qint64 minutes = args.size() > 1 ? args.at(1).toLongLong(&ok) : 10;
    bool reportOk = true;
    const int reportSeconds = args.size() > 2 ? args.at(2).toInt(&reportOk) : 60;
    if (!ok || !reportOk || minutes <= 0 || reportSeconds <= 0) {
        std::fprintf(stderr, "usage: kelvo-soak [minutes] [report-seconds]\n");
        return 2;
    }

    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QDir::setCurrent(dir.path());
    int result = 0;
    {
        Soak soak(dir.path(), minutes, reportSeconds);
        if (!soak.Start())
            return 1;
        QTimer rounds;
        QObject::connect(&rounds, &QTimer::timeout, [&soak] { soak.Round(); });
        rounds.start(0);
        result = QApplication::exec();
    }
    QDir::setCurrent(QDir::tempPath());
    return result;
}
