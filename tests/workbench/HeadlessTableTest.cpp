/*
 * Runs kelvo headless for `--table`, `--cells` and `--plot` on a generated recording and reads
 * back what it wrote. The table CSV is split by a small RFC 4180 reader, and every row's computed
 * columns are recomputed from its own fields. The cells CSV is checked for its field count, the
 * filter's bound and mean lying between min and max. A plot is judged by counting pixels of the
 * trace colour and of the filter shade. Refusals must exit with 2 for arguments and expressions or
 * 1 for the drive or the range, name the reason on stderr, and leave no output file.
 */
#include "DriveText.h"

#include "workbench/PlotPainter.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace DriveText;

namespace {

// Only stderr is kept; the outputs are checked from the files kelvo writes.
struct Finished {
    int exitCode = -1;
    QString err;
};

// kelvo itself, with no display.
Finished Kelvo(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables, kelvo must produce tables and pictures without a window system.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KELVO_BINARY), arguments);
    Finished run;
    // On timeout the child is killed and awaited briefly; exitCode stays -1, so every status check
    // fails.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << "kelvo did not finish within 60 s";
        return run;
    }
    // A crash reports -1, never a real exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// RFC 4180 lines into fields (quoted fields may hold commas and doubled quotes).
std::vector<QStringList> ReadCsv(const QByteArray& bytes) {
    // Works as a state machine: while quoted, commas and newlines are field text, and a doubled
    // quote is one quote. A line ends only at \n, and a \r outside quotes is dropped.
    std::vector<QStringList> lines;
    QStringList fields;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // For example, "per, ""pct""" reads as the single field per, "pct".
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\r')) {
        } else if (c == QLatin1Char('\n')) {
            fields << field;
            field.clear();
            lines.push_back(fields);
            fields.clear();
        } else {
            field += c;
        }
    }
    return lines;
}

// Engine records every 100 ms with rpm, throttle, coolant and the pulse width wandering
// (zero throttle now and then), an ADC record after every third, a lost adapter.
QByteArray Recording(int records) {
    QByteArray text = Header("; startedAt 2026-12-13T10:15:02.000+03:00");
    for (int i = 0; i < records; ++i) {
        // Pulse steps by 37 modulo 900, wandering over 200…1099, and is split into a low byte and
        // a high byte: i = 2 gives 274, stored as 18 and 1.
        const int pulse = 200 + (i * 37) % 900;
        // (i × 13) % 101 is 0 at every multiple of 101, which gives the zero-throttle rows. The
        // first field moves only every seven records.
        text += Record(100 * (i + 1), Payload(1, 35,
                                              {{9, 100 + (i / 7) % 80},
                                               {11, (i * 13) % 101},
                                               {12, 20 + (i * 7) % 130},
                                               {23, pulse & 255},
                                               {24, pulse >> 8}}));
        // An ADC record follows every third engine record (i = 2, 5, …), 50 ms later, between two
        // engine records.
        if (i % 3 == 2)
            text += Record(100 * (i + 1) + 50, Payload(3, 11, {{5, (i * 11) % 256}}));
        // At the middle record the adapter-lost event comes 60 ms after it and the reconnect 990
        // ms after it, so the next nine engine records fall between the two events.
        if (i == records / 2)
            text += "#event " + QByteArray::number(100 * (i + 1) + 60) +
                    " adapter-lost; reason x\n#event " + QByteArray::number(100 * (i + 1) + 990) +
                    " reconnected; port ttyUSB0\n";
    }
    return text;
}

// The QFile closes on return, so kelvo sees the whole file.
QString Write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// An unreadable or missing file reads as empty, so ReadCsv yields no lines and the size assertions
// fail.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The acceptance's check: every row has the header's fields, passes the filter and carries
// the computed value exactly; the range is kept.
TEST(HeadlessTable, ComputedColumnsAndFilterOverEveryRecord) {
    QTemporaryDir dir;
    const QString drive = Write(dir, "drive.txt", Recording(3000));
    const QString out = dir.filePath(QStringLiteral("table.csv"));
    // Plain names are mixed with name=expression columns, written with × and ÷ as well as * and /;
    // the range is given in seconds and in h:mm:ss.
    const Finished run = Kelvo(
        {QStringLiteral("--table"), drive, QStringLiteral("--channels"),
         QStringLiteral("rpm,throttle,coolant_temp,injection_pulse,"
                        "duty=injection_pulse × rpm ÷ 1200,per=rpm/throttle,top=max(rpm, 3000)"),
         QStringLiteral("--where"),
         QStringLiteral("coolant_temp > 80 && throttle >= 50 || throttle == 0"),
         QStringLiteral("--from"), QStringLiteral("10"), QStringLiteral("--to"),
         QStringLiteral("0:04:00"), QStringLiteral("--out"), out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::vector<QStringList> lines = ReadCsv(Read(out));
    // 3000 records last 300 s; the range 10…240 s holds about 2300 of them, so more than 100 rows
    // means the filter did not remove almost everything.
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(
        lines[0].join(QLatin1Char(',')),
        QStringLiteral("time_s,time_iso,rpm,throttle,coolant_temp,injection_pulse,duty,per,top"));
    int zeroThrottle = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const QStringList& f = lines[i];
        ASSERT_EQ(f.size(), lines[0].size()) << i;
        const double t = f[0].toDouble();
        EXPECT_TRUE(t >= 10 && t <= 240) << t;
        // The date comes from the header's startedAt.
        EXPECT_TRUE(f[1].startsWith(QStringLiteral("2026-12-13T10:")));
        const double rpm = f[2].toDouble(), throttle = f[3].toDouble(), coolant = f[4].toDouble(),
                     pulse = f[5].toDouble();
        EXPECT_TRUE((coolant > 80 && throttle >= 50) || throttle == 0) << i;
        // An exact comparison: the printed value must read back as the same double that the
        // printed operands give.
        EXPECT_EQ(f[6].toDouble(), pulse * rpm / 1200) << i;
        if (throttle == 0) {
            // Division by zero yields an empty field, not infinity or a number.
            EXPECT_EQ(f[7], QString()) << "division by zero is no value";
            ++zeroThrottle;
        } else {
            EXPECT_EQ(f[7].toDouble(), rpm / throttle) << i;
        }
        EXPECT_EQ(f[8].toDouble(), std::max(rpm, 3000.0));
    }
    // Record 101 sits at 10.2 s with zero throttle, so the range holds rows that pass only through
    // the || throttle == 0 branch.
    EXPECT_GT(zeroThrottle, 0);
}

TEST(HeadlessTable, CellsOfAGridWithTheirDefaults) {
    QTemporaryDir dir;
    const QString drive = Write(dir, "drive.txt", Recording(3000));
    const QString out = dir.filePath(QStringLiteral("cells.csv"));
    // No axes are given, so the defaults apply; the header shows they are rpm and throttle.
    Finished run = Kelvo({QStringLiteral("--cells"), drive, QStringLiteral("--value"),
                          QStringLiteral("coolant_temp"), QStringLiteral("--where"),
                          QStringLiteral("rpm > 2000"), QStringLiteral("--out"), out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::vector<QStringList> lines = ReadCsv(Read(out));
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0].join(QLatin1Char(',')),
              QStringLiteral("rpm_from,rpm_to,throttle_from,throttle_to,count,mean,min,max"));
    int counted = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 8);
        // With rpm > 2000 as the filter, no written cell may start below 2000 rpm.
        EXPECT_GE(lines[i][0].toDouble(), 2000);
        EXPECT_LE(lines[i][6].toDouble(), lines[i][5].toDouble());
        EXPECT_LE(lines[i][5].toDouble(), lines[i][7].toDouble());
        // More than 1000 of the in-range records must land in some cell.
        counted += lines[i][4].toInt();
    }
    EXPECT_GT(counted, 1000);

    // The same output path is overwritten with explicit axes, edges and a d(rpm) value; the first
    // cell must span the first two x edges, 0 to 50.
    run = Kelvo({QStringLiteral("--cells"), drive, QStringLiteral("--x"),
                 QStringLiteral("throttle"), QStringLiteral("--y"), QStringLiteral("coolant_temp"),
                 QStringLiteral("--value"), QStringLiteral("d(rpm)"), QStringLiteral("--x-edges"),
                 QStringLiteral("0,50,100"), QStringLiteral("--y-edges"),
                 QStringLiteral("60,100,140"), QStringLiteral("--out"), out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    lines = ReadCsv(Read(out));
    // A header plus at least two cell lines, so lines[1] exists.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1][0], QStringLiteral("0"));
    EXPECT_EQ(lines[1][1], QStringLiteral("50"));
}

// Wrong arguments and expressions: 2, with a Russian reason; no table from a drive without
// records or from a range outside it: 1, saying why; no file is left behind.
TEST(HeadlessTable, RefusesWithTheReasonAndTheStatus) {
    QTemporaryDir dir;
    const QString drive = Write(dir, "drive.txt", Recording(100));
    const QString empty = Write(dir, "empty.txt", Header());
    const QString out = dir.filePath(QStringLiteral("never.csv"));
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* says;
    };
    // "rpm > " and "x=rpm*" both end early after six characters, so position 7 counted from 1 is
    // just past their end. "rpm*2" lacks name=, and "rpm" alone is a number, not a condition.
    // Recording(100) lasts 10 s, so 3:00:00 and the next day lie outside it.
    const Case cases[] = {
        {{"--table", drive, "--channels", "rpm,boost", "--out", out}, 2, "boost"},
        {{"--table", drive, "--channels", "rpm,x=rpm*", "--out", out}, 2, "позиция 7"},
        {{"--table", drive, "--channels", "rpm*2", "--out", out}, 2, "имя=выражение"},
        {{"--table", drive, "--channels", "rpm", "--where", "rpm > ", "--out", out},
         2,
         "позиция 7"},
        {{"--table", drive, "--channels", "rpm", "--where", "rpm", "--out", out}, 2, "условие"},
        {{"--table", drive, "--channels", "rpm", "--to", "2026-12-14T10:00:00", "--out", out},
         1,
         "вне записи"},
        {{"--table", drive, "--out", out}, 2, "--channels"},
        {{"--table", drive, "--channels", "rpm"}, 2, "--out"},
        {{"--table", drive, "--channels", "rpm", "--from", "soon", "--out", out}, 2, "soon"},
        {{"--table", drive, "--channels", "rpm", "--from", "8", "--to", "5", "--out", out},
         2,
         "позже"},
        {{"--cells", drive, "--out", out}, 2, "--value"},
        {{"--cells", drive, "--value", "rpm", "--x-edges", "5,1", "--out", out}, 2, "расти"},
        {{"--table", empty, "--channels", "rpm", "--out", out}, 1, "нет ни одной записи"},
        {{"--cells", empty, "--value", "rpm", "--out", out}, 1, "нет ни одной записи"},
        {{"--table", drive, "--channels", "rpm", "--from", "3:00:00", "--out", out},
         1,
         "вне записи"},
        {{"--table", drive, "--channels", "rpm", "--out", dir.filePath("no/such/dir.csv")},
         1,
         "нет такой папки"},
    };
    // No case may leave never.csv behind; a refusal either happens before the file is created or
    // removes it.
    for (const Case& c : cases) {
        const Finished run = Kelvo(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says)))
            << c.arguments.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.arguments.join(' ').toStdString();
    }
}

// --plot draws a computed quantity on a lane of its own and shades what --where lets through.
TEST(HeadlessTable, PlotWithAComputedLaneAndTheFilterShaded) {
    QTemporaryDir dir;
    const QString drive = Write(dir, "drive.txt", Recording(600));
    const QString picture = dir.filePath(QStringLiteral("plot.png"));
    Finished run =
        Kelvo({QStringLiteral("--plot"), drive, QStringLiteral("--channels"),
               QStringLiteral("rpm,duty=injection_pulse*rpm/1200"), QStringLiteral("--where"),
               QStringLiteral("throttle > 50"), QStringLiteral("--size"), QStringLiteral("800x400"),
               QStringLiteral("--out"), picture});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage image(picture);
    ASSERT_EQ(image.size(), QSize(800, 400));
    const QRect plot = PlotPainter::PlotArea(image.rect());
    // Lane 1 of 2 holds the computed duty column.
    const QRect lane =
        PlotPainter::LaneRect(plot, 1, 2).adjusted(1, PlotPainter::kHeader + 1, -1, -1);
    // The filter's shade over the white background.
    QImage white(1, 1, QImage::Format_RGB32);
    white.fill(Qt::white);
    {
        QPainter p(&white);
        p.fillRect(QRect(0, 0, 1, 1), QColor(60, 180, 75, 45));
    }
    const QColor shade = white.pixelColor(0, 0);
    int traced = 0, shaded = 0;
    for (int y = lane.top(); y <= lane.bottom(); ++y)
        for (int x = lane.left(); x <= lane.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            traced += c == PlotPainter::TraceColour(1) ? 1 : 0;
            shaded += c == shade ? 1 : 0;
        }
    // The duty trace must cross the lane's width in its own colour.
    EXPECT_GT(traced, lane.width());
    // Shade on more than a tenth of the lane shows the `--where` spans were drawn.
    EXPECT_GT(shaded, lane.width() * lane.height() / 10);

    // An expression that ends after the operator is refused in `--plot` as in `--table`, with exit
    // 2 and the position of the failure.
    run = Kelvo({QStringLiteral("--plot"), drive, QStringLiteral("--channels"),
                 QStringLiteral("rpm,duty=injection_pulse*"), QStringLiteral("--out"), picture});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("позиция"))) << run.err.toStdString();
}
