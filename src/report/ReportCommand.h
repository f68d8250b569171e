#pragma once

class QCommandLineParser;
class QTextStream;

// The workshop report without a window: `kelvo --report RECORDING --out report.pdf` writes the
// report of a session recording. Runs on the offscreen platform, so it needs no display.
namespace ReportCommand {

void AddTo(QCommandLineParser& parser);
// The command line asks for a report (looked at before the application exists, to choose the
// offscreen platform).
bool Headless(int argc, char** argv);
bool Requested(const QCommandLineParser& parser);
// Runs what the parser found; the process's exit code (0 written, 1 the recording could not
// be read or the report not written, 2 the command line is wrong).
int Run(const QCommandLineParser& parser, QTextStream& out, QTextStream& err);

} // namespace ReportCommand
