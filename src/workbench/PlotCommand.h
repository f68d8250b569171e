#pragma once

#include <QString>
#include <optional>

class Drive;
class QCommandLineParser;
class QTextStream;

// The workbench without a window: `kelvo --plot FILE --channels LIST --out PICTURE
// [--from T --to T] [--size WxH]` writes the time plot of a recording or an air-flow log to a
// picture, `kelvo --list-channels` names the quantities. Both run on the offscreen platform,
// so they work with no display.
namespace PlotCommand {

void AddTo(QCommandLineParser& parser);
// The command line asks for one of them, or for the help (looked at before the application
// exists, to choose the offscreen platform).
bool Headless(int argc, char** argv);
bool Requested(const QCommandLineParser& parser);
// Runs what the parser found; the process's exit code (0 done, 1 the file failed, 2 the
// command line is wrong).
int Run(const QCommandLineParser& parser, QTextStream& out, QTextStream& err);

// "90", "90.5" (seconds), "1:30", "01:02:03.250" from the drive's start, or a wall-clock time
// "2026-12-13T10:20:00" (the recording's own clock unless an offset is given).
std::optional<qint64> ParseTime(const QString& text, const Drive& drive);

} // namespace PlotCommand
