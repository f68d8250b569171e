/*
 * Registers the report option, spots it in the raw arguments before the application exists, and
 * runs it. Run first checks the command line (a recording and a .pdf output, no extra positional
 * arguments) and returns 2 on any problem. It then reads the recording into a WorkshopReport and
 * hands that to ReportPdf::Write, returning 1 if either step fails and 0 once the file is written.
 * AddTo must run before the parser processes the arguments, or Requested and Run never see the
 * option.
 */
#include "report/ReportCommand.h"

#include "report/ReportPdf.h"
#include "report/WorkshopReport.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>
#include <cstring>

namespace {
const QString kReport = QStringLiteral("report");
// Shared with --plot, which adds the option.
const QString kOut = QStringLiteral("out");
} // namespace

namespace ReportCommand {

void AddTo(QCommandLineParser& parser) {
    parser.addOption({kReport,
                      QStringLiteral("Write the workshop report of the session recording FILE "
                                     "as a PDF, without a window (needs --out report.pdf)."),
                      QStringLiteral("FILE")});
}

// Scans argv by hand because no parser exists yet; the i loop starts at 1 to skip the program
// name.
bool Headless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--report", "-report"}) {
            const std::size_t n = std::strlen(option);
            // An option matches only whole or followed by '=': "--report", "-report=x.rec" match,
            // "--reporter" does not; reading argv[i][n] is in bounds because strncmp already
            // matched n characters.
            if (std::strncmp(argv[i], option, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '='))
                return true;
        }
    return false;
}

bool Requested(const QCommandLineParser& parser) {
    return parser.isSet(kReport);
}

int Run(const QCommandLineParser& parser, QTextStream& out, QTextStream& err) {
    const QString recording = parser.value(kReport);
    // The out option is not added by AddTo, so the value is only filled when that other
    // registration has run.
    const QString pdf = parser.value(kOut);
    if (recording.isEmpty() || pdf.isEmpty()) {
        err << "Отчёт: укажите запись и файл отчёта: kelvo --report ЗАПИСЬ --out отчёт.pdf\n";
        return 2;
    }
    // The suffix test ignores case, so "a.PDF" passes while "report" or "a.pdf.bak" ends with code
    // 2.
    if (QFileInfo(pdf).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) {
        err << "Отчёт пишется в PDF: имя файла должно оканчиваться на .pdf (" << pdf << ")\n";
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "Лишние аргументы: " << parser.positionalArguments().join(QLatin1Char(' ')) << '\n';
        return 2;
    }
    WorkshopReport report;
    QString error;
    // The recording is read before anything is written, so a bad recording never leaves a PDF
    // behind.
    if (!WorkshopReports::FromFile(recording, report, error)) {
        err << "Не удалось прочитать запись " << recording << ": " << error << '\n';
        return 1;
    }
    if (!ReportPdf::Write(report, pdf, error)) {
        err << error << '\n';
        return 1;
    }
    out << "Отчёт записан: " << pdf << '\n';
    return 0;
}

} // namespace ReportCommand
