/*
 * Exercises the expression language. The tests check where and why Expression::Parse refuses a
 * text, and how ExpressionSeries::Evaluate computes values per record, including division, rates
 * d(), and quantities held from the other table. They also cover ComputedQuantities: named
 * definitions, presets, and saving to settings. Drives come from hand-written recording text
 * passed through DriveLoader. Parsed expressions are evaluated over those drives and compared as
 * one text line per column via Values.
 */
#include "DriveText.h"

#include "workbench/ComputedQuantities.h"
#include "workbench/DriveLoader.h"
#include "workbench/ExpressionSeries.h"

#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace DriveText;

namespace {

// An engine record: coolant byte 9 (°C + 40), throttle byte 11 (%), rpm byte 12 (× 40),
// speed byte 18 (km/h), injection pulse word 23 (/ 125 ms), hourly fuel word 29 (/ 50 l/h).
QByteArray Engine(qint64 ms, int coolant, int throttle, int rpmByte, int speed = 0,
                  int pulseWord = 0, int fuelWord = 0) {
    // Each word is stored low byte first: a pulse word of 500 puts 244 at byte 23 and 1 at byte
    // 24.
    return Record(ms, Payload(1, 35,
                              {{9, coolant + 40},
                               {11, throttle},
                               {12, rpmByte},
                               {18, speed},
                               {23, pulseWord & 255},
                               {24, pulseWord >> 8},
                               {29, fuelWord & 255},
                               {30, fuelWord >> 8}}));
}

// An ADC record whose lambda code (byte 5) is `code` (code × 5 / 256 V).
QByteArray Adc(qint64 ms, int code) {
    return Record(ms, Payload(3, 11, {{5, code}}));
}

// The loader is a member, so the Drive reference returned by Load stays usable while this object
// lives.
struct Loaded {
    DriveLoader loader;
    const Drive& Load(const QByteArray& text) {
        // EXPECT rather than ASSERT, so Load still returns the loader's drive after recording the
        // failure, with the loader's error text.
        EXPECT_TRUE(loader.OpenBytes(text)) << loader.ErrorText().toStdString();
        return loader.GetDrive();
    }
};

Expression Parse(const QString& text, Expression::Kind kind = Expression::Kind::Number) {
    ExpressionError error;
    const std::optional<Expression> e = Expression::Parse(text, kind, &error);
    EXPECT_TRUE(e) << text.toStdString() << ": " << error.Text().toStdString();
    // On a refused text this falls back to a default Expression so the test can go on after the
    // recorded failure.
    return e ? *e : Expression();
}

// The values as text, "-" for none, so a whole column compares at once.
std::string Values(const ExpressionSeries& s) {
    std::string text;
    for (double v : s.values) {
        if (!text.empty())
            text += ' ';
        // NaN marks a missing value. QString::number keeps six significant digits, so 1000 / 60
        // prints as 16.6667.
        text += std::isnan(v) ? std::string("-") : QString::number(v).toStdString();
    }
    return text;
}

} // namespace

TEST(ExpressionParse, RefusesAFaultNamingItsPosition) {
    struct Case {
        const char* text;
        Expression::Kind kind;
        int position;
        const char* says;
    };
    // Positions are 1-based characters; one past the end marks a text that stops short. "rpm +" is
    // five characters, so the fault is at 6. In "(rpm + 1" it is at 9, while "rpm + 1)" points at
    // the stray bracket, 8.
    const Case cases[] = {
        {"rpm +", Expression::Kind::Number, 6, "оборвано"},
        {"rpm * boost", Expression::Kind::Number, 7, "boost"},
        {"(rpm + 1", Expression::Kind::Number, 9, "не хватает «)»"},
        {"rpm + 1)", Expression::Kind::Number, 8, "лишняя «)»"},
        {"rpm > 80", Expression::Kind::Number, 1, "условие"},
        {"rpm + (throttle > 3)", Expression::Kind::Number, 7, "нужно число"},
        {"abs(rpm, 1)", Expression::Kind::Number, 1, "одно значение"},
        {"min(rpm)", Expression::Kind::Number, 1, "два значения"},
        {"sqrt(rpm)", Expression::Kind::Number, 1, "неизвестная функция"},
        {"rpm # 2", Expression::Kind::Number, 5, "непонятный знак"},
        {"2rpm", Expression::Kind::Number, 2, "знак действия"},
        {"rpm throttle", Expression::Kind::Number, 5, "знак действия"},
        {"   ", Expression::Kind::Number, 1, "пустое"},
        {"coolant_temp > 80 &&", Expression::Kind::Condition, 21, "оборвано"},
        {"coolant_temp && throttle > 80", Expression::Kind::Condition, 1, "нужно условие"},
        {"rpm + 1", Expression::Kind::Condition, 1, "нужно условие"},
        {"1 < rpm < 3000", Expression::Kind::Condition, 9, "два сравнения"},
    };
    for (const Case& c : cases) {
        ExpressionError error;
        // Parse returns an empty optional when it refuses a text.
        EXPECT_FALSE(Expression::Parse(QString::fromUtf8(c.text), c.kind, &error)) << c.text;
        EXPECT_EQ(error.position, c.position) << c.text << ": " << error.Text().toStdString();
        EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.says)))
            << c.text << ": " << error.Text().toStdString();
    }
}

// The typographic signs read as the ASCII ones, with the usual precedence, and the functions
// apply per record.
TEST(ExpressionSeries, ArithmeticSignsAndFunctionsPerRecord) {
    Loaded l;
    // The rpm bytes 50, 25 and 10 give 2000, 1000 and 400 rpm. For the first case, 2000 × 2 − 20 ÷
    // 4 = 3995, and the last record has throttle 0.
    const Drive& drive = l.Load(Header() + Engine(100, 90, 20, 50) + Engine(200, 70, 60, 25) +
                                Engine(300, 85, 0, 10));
    struct Case {
        const char* text;
        const char* values;
    };
    const Case cases[] = {
        {"rpm × 2 − throttle ÷ 4", "3995 1985 800"},
        {"rpm * 2 - throttle / 4", "3995 1985 800"},
        {"(coolant_temp - 80) * -1", "-10 10 -5"},
        {"abs(coolant_temp - 80)", "10 10 5"},
        {"min(throttle, 50) + max(coolant_temp, 80)", "110 130 85"},
        {"2e3 + .5", "2000.5 2000.5 2000.5"},
        // Division by zero gives no value, never inf.
        {"rpm / throttle", "100 16.6667 -"},
        {"throttle / throttle", "1 1 -"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Values(ExpressionSeries::Evaluate(drive, Parse(QString::fromUtf8(c.text)))),
                  c.values)
            << c.text;
}

// d(x) is per second from the record before; there is none at a drive's first record, over a
// lost adapter, or into a recording joined to the file, and none where the value lacks.
TEST(ExpressionSeries, RateIsPerSecondAndStopsAtGapsAndJoins) {
    Loaded l;
    // The rpm values are 800, 1200, 1200, then 1600, 1400 and 1400 after the adapter loss, then
    // 2000 and 2400 in the joined recording. Rates: (1200 − 800) / 0.5 s = 800, (1400 − 1600) /
    // 0.5 s = −400, and over 250 ms from 1400 to 1400 the rate is 0.
    const Drive& drive =
        l.Load(Header() + Speed(1000, 20) + Speed(1500, 30) + Speed(2000, 30) +
               "#event 2100 adapter-lost; reason x\n#event 9000 reconnected; port ttyUSB0\n" +
               Speed(9500, 40) + Speed(10000, 35) + Record(10250, Payload(1, 20, {{12, 35}})) +
               Header() + Speed(100, 50) + Speed(600, 60));
    ASSERT_EQ(drive.segments.size(), 2u);
    EXPECT_EQ(Values(ExpressionSeries::Evaluate(drive, Parse(QStringLiteral("d(rpm)")))),
              "- 800 0 - -400 0 - 800");
    // A record whose layout lacks the pulse width has no value, and neither has its rate.
    EXPECT_EQ(Values(ExpressionSeries::Evaluate(
                  drive, Parse(QStringLiteral("injection_pulse + d(injection_pulse)")))),
              "- 0 0 - 0 - - 0");
    // d of d reaches one more record back over a range that starts later.
    const ExpressionSeries part =
        ExpressionSeries::Evaluate(drive, Parse(QStringLiteral("d(d(rpm))")), nullptr, 2, 3);
    EXPECT_EQ(Values(part), "-1600");
}

// A quantity of the other table is held from its latest record, but not across a loss of
// the link nor from an earlier recording.
TEST(ExpressionSeries, OtherTableHeldOnlyWhileTheLinkLasts) {
    Loaded l;
    // Lambda code 128 is 2.5 V, and 2.5 × 2 + 800 = 805. After the controller loss there is no ADC
    // value until 450 ms, where code 64 gives 1.25 V and 802.5. The second recording starts with
    // none.
    const Drive& drive =
        l.Load(Header() + Speed(100, 20) + Adc(150, 128) + Speed(200, 20) + Speed(300, 20) +
               "#event 350 controller-lost; reason x\n" + "#event 380 reconnected; port x\n" +
               Speed(400, 20) + Adc(450, 64) + Speed(500, 20) + Header() + Speed(100, 20));
    const Expression e = Parse(QStringLiteral("adc_lambda * 2 + rpm"));
    // With both tables named the rows follow the engine table; with only the ADC quantity they
    // follow the ADC table.
    EXPECT_EQ(&ExpressionSeries::BaseTable(drive, e), &drive.engine);
    EXPECT_EQ(Values(ExpressionSeries::Evaluate(drive, e)), "- 805 805 - 802.5 -");
    EXPECT_EQ(&ExpressionSeries::BaseTable(drive, Parse(QStringLiteral("adc_lambda"))), &drive.adc);
}

TEST(ComputedQuantities, DefinitionsChainAndFaultsPointIntoTheWholeText) {
    ComputedQuantities set;
    ExpressionError error;
    ASSERT_TRUE(set.Add(QStringLiteral("duty = injection_pulse * rpm / 1200"), &error))
        << error.Text().toStdString();
    ASSERT_TRUE(set.Add(QStringLiteral("duty2=duty*2"), &error)) << error.Text().toStdString();
    struct Case {
        const char* definition;
        int position;
        const char* says;
    };
    // Positions count into the whole definition, name included. "x = rpm ** 2" faults at 10, the
    // second star, and "self = self + 1" at 8, where the name refers to itself before it exists.
    const Case cases[] = {
        {"rpm = throttle * 2", 1, "занято"}, {"d = rpm", 1, "функцией"},
        {"= rpm", 1, "имя = выражение"},     {"x = rpm ** 2", 10, "ждали число"},
        {"x = later + 1", 5, "later"},       {"self = self + 1", 8, "self"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(set.Add(QString::fromUtf8(c.definition), &error)) << c.definition;
        EXPECT_EQ(error.position, c.position) << c.definition << ": " << error.Text().toStdString();
        EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.says)))
            << error.Text().toStdString();
    }
    // Every refused definition leaves the set as it was, with its two items.
    EXPECT_EQ(set.Items().size(), 2u);

    Loaded l;
    // Pulse words 500 and 250 are 4 ms and 2 ms, at 3000 and 2000 rpm. The second record gives 2 ×
    // 2000 / 1200 × 2 = 6.66667.
    const Drive& drive =
        l.Load(Header() + Engine(100, 90, 20, 75, 0, 500) + Engine(200, 90, 20, 50, 0, 250));
    std::optional<Expression> twice =
        set.Parse(QStringLiteral("duty2"), Expression::Kind::Number, &error);
    ASSERT_TRUE(twice);
    // 4 ms at 3000 rpm: 4 × 3000 / 1200 = 10 %.
    EXPECT_EQ(Values(ExpressionSeries::Evaluate(drive, *twice)), "20 6.66667");
    // Redefining one changes those built on it.
    ASSERT_TRUE(set.Add(QStringLiteral("duty = rpm / 1000"), &error));
    twice = set.Parse(QStringLiteral("duty2"), Expression::Kind::Number, &error);
    // After the redefinition: 3000 / 1000 × 2 = 6 and 2000 / 1000 × 2 = 4.
    EXPECT_EQ(Values(ExpressionSeries::Evaluate(drive, *twice)), "6 4");
}

TEST(ComputedQuantities, PresetsReadOverTheControllersQuantities) {
    ComputedQuantities set;
    // Every preset must be accepted by a set built from the presets in their listed order, with
    // its unit and caption.
    for (const ComputedQuantities::Preset& p : ComputedQuantities::Presets()) {
        ExpressionError error;
        EXPECT_TRUE(set.Add(p.definition, &error, p.unit, p.caption))
            << p.definition.toStdString() << ": " << error.Text().toStdString();
    }
    Loaded l;
    // 90 km/h burning 9 l/h is 10 l/100 km; at a standstill there is no such figure.
    const Drive& drive =
        l.Load(Header() + Engine(100, 90, 20, 50, 90, 0, 450) + Engine(200, 90, 20, 50, 0, 0, 450));
    ExpressionError error;
    const std::optional<Expression> fuel =
        set.Parse(QStringLiteral("fuel_100km"), Expression::Kind::Number, &error);
    ASSERT_TRUE(fuel);
    EXPECT_EQ(Values(ExpressionSeries::Evaluate(drive, *fuel)), "10 -");
}

TEST(ComputedQuantities, KeptWithTheUsersWorkbenchSettings) {
    QTemporaryDir dir;
    // Points user settings into a fresh temporary directory, so Load finds nothing saved and the
    // user's own settings are not touched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    // The presets the first time.
    ComputedQuantities first = ComputedQuantities::Load();
    EXPECT_EQ(first.Items().size(), ComputedQuantities::Presets().size());
    ExpressionError error;
    ASSERT_TRUE(first.Remove(QStringLiteral("lambda")));
    // The typographic minus is accepted in a definition, and its unit is saved with it.
    ASSERT_TRUE(first.Add(QStringLiteral("hot = coolant_temp − 90"), &error, QStringLiteral("°C")));
    first.Save();
    const ComputedQuantities again = ComputedQuantities::Load();
    // Loading after Save must give back the same definitions, the added one present and the
    // removed preset gone.
    EXPECT_EQ(again.Definitions(), first.Definitions());
    ASSERT_TRUE(again.Find(QStringLiteral("hot")));
    EXPECT_EQ(again.Find(QStringLiteral("hot"))->unit, QStringLiteral("°C"));
    EXPECT_FALSE(again.Find(QStringLiteral("lambda")));
}

// A range's extremes from the blocks agree with a look at every value, gaps included.
TEST(ExpressionSeries, RangeExtremesFromBlocksMatchEveryValue) {
    QByteArray text = Header();
    // The first three records of every 97 are 20-byte records without a pulse word, so the series
    // has gaps. The others vary coolant and pulse.
    for (int i = 0; i < 1000; ++i)
        text += i % 97 < 3 ? Record(100 * (i + 1), Payload(1, 20, {{12, i % 200}}))
                           : Engine(100 * (i + 1), (i * 37) % 90, (i * 11) % 101, 20 + i % 7, 0,
                                    (i * 53) % 1000);
    Loaded l;
    const Drive& drive = l.Load(text);
    const ExpressionSeries s = ExpressionSeries::Evaluate(
        drive, Parse(QStringLiteral("injection_pulse - coolant_temp")), nullptr, 5, 990);
    for (const auto& [first, end] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 1000}, {5, 990}, {7, 8}, {64, 128}, {63, 129}, {300, 301}, {200, 777}, {0, 3}}) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (std::size_t row = first; row < end; ++row)
            if (s.Has(row)) {
                low = std::min(low, s.At(row));
                high = std::max(high, s.At(row));
            }
        EXPECT_EQ(s.MinMax(first, end), (std::pair<double, double>{low, high}))
            << first << ".." << end;
    }
}
