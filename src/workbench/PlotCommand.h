#pragma once

#include <QString>
#include <QStringList>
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
// Reads the command line of a headless run; false, having said what is wrong in Russian, when it
// cannot (the process then ends with status 2).
bool ParseArguments(QCommandLineParser& parser, const QStringList& arguments, QTextStream& err);
// Runs what the parser found; the process's exit code: 0 done, 2 the command line is wrong, 1 the
// file cannot be read or plotted (no records, a range outside the drive, the picture cannot be
// written), with the reason on err. No picture is written unless the run succeeds.
int Run(const QCommandLineParser& parser, QTextStream& out, QTextStream& err);

// "90", "90.5" (seconds), "1:30", "01:02:03.250" from the drive's start, or a wall-clock time
// "2026-12-13T10:20:00" (the recording's own clock unless an offset is given).
std::optional<qint64> ParseTime(const QString& text, const Drive& drive);

} // namespace PlotCommand
