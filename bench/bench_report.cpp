// The workshop report of a one-hour session: the recording read, its report's data gathered
// and the PDF written, each timed, against the goal of 2 s for the whole.
//
// The recording is generated: the engine page polled every 100 ms for an hour (36,000 engine
// records from the emulated controller, revolutions and coolant moving), with the
// identification, the stored codes and the whole lambda table read at the start, as a session
// where every page was visited.
#include "bench/BenchSupport.h"
#include "recording/RecordingFormat.h"
#include "recording/SessionRecording.h"
#include "report/ReportPdf.h"
#include "report/WorkshopReport.h"
#include "sim/EcuEmulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QString WriteHour(const QString& path, int minutes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    RecordingHeader header;
    header.format = RecordingFormat::kVersion;
    header.port = QStringLiteral("ttyUSB0");
    header.standard = QStringLiteral("Евро-II");
    header.startedAt = RecordingFormat::NowWithOffset();
    f.write(RecordingFormat::HeaderLine(header));
    EcuEmulator ecu(EcuEmulator::FastOptions());
    qint64 ms = 0;
    auto exchange = [&](const QByteArray& request, const QByteArray& answer) {
        ExchangeRecord x;
        x.request = request;
        x.outcome = ExchangeRecord::Outcome::Answer;
        x.answer = answer;
        f.write(RecordingFormat::ExchangeLine(ms, x));
        ms += 100;
    };
    for (int option : {0x90, 0x91, 0x92, 0x94, 0x97, 0x98, 0x99, 0x9A})
        exchange(QByteArray::fromHex("1A") + char(option),
                 QByteArray::fromHex("5A") + char(option) + QByteArray("XTA21124050012345"));
    exchange(QByteArray::fromHex("18000000"), QByteArray::fromHex("58010100E0"));
    for (int cell = 0; cell < 256; ++cell)
        exchange(QByteArray::fromHex("2300FD") + char(cell) + char(0x40),
                 QByteArray::fromHex("63") + QByteArray(64, char(cell)));
    const qint64 end = ms + qint64(minutes) * 60 * 1000;
    while (ms < end) {
        QByteArray record = ecu.EngineRecord(ms * 1000);
        record[12] = char(20 + (ms / 1000) % 100); // the revolutions wander
        exchange(QByteArray::fromHex("2101"), QByteArray::fromHex("61") + record);
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int minutes = ArgValue(argc, argv, "--minutes", 60);
    QTemporaryDir dir;
    const QString recordingPath = WriteHour(dir.filePath(QStringLiteral("hour.txt")), minutes);
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    std::printf("recording: %d min, %.1f MB\n", minutes,
                double(QFileInfo(recordingPath).size()) / 1e6);

    QElapsedTimer whole;
    whole.start();
    QElapsedTimer step;
    step.start();
    SessionRecording recording;
    if (!recording.Load(recordingPath)) {
        std::printf("cannot read: %s\n", qPrintable(recording.ErrorText()));
        return 1;
    }
    const double readMs = double(step.nsecsElapsed()) / 1e6;
    step.restart();
    const WorkshopReport report = WorkshopReports::FromRecording(recording);
    const double dataMs = double(step.nsecsElapsed()) / 1e6;
    step.restart();
    QString error;
    if (!ReportPdf::Write(report, pdf, error)) {
        std::printf("cannot write: %s\n", qPrintable(error));
        return 1;
    }
    const double pdfMs = double(step.nsecsElapsed()) / 1e6;
    const double allMs = double(whole.nsecsElapsed()) / 1e6;
    std::printf("engine records: %d\n", report.engineRecords);
    std::printf("read the recording: %8.1f ms\n", readMs);
    std::printf("report's data:      %8.1f ms\n", dataMs);
    std::printf("PDF written:        %8.1f ms (%.0f kB)\n", pdfMs,
                double(QFileInfo(pdf).size()) / 1e3);
    std::printf("whole report:       %8.1f ms (goal 2000 ms: %s)\n", allMs,
                allMs <= 2000 ? "met" : "MISSED");
    return 0;
}
