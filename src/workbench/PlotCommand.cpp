/*
 * Plots a recording to a picture from the command line, without a window. AddTo registers the
 * options, and Headless answers from raw argv whether the run needs no window. ParseArguments
 * explains parse faults, and Run checks the options, loads the drive, resolves the time range and
 * writes the picture. Run returns 2 for command-line faults, 1 for faults in the file or while
 * writing, and 0 on success. Time syntax is checked before the file is opened so that it is
 * reported as a command-line fault.
 */
#include "workbench/PlotCommand.h"

#include "recording/RecordingLineReader.h"
#include "workbench/DriveLoader.h"
#include "workbench/PictureExport.h"
#include "workbench/PlotExtras.h"
#include "workbench/PlotViewState.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>
#include <cstring>

namespace {

const QString kPlot = QStringLiteral("plot");
const QString kChannels = QStringLiteral("channels");
const QString kOut = QStringLiteral("out");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kSize = QStringLiteral("size");
const QString kList = QStringLiteral("list-channels");

// The default height is 60 plus 160 per lane: three lanes give 540 pixels.
constexpr int kLaneHeight = 160;

// "запись длится 0:12:30": what a range has to fall in.
QString DriveSpan(const Drive& drive) {
    // Truncated to whole seconds, and the hours do not wrap: 45030000 ms becomes 45030 s, shown as
    // 12:30:30.
    const qint64 s = drive.EndMs() / 1000;
    return QStringLiteral("запись длится %1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The text is a time in one of the forms --from takes, whatever drive it is put on.
bool ReadableTime(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    // Any non-negative number is read as seconds; anything else falls through to the clock and
    // wall-clock forms.
    if (t.toDouble(&ok) >= 0 && ok)
        return true;
    // Optional hours of up to six digits, then minutes and seconds of one or two digits, and an
    // optional fraction of up to three digits. This must match the pattern in ParseTime, or a time
    // accepted here could fail there.
    static const QRegularExpression clock(
        QStringLiteral("^(?:(\\d{1,6}):)?(\\d{1,2}):(\\d{1,2})(?:\\.(\\d{1,3}))?$"));
    return clock.match(t).hasMatch() || QDateTime::fromString(t, Qt::ISODateWithMs).isValid() ||
           QDateTime::fromString(t, Qt::ISODate).isValid();
}

void ListChannels(QTextStream& stream) {
    for (const WorkbenchChannel& c : WorkbenchChannels::All())
        stream << c.name << '\t' << c.CaptionWithUnit() << '\t' << c.group << '\n';
}

} // namespace

namespace PlotCommand {

void AddTo(QCommandLineParser& parser) {
    parser.addOption({kPlot,
                      QStringLiteral("Write the plot of the session recording or air-flow log "
                                     "FILE to a picture, without a window (needs --channels "
                                     "and --out)."),
                      QStringLiteral("FILE")});
    parser.addOption(
        {kChannels,
         QStringLiteral("With --plot: the quantities, each on a lane of its own, apart by ',' "
                        "(\"rpm,coolant_temp\"); '+' puts quantities on one lane "
                        "(\"rpm+idle_rpm\"). Names: ") +
             WorkbenchChannels::Names().join(QStringLiteral(", ")) +
             QStringLiteral(". --list-channels shows what each one is. A computed quantity, "
                            "on a lane of its own: name=expression (\"duty=injection_pulse*"
                            "rpm/1200\")."),
         QStringLiteral("LIST")});
    parser.addOption({kOut,
                      QStringLiteral("With --plot: the picture to write; .png, .svg or .pdf."),
                      QStringLiteral("PICTURE")});
    parser.addOption(
        {kFrom,
         QStringLiteral("With --plot: start of the range: seconds (\"90\") or h:mm:ss from the "
                        "start, or a wall-clock time \"2026-12-13T10:20:00\". Default: the "
                        "start."),
         QStringLiteral("T")});
    parser.addOption({kTo,
                      QStringLiteral("With --plot: end of the range, as --from. Default: "
                                     "the end."),
                      QStringLiteral("T")});
    parser.addOption({kSize,
                      QStringLiteral("With --plot: the picture's size in pixels (default 1600 "
                                     "wide, 160 a lane)."),
                      QStringLiteral("WxH")});
    parser.addOption({kList, QStringLiteral("List the quantities --channels can name: name, "
                                            "caption and unit, group.")});
}

// Matches an option exactly or followed by '=', so "--plot=a.log" and "--plot" (with its value as
// the next argument) count, but "--plotx" does not.
bool Headless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The help is printed without a window too.
        for (const char* help : {"--help", "-h", "-?", "--help-all"})
            if (std::strcmp(argv[i], help) == 0)
                return true;
        for (const char* option : {"--plot", "-plot", "--list-channels", "-list-channels"}) {
            const std::size_t n = std::strlen(option);
            // Reading argv[i][n] stays within the string, because strncmp matched n non-null
            // characters, so at least the terminator follows.
            if (std::strncmp(argv[i], option, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '='))
                return true;
        }
    }
    return false;
}

bool Requested(const QCommandLineParser& parser) {
    return parser.isSet(kPlot) || parser.isSet(kList);
}

std::optional<qint64> ParseTime(const QString& text, const Drive& drive) {
    const QString t = text.trimmed();
    bool ok = false;
    const double seconds = t.toDouble(&ok);
    if (ok && seconds >= 0) {
        // Beyond any recording's time: not in the drive (and no overflow on the way).
        if (seconds * 1000 > double(RecordingLineReader::kMaxTimelineMs))
            return std::nullopt;
        return qint64(std::llround(seconds * 1000));
    }
    static const QRegularExpression clock(
        QStringLiteral("^(?:(\\d{1,6}):)?(\\d{1,2}):(\\d{1,2})(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch m = clock.match(t);
    if (m.hasMatch()) {
        const QString ms = m.captured(4);
        // The fraction is padded with zeros and cut to three digits. "1:02:03.5" gives ((1 * 60 +
        // 2) * 60 + 3) * 1000 + 500 = 3723500, and ".05" reads as 50 ms.
        return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
                m.captured(3).toLongLong()) *
                   1000 +
               (ms.isEmpty() ? 0 : QString(ms + QStringLiteral("00")).left(3).toLongLong());
    }
    QDateTime wall = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!wall.isValid())
        wall = QDateTime::fromString(t, Qt::ISODate);
    if (wall.isValid())
        return drive.TimelineAt(wall);
    return std::nullopt;
}

bool ParseArguments(QCommandLineParser& parser, const QStringList& arguments, QTextStream& err) {
    if (parser.parse(arguments))
        return true;
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        err << "Неизвестные параметры: " << unknown.join(QStringLiteral(", "))
            << ". Все параметры: kelvo --help\n";
        return false;
    }
    // The other faults the parser finds: a value given to an option that takes none, or an
    // option that takes a value given last.
    for (const QString& argument : arguments.mid(1)) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (argument.startsWith(QLatin1Char('-')) && equals > 0) {
            const QString name = argument.left(equals);
            if (name.endsWith(kList) || name.endsWith(QLatin1String("help"))) {
                err << "Параметр " << name << " не принимает значения\n";
                return false;
            }
        }
    }
    err << "После " << arguments.value(arguments.size() - 1) << " нужно значение\n";
    return false;
}

int Run(const QCommandLineParser& parser, QTextStream& out, QTextStream& err) {
    // --list-channels wins over --plot, and needs neither a file nor --out.
    if (parser.isSet(kList)) {
        ListChannels(out);
        return 0;
    }
    const QString file = parser.value(kPlot);
    const QString picture = parser.value(kOut);
    QStringList unknown;
    // Computed quantities (name=expression) take lanes of their own; --where shades.
    QString channels = parser.value(kChannels);
    PlotExtras extras;
    if (!extras.Take(channels, parser.value(QStringLiteral("where")), err))
        return 2;
    const auto lanes = PlotViewState::ParseLanes(channels, &unknown);
    // Both an unknown name and an empty list end with the full list of quantities on err, so the
    // user sees the valid names.
    if (!unknown.isEmpty() || (lanes.empty() && extras.Lanes() == 0)) {
        if (!unknown.isEmpty())
            err << "Неизвестные величины: " << unknown.join(QStringLiteral(", ")) << '\n';
        else
            err << "Для --plot нужен --channels: величины через запятую\n";
        err << "Величины:\n";
        ListChannels(err);
        return 2;
    }
    if (picture.isEmpty()) {
        err << "Для --plot нужен --out: файл изображения (.png, .svg или .pdf)\n";
        return 2;
    }
    QSize size(1600, 60 + kLaneHeight * (int(lanes.size()) + extras.Lanes()));
    if (parser.isSet(kSize)) {
        const QStringList wh = parser.value(kSize).split(QLatin1Char('x'));
        const int w = wh.size() == 2 ? wh[0].toInt() : 0;
        const int h = wh.size() == 2 ? wh[1].toInt() : 0;
        // "1600x900" passes. "abc" or "1600x" give a zero side from toInt and are refused.
        if (w < 200 || h < 150 || w > 20000 || h > 20000) {
            err << "--size: нужны ширина и высота в точках, например 1600x900 (от 200x150 до "
                   "20000x20000), а не «"
                << parser.value(kSize) << "»\n";
            return 2;
        }
        size = QSize(w, h);
    }
    // The times are read before the file: a time that is no time is the command line's fault.
    for (const QString& option : {kFrom, kTo})
        if (parser.isSet(option) && !ReadableTime(parser.value(option))) {
            err << "--" << option << ": не удалось прочитать время «" << parser.value(option)
                << "»: нужны секунды (90), ч:мм:сс (0:01:30) или время на часах "
                   "(2026-12-13T10:20:00)\n";
            return 2;
        }

    DriveLoader loader;
    if (!loader.Open(file)) {
        err << loader.ErrorText() << '\n';
        return 1;
    }
    if (!loader.Warning().isEmpty())
        err << file << ": " << loader.Warning() << '\n';
    const Drive& drive = loader.GetDrive();
    // Neither table has a row, so there is nothing to plot; this is a fault of the file and exits
    // with 1.
    if (drive.engine.Rows() + drive.adc.Rows() == 0) {
        err << file << ": в записи нет ни одной записи данных, изображение не записано\n";
        return 1;
    }
    PlotViewState view;
    view.SetLanes(lanes);
    view.SetExtent(double(drive.EndMs()));
    double from = 0;
    double to = double(drive.EndMs());
    // Each pair points at `from` or `to`, so one loop parses both options and writes their values
    // in place.
    for (const auto& [option, value] : {std::pair{kFrom, &from}, std::pair{kTo, &to}}) {
        if (!parser.isSet(option))
            continue;
        const std::optional<qint64> t = ParseTime(parser.value(option), drive);
        // The syntax was already accepted, so empty here means the time lies outside the recording
        // or does not map onto it.
        if (!t) {
            err << "--" << option << ": время «" << parser.value(option)
                << "» не попадает в запись (" << DriveSpan(drive) << "), изображение не записано\n";
            return 1;
        }
        *value = double(*t);
    }
    // Only the start is checked against the end of the recording here; `to` is not checked against
    // it.
    if (from > double(drive.EndMs())) {
        err << "Диапазон начинается после конца записи (" << DriveSpan(drive)
            << "), изображение не записано\n";
        return 1;
    }
    // An equal start and end pass; only a reversed range is refused.
    if (from > to) {
        err << "--from позже --to\n";
        return 2;
    }
    // A range is set only when one was given; otherwise the view keeps what SetExtent gave it.
    if (parser.isSet(kFrom) || parser.isSet(kTo))
        view.SetRange(from, to);
    PlotPicture plot;
    plot.drive = &drive;
    plot.view = &view;
    // The extras taken from --channels and --where are added to the picture before it is saved.
    extras.Decorate(drive, plot);
    QString error;
    if (!PictureExport::Save(plot, picture, size, &error)) {
        err << error << '\n';
        return 1;
    }
    return 0;
}

} // namespace PlotCommand
