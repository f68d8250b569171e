// The workbench on a 10-hour drive: decoding into columns and the memory they take, a redraw
// of 8 quantities after zoom or pan, the condition filter and the cell table, the cursor
// readout, and the redraw's cost at 10^4 and 10^6 records; first, the peak memory of reading a
// drive of 10^6 records against its file's size. Take the figures from a Release build.
#include "bench/WorkbenchAnalysisBench.h"
#include "bench/WorkbenchBenchData.h"

#include "workbench/CursorReadout.h"
#include "workbench/DriveLoader.h"
#include "workbench/PlotPainter.h"
#include "workbench/PlotViewState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char* const kEight[] = {"rpm",   "coolant_temp", "throttle", "maf", "ignition_advance",
                              "speed", "adc_maf",      "knock"};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

PlotViewState EightLanes(const Drive& drive) {
    PlotViewState view;
    std::vector<PlotViewState::Lane> lanes;
    for (const char* name : kEight)
        lanes.push_back({WorkbenchChannels::IndexOf(QLatin1String(name))});
    view.SetLanes(lanes);
    view.SetExtent(double(drive.EndMs()));
    return view;
}

// Redraws after zooms and pans over the whole drive, on a 1600 x 900 picture: milliseconds.
std::vector<double> Redraws(const Drive& drive, int count, bool wholeOnly) {
    PlotViewState view = EightLanes(drive);
    view.cursor = drive.EndMs() / 3;
    QImage image(1600, 900, QImage::Format_RGB32);
    PlotPicture picture;
    picture.drive = &drive;
    picture.view = &view;
    QRandomGenerator random(5);
    std::vector<double> ms;
    const double end = double(drive.EndMs());
    for (int i = 0; i < count; ++i) {
        if (wholeOnly || i % 4 == 0) {
            view.ShowAll();
        } else if (i % 4 == 1) {
            const double span = end * std::pow(10.0, -random.bounded(5.0));
            const double from = random.bounded(std::max(1.0, end - span));
            view.SetRange(from, from + span);
        } else {
            view.Pan(view.Span() * (random.bounded(2.0) - 1) / 3);
        }
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&image);
        PlotPainter(picture).Paint(painter, image.rect());
        painter.end();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// A figure of /proc/self/status in bytes ("VmHWM", the peak resident memory; "VmRSS", now).
qint64 StatusBytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key)) + 1)
                       .trimmed()
                       .split(' ')
                       .first()
                       .toLongLong() *
                   1024;
    return -1;
}

// In a process of its own, so that nothing else the benchmark holds counts: the application
// started as `kelvo --plot` starts it, then the drive read. Prints the resident memory before
// reading and the peak.
int PeakOfLoading(int argc, char** argv) {
    QApplication app(argc, argv);
    const qint64 before = StatusBytes("VmRSS:");
    DriveLoader loader;
    if (!loader.Open(QString::fromLocal8Bit(argv[2])))
        return 1;
    std::printf("%lld %lld %zu\n", static_cast<long long>(before),
                static_cast<long long>(StatusBytes("VmHWM:")),
                loader.GetDrive().engine.Rows() + loader.GetDrive().adc.Rows());
    return 0;
}

// Reading a drive of 10^6 engine records from its file: the peak memory against the file's size.
void LoadingPeak() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("million.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(SyntheticDrive(1000000)) < 0)
            return;
    }
    const double fileBytes = double(QFileInfo(path).size());
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak-of"), path});
    child.waitForFinished(600000);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || figures.size() != 3) {
        std::printf("loading peak: the measuring process failed\n");
        return;
    }
    const double before = figures[0].toDouble();
    const double peak = figures[1].toDouble();
    std::printf("loading 10^6 engine records (%lld records in all) from a %.1f MB file: peak "
                "resident memory %.1f MB = %.2f x the file (goal <= 1.3), of which the program "
                "before reading %.1f MB and the reading %.1f MB (%.2f x the file)\n",
                figures[2].toLongLong(), fileBytes / 1e6, peak / 1e6, peak / fileBytes,
                before / 1e6, (peak - before) / 1e6, (peak - before) / fileBytes);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--peak-of") == 0)
        return PeakOfLoading(argc, argv);
    QApplication app(argc, argv);
    LoadingPeak();

    // Decoding a 10-hour recording from its file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ten-hours.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(SyntheticDrive(360000)) < 0)
            return 1;
    }
    const qint64 fileBytes = QFileInfo(path).size();
    DriveLoader loader;
    QElapsedTimer timer;
    timer.start();
    if (!loader.Open(path)) {
        std::fprintf(stderr, "%s\n", qPrintable(loader.ErrorText()));
        return 1;
    }
    const double decodeMs = double(timer.nsecsElapsed()) / 1e6;
    const Drive& drive = loader.GetDrive();
    const double values = double(drive.engine.Rows()) * drive.engine.Columns() +
                          double(drive.adc.Rows()) * drive.adc.Columns();
    std::printf("10-hour recording: %.1f MB, %zu engine + %zu ADC records, %.0f decoded values\n",
                double(fileBytes) / 1e6, drive.engine.Rows(), drive.adc.Rows(), values);
    std::printf("  decoded and ready to draw in %.0f ms (goal < 1500 ms: %.2f of it)\n", decodeMs,
                decodeMs / 1500);
    std::printf("  memory: %.2f bytes per decoded value (goal <= 4) + timeline %.1f MB "
                "(%.0f bytes a record)\n",
                double(drive.MemoryBytes()) / values, double(drive.TimelineBytes()) / 1e6,
                double(drive.TimelineBytes()) / double(drive.engine.Rows() + drive.adc.Rows()));

    BenchAnalysis(drive);

    // Redraws of 8 quantities over the 10 hours.
    Redraws(drive, 5, false); // warm-up
    const std::vector<double> redraw = Redraws(drive, 400, false);
    const double median = Percentile(redraw, 0.5);
    const double p99 = Percentile(redraw, 0.99);
    std::printf("redraw, 8 quantities, 1600 x 900, after zoom or pan: median %.2f ms (goal 16: "
                "%.2f of it), p99 %.2f ms (goal 50: %.2f of it)\n",
                median, median / 16, p99, p99 / 50);

    // The cursor readout over 8 quantities: values and their texts, then the readout list.
    PlotViewState view = EightLanes(drive);
    QRandomGenerator random(9);
    std::vector<double> readout;
    QString sink;
    for (int i = 0; i < 20000; ++i) {
        const qint64 t = qint64(random.bounded(double(drive.EndMs())));
        QElapsedTimer one;
        one.start();
        for (int c : view.Channels())
            if (const std::optional<double> v = drive.ValueAt(c, t))
                sink = WorkbenchChannels::All()[std::size_t(c)].ValueText(*v);
        readout.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    CursorReadout widget;
    view.cursor = drive.EndMs() / 2;
    std::vector<double> shown;
    for (int i = 0; i < 2000; ++i) {
        view.cursor = qint64(random.bounded(double(drive.EndMs())));
        QElapsedTimer one;
        one.start();
        widget.Show(drive, view);
        shown.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    std::printf("cursor readout, 8 quantities: values %.4f ms median, %.4f ms p99; the readout "
                "list %.3f ms median (goal <= 1 ms: %.2f of it)\n",
                Percentile(readout, 0.5), Percentile(readout, 0.99), Percentile(shown, 0.5),
                Percentile(shown, 0.5) / 1);

    // Cost against the drive's length: the whole drive redrawn at 10^4 and 10^6 records, the
    // two taken in turn so that the machine's other work weighs on both alike.
    DriveLoader small;
    DriveLoader large;
    if (!small.OpenBytes(SyntheticDrive(10000)) || !large.OpenBytes(SyntheticDrive(1000000)))
        return 1;
    std::vector<double> smallMs;
    std::vector<double> largeMs;
    for (int i = 0; i < 100; ++i) {
        const std::vector<double> a = Redraws(small.GetDrive(), 2, true);
        const std::vector<double> b = Redraws(large.GetDrive(), 2, true);
        smallMs.push_back(a[1]);
        largeMs.push_back(b[1]);
    }
    const double atSmall = Percentile(smallMs, 0.5);
    const double atLarge = Percentile(largeMs, 0.5);
    std::printf("whole-drive redraw: %.2f ms at 10^4 records, %.2f ms at 10^6: ratio %.2f "
                "(goal within 1.5)\n",
                atSmall, atLarge, atLarge / atSmall);
    return sink.isEmpty() ? 0 : 0;
}
