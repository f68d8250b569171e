/*
 * Runs the headless --table and --cells commands. Every option and expression is checked first.
 * Then the drive file is loaded, narrowed to a --from/--to range and a --where condition, and
 * written as CSV through QSaveFile, so the file is replaced only when commit succeeds. Messages go
 * to err. The exit code is 2 for bad arguments and 1 for a drive that cannot be read or holds
 * nothing, or a file that cannot be written. Headless looks at the raw argv, AddTo declares the
 * options, and Requested and Run work on the parsed ones.
 */
#include "workbench/AnalysisCommand.h"

#include "workbench/CellTable.h"
#include "workbench/ComputedQuantities.h"
#include "workbench/DriveLoader.h"
#include "workbench/PlotCommand.h"
#include "workbench/TableCsv.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QSaveFile>
#include <QTextStream>
#include <cstring>
#include <functional>
#include <limits>

namespace {

const QString kTable = QStringLiteral("table");
const QString kCells = QStringLiteral("cells");
const QString kWhere = QStringLiteral("where");
const QString kX = QStringLiteral("x");
const QString kY = QStringLiteral("y");
const QString kValue = QStringLiteral("value");
const QString kXEdges = QStringLiteral("x-edges");
const QString kYEdges = QStringLiteral("y-edges");
// Shared with --plot, which declares them.
const QString kChannels = QStringLiteral("channels");
const QString kOut = QStringLiteral("out");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");

constexpr int kBadArguments = 2;
constexpr int kNoTable = 1;

// Why a file could not be written, in the user's words (Qt's own texts are English).
QString WriteFailure(const QSaveFile& file) {
    switch (file.error()) {
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
        return QStringLiteral("не удаётся создать файл (нет такой папки или нет прав на запись)");
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
        return QStringLiteral("ошибка записи (диск полон или недоступен)");
    default:
        return QStringLiteral("ошибка записи");
    }
}

struct Range {
    qint64 from = 0;
    qint64 to = 0;
};

// The drive read and the range checked; the exit code on failure.
int Load(const QString& file, const QCommandLineParser& parser, DriveLoader& loader, Range& range,
         QTextStream& err) {
    // A file that cannot be read gives the loader's own text and exit 1.
    if (!loader.Open(file)) {
        err << loader.ErrorText() << '\n';
        return kNoTable;
    }
    if (!loader.Warning().isEmpty())
        err << file << ": " << loader.Warning() << '\n';
    const Drive& drive = loader.GetDrive();
    // With neither engine nor ADC rows there is nothing to tabulate.
    if (drive.engine.Rows() == 0 && drive.adc.Rows() == 0) {
        err << QStringLiteral("В «%1» нет ни одной записи данных двигателя или АЦП: таблицу "
                              "строить не из чего.\n")
                   .arg(file);
        return kNoTable;
    }
    // The whole recording in milliseconds, 0 to EndMs, unless --from or --to narrow it.
    range = Range{0, drive.EndMs()};
    // One message serves both a time outside the recording and a start past its end. Wall-clock
    // ends are shown only when the recording knows its clock time.
    const QString outside =
        QStringLiteral("Диапазон --from/--to вне записи: она идёт от 0 до %1 с (%2).\n")
            .arg(double(drive.EndMs()) / 1000.0, 0, 'f', 3)
            .arg(drive.WallClock(0).isValid()
                     ? drive.WallClock(0).toString(Qt::ISODate) + QStringLiteral(" … ") +
                           drive.WallClock(drive.EndMs()).toString(Qt::ISODate)
                     : QStringLiteral("время на часах запись не знает"));
    // --from and then --to, each written into range through its pointer.
    for (const auto& [option, value] : {std::pair{kFrom, &range.from}, std::pair{kTo, &range.to}}) {
        if (!parser.isSet(option))
            continue;
        const QString text = parser.value(option).trimmed();
        const std::optional<qint64> t = PlotCommand::ParseTime(text, drive);
        // A valid ISO date and time that ParseTime still refuses is taken as a clock time outside
        // the recording, so the exit code is 1, not 2.
        if (!t && QDateTime::fromString(text, Qt::ISODate).isValid()) {
            err << outside;
            return kNoTable;
        }
        if (!t) {
            err << QStringLiteral("--%1: время «%2» не прочитать: нужны секунды «90», «1:30:00» "
                                  "от начала или время на часах «2026-12-13T10:20:00».\n")
                       .arg(option, text);
            return kBadArguments;
        }
        *value = *t;
    }
    // Only the start is checked against the end; a --to past the end is kept as given.
    if (range.from > drive.EndMs()) {
        err << outside;
        return kNoTable;
    }
    // For example, --from 90 --to 30 gives exit 2.
    if (range.from > range.to) {
        err << QStringLiteral("--from позже --to.\n");
        return kBadArguments;
    }
    return 0;
}

// A failure in open, in body or in commit gives one message built from the file's error, and exit
// 1.
int Write(const QString& path, const std::function<bool(QIODevice&)>& body, QTextStream& err) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !body(file) || !file.commit()) {
        err << QStringLiteral("Не удалось записать «%1»: %2.\n").arg(path, WriteFailure(file));
        return kNoTable;
    }
    return 0;
}

// The filter of --where over the drive; without a drive only whether the condition reads (a
// bad one is refused before a large file is read).
std::optional<ConditionFilter> Filter(const QCommandLineParser& parser,
                                      const ComputedQuantities& computed, const Drive* drive,
                                      QTextStream& err) {
    // Without --where, a default-constructed ConditionFilter is returned.
    if (!parser.isSet(kWhere))
        return ConditionFilter();
    ExpressionError error;
    const std::optional<Expression> condition =
        computed.Parse(parser.value(kWhere), Expression::Kind::Condition, &error);
    if (!condition) {
        err << QStringLiteral("--where «%1»: %2.\n").arg(parser.value(kWhere), error.Text());
        return std::nullopt;
    }
    // Called without a drive, the parsed condition is thrown away, and only the non-empty result
    // matters.
    return drive ? ConditionFilter(*drive, *condition) : ConditionFilter();
}

void ListNames(QTextStream& err) {
    err << QStringLiteral("Величины: ") << WorkbenchChannels::Names().join(QStringLiteral(", "))
        << QStringLiteral(" (kelvo --list-channels: что есть что).\n");
}

// Names and expressions are checked and --where is parsed before the drive is read; then the range
// and filter are set and the table is written.
int RunTable(const QCommandLineParser& parser, QTextStream& err) {
    const QString out = parser.value(kOut);
    const QStringList items = AnalysisCommand::SplitList(parser.value(kChannels));
    if (items.isEmpty()) {
        err << QStringLiteral("--table: нужен --channels СПИСОК: величины через запятую, "
                              "вычисляемые как имя=выражение.\n");
        ListNames(err);
        return kBadArguments;
    }
    if (out.isEmpty()) {
        err << QStringLiteral("--table: нужен --out ФАЙЛ.csv.\n");
        return kBadArguments;
    }
    // Every name and expression is checked before the drive is read.
    ComputedQuantities computed;
    std::vector<TableCsv::Column> columns;
    for (const QString& item : items) {
        ExpressionError error;
        // A name=expression item defines a quantity through Add; the newest is the last in Items
        // and becomes a column under its name.
        if (item.contains(QLatin1Char('='))) {
            if (!computed.Add(item, &error)) {
                err << QStringLiteral("--channels «%1»: %2.\n").arg(item, error.Text());
                return kBadArguments;
            }
            const ComputedQuantity& q = computed.Items().back();
            columns.push_back({q.name, q.expression});
            continue;
        }
        const std::optional<Expression> e = computed.Parse(item, Expression::Kind::Number, &error);
        // A bare expression that is neither a channel nor an earlier computed name, such as rpm*2,
        // is refused: it must be written as name=expression.
        if (e && WorkbenchChannels::IndexOf(item) < 0 && !computed.Find(item)) {
            err << QStringLiteral("--channels «%1»: вычисляемую величину пишите как "
                                  "имя=выражение.\n")
                       .arg(item);
            return kBadArguments;
        }
        // An item that does not parse gets the parser's reason and the list of known names.
        if (!e) {
            err << QStringLiteral("--channels «%1»: %2.\n").arg(item, error.Text());
            ListNames(err);
            return kBadArguments;
        }
        columns.push_back({item, *e});
    }
    // This first call only checks that --where reads, before a possibly large file is loaded; the
    // second, after the load, builds the real filter.
    if (!Filter(parser, computed, nullptr, err))
        return kBadArguments;

    DriveLoader loader;
    Range range;
    if (const int code = Load(parser.value(kTable), parser, loader, range, err))
        return code;
    const Drive& drive = loader.GetDrive();
    const std::optional<ConditionFilter> filter = Filter(parser, computed, &drive, err);
    if (!filter)
        return kBadArguments;
    qint64 rows = 0;
    const int code = Write(
        out,
        [&](QIODevice& device) {
            // Returns the number of rows written; a negative count makes the body fail, so Write
            // reports the error.
            rows = TableCsv::Write(device, drive, columns, range.from, range.to, *filter);
            return rows >= 0;
        },
        err);
    // No row passing is still success (exit 0), but the user is told the table has only its
    // header.
    if (code == 0 && rows == 0)
        err << QStringLiteral("Ни одна запись не прошла отбор: в таблице только заголовок.\n");
    return code;
}

int RunCells(const QCommandLineParser& parser, QTextStream& err) {
    const QString out = parser.value(kOut);
    if (out.isEmpty()) {
        err << QStringLiteral("--cells: нужен --out ФАЙЛ.csv.\n");
        return kBadArguments;
    }
    ComputedQuantities computed;
    std::optional<Expression> axes[3];
    const QString names[3] = {kX, kY, kValue};
    // x and y default to rpm and throttle, while value has no default and must be given.
    const QString defaults[3] = {QStringLiteral("rpm"), QStringLiteral("throttle"), QString()};
    for (int i = 0; i < 3; ++i) {
        const QString text = parser.isSet(names[i]) ? parser.value(names[i]) : defaults[i];
        if (text.isEmpty()) {
            err << QStringLiteral("--cells: нужен --value ВЕЛИЧИНА: что считать по клеткам.\n");
            ListNames(err);
            return kBadArguments;
        }
        ExpressionError error;
        axes[i] = computed.Parse(text, Expression::Kind::Number, &error);
        if (!axes[i]) {
            err << QStringLiteral("--%1 «%2»: %3.\n").arg(names[i], text, error.Text());
            return kBadArguments;
        }
    }
    // Each axis keeps its default edges unless its option is given and parses.
    std::vector<double> edges[2] = {CellTable::DefaultXEdges(), CellTable::DefaultYEdges()};
    const QString edgeOptions[2] = {kXEdges, kYEdges};
    for (int i = 0; i < 2; ++i) {
        if (!parser.isSet(edgeOptions[i]))
            continue;
        QString error;
        const std::optional<std::vector<double>> e =
            CellTable::ParseEdges(parser.value(edgeOptions[i]), &error);
        if (!e) {
            err << QStringLiteral("--%1: %2.\n").arg(edgeOptions[i], error);
            return kBadArguments;
        }
        edges[i] = *e;
    }
    if (!Filter(parser, computed, nullptr, err))
        return kBadArguments;

    DriveLoader loader;
    Range range;
    if (const int code = Load(parser.value(kCells), parser, loader, range, err))
        return code;
    const Drive& drive = loader.GetDrive();
    const std::optional<ConditionFilter> filter = Filter(parser, computed, &drive, err);
    if (!filter)
        return kBadArguments;
    const CellTable table(drive, *axes[0], *axes[1], *axes[2], edges[0], edges[1], *filter,
                          range.from, range.to);
    // A column label is the text given when it names a known channel; otherwise it is the option's
    // own name, so --x rpm/2 is labelled x.
    auto axisName = [&parser](const QString& option, const QString& fallback) {
        const QString text = parser.isSet(option) ? parser.value(option) : fallback;
        return WorkbenchChannels::IndexOf(text) >= 0 ? text : option;
    };
    const QByteArray csv =
        table.Csv(axisName(kX, QStringLiteral("rpm")), axisName(kY, QStringLiteral("throttle")));
    const int code = Write(
        out, [&csv](QIODevice& device) { return device.write(csv) == csv.size(); }, err);
    if (code == 0 && table.Counted() == 0)
        err << QStringLiteral("Ни одна запись не попала в клетки: в таблице только "
                              "заголовок.\n");
    return code;
}

} // namespace

namespace AnalysisCommand {

void AddTo(QCommandLineParser& parser) {
    parser.addOption(
        {kTable,
         QStringLiteral("Write the records of the session recording or air-flow log FILE as "
                        "CSV (time_s, time_iso, then the quantities of --channels, computed "
                        "ones as name=expression), without a window; needs --out."),
         QStringLiteral("FILE")});
    parser.addOption({kCells,
                      QStringLiteral("Write the count, mean, min and max of --value per cell "
                                     "of a grid of --x and --y (default rpm and throttle on "
                                     "the lambda table's edges) as CSV; needs --out."),
                      QStringLiteral("FILE")});
    parser.addOption({kWhere,
                      QStringLiteral("With --table or --cells: only records passing the "
                                     "condition, e.g. \"coolant_temp > 80 && throttle > 80\"; "
                                     "with --plot: what passes is shaded."),
                      QStringLiteral("COND")});
    parser.addOption({kX, QStringLiteral("With --cells: the quantity across (default rpm)."),
                      QStringLiteral("Q")});
    parser.addOption({kY, QStringLiteral("With --cells: the quantity down (default throttle)."),
                      QStringLiteral("Q")});
    parser.addOption({kValue, QStringLiteral("With --cells: the quantity summed up per cell."),
                      QStringLiteral("Q")});
    parser.addOption({kXEdges,
                      QStringLiteral("With --cells: the cells' edges across, rising, apart "
                                     "by ',' (default 0,400,...,6400)."),
                      QStringLiteral("LIST")});
    parser.addOption({kYEdges,
                      QStringLiteral("With --cells: the cells' edges down (default 0 to 100 in "
                                     "16 steps)."),
                      QStringLiteral("LIST")});
}

// Looks at the raw argv before any parsing for --table, -table, --cells or -cells, alone or
// followed by "=value". --tables does not match, because the next character must end the word or
// be '='.
bool Headless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--table", "-table", "--cells", "-cells"}) {
            const std::size_t n = std::strlen(option);
            if (std::strncmp(argv[i], option, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '='))
                return true;
        }
    return false;
}

bool Requested(const QCommandLineParser& parser) {
    return parser.isSet(kTable) || parser.isSet(kCells);
}

int Run(const QCommandLineParser& parser, QTextStream& /*out*/, QTextStream& err) {
    // Both together give exit 2. Otherwise --table picks RunTable and anything else goes to
    // RunCells.
    if (parser.isSet(kTable) && parser.isSet(kCells)) {
        err << QStringLiteral("--table и --cells: что-то одно за раз.\n");
        return kBadArguments;
    }
    return parser.isSet(kTable) ? RunTable(parser, err) : RunCells(parser, err);
}

// Splits at commas outside parentheses, trims each item and drops empty ones. "rpm, p=max(a,b),
// ,x" gives rpm, p=max(a,b) and x. A stray ')' drives depth below zero, where commas still split.
QStringList SplitList(const QString& text) {
    QStringList items;
    QString item;
    int depth = 0;
    for (const QChar c : text) {
        depth += c == QLatin1Char('(') ? 1 : (c == QLatin1Char(')') ? -1 : 0);
        if (c == QLatin1Char(',') && depth <= 0) {
            items << item.trimmed();
            item.clear();
            continue;
        }
        item += c;
    }
    items << item.trimmed();
    items.removeAll(QString());
    return items;
}

} // namespace AnalysisCommand
