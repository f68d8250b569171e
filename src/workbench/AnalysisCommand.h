#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;
class QTextStream;

// Tables of a drive for scripts, without a window:
//   kelvo --table FILE --channels LIST [--where COND] [--from T] [--to T] --out OUT.csv
//   kelvo --cells FILE --x Q --y Q --value Q [--where COND] [--x-edges LIST]
//         [--y-edges LIST] [--from T] [--to T] --out OUT.csv
// LIST names quantities by their short names apart by ',', and computed ones as
// name=expression. --channels, --out, --from and --to are the options of --plot.
namespace AnalysisCommand {

void AddTo(QCommandLineParser& parser);
bool Headless(int argc, char** argv);
bool Requested(const QCommandLineParser& parser);
// 0 written, 1 the drive gives no table (unreadable, no records, the range outside it) or
// the file could not be written, 2 the command line or an expression is wrong.
int Run(const QCommandLineParser& parser, QTextStream& out, QTextStream& err);

// "rpm,duty=injection_pulse*rpm/1200,x=min(a, b)": apart at commas outside parentheses.
QStringList SplitList(const QString& text);

} // namespace AnalysisCommand
