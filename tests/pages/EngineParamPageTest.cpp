/*
 * Drives the engine data page against an emulated controller and checks the value column of its
 * 22-row list against values worked out independently from the raw record bytes. Record builds a
 * payload with a distinct byte at each offset plus a few fixed bytes. ExpectedRows applies each
 * row's scale, offset and unit, picking the 35-byte layout or the other one by length alone. The
 * fixture reconnects for each Open and clicks side-bar item 30. Tests then call the page's timer
 * slot directly, so each call is one poll of whatever record the emulator currently returns.
 */
#include "support/AppFixture.h"
#include "support/ListText.h"
#include "support/Payloads.h"

#include "link/widgets/TFConnectionLog.h"
#include "pages/EngineParamPage.h"
#include "pages/NumberText.h"

#include <QLocale>
#include <QTreeWidget>

namespace {

// An engine data record of the given length with a different byte at every offset, and the
// bytes whose texts are known by heart where the record is long enough for them.
QByteArray Record(int length) {
    PayloadBytes bytes;
    for (int i = 0; i < length; ++i)
        bytes.push_back({i, 37 * i + 11});
    // These fixed bytes feed the by-heart texts. In the 35-byte layout, offset 10 = 128 gives (128
    // + 128) * 14.7 / 256 = 14.7, and offsets 23, 24 = 0x10, 0x27 give 0x2710 = 10000 / 125 = 80
    // мсек. In other lengths, offset 9 = 168 gives 168 - 40 = 128 °C for row 0 and (168 - 128) /
    // 256 - 0.5 = -0.34375 °C for row 1.
    if (length == 35)
        bytes.insert(bytes.end(), {{10, 128}, {23, 0x10}, {24, 0x27}});
    else
        bytes.push_back({9, 168});
    // Offset 12 = 255 gives 255 * 40 = 10200 об/мин, and offset 19 = 0 gives 0 * 0.05 + 5.2 = 5.2
    // V.
    bytes.insert(bytes.end(), {{12, 255}, {19, 0}});
    return EngineRecordPayload(length, bytes);
}

// The 22 rows the page must show for a payload, worked out from its bytes; rows whose bytes
// are missing stay empty.
QStringList ExpectedRows(const QByteArray& p) {
    // Rows 3, 9, 16 and 21 are never assigned, so they stay empty; these are the separators the
    // parameterised test checks.
    QStringList rows;
    for (int i = 0; i < 22; ++i)
        rows << QString();
    const bool euro = p.size() == 35;
    auto b = [&p](int i) { return int(quint8(p.at(i))); };
    // A row is filled only when its byte lies inside the payload, so short records leave the rows
    // of their missing bytes empty.
    auto byteRow = [&](int row, int offset, auto value, const char* unit) {
        if (offset < p.size())
            rows[row] = NumberText(value(b(offset))) + QString::fromUtf8(unit);
    };
    // Both bytes must be present; the value is little-endian, with the low byte first and the high
    // byte times 256.
    auto wordRow = [&](int row, int offset, double divisor, const char* unit) {
        if (offset + 1 < p.size())
            rows[row] =
                NumberText((b(offset) + 256 * b(offset + 1)) / divisor) + QString::fromUtf8(unit);
    };
    byteRow(
        0, 9, [](int v) { return v - 40.0; }, " °C");
    // Row 1 comes from byte 10 as a unitless ratio in the 35-byte layout, but from byte 9 with °C
    // otherwise.
    if (euro)
        byteRow(
            1, 10, [](int v) { return (v + 128) * 14.7 / 256; }, "");
    else
        byteRow(
            1, 9, [](int v) { return (v - 128) / 256.0 - 0.5; }, " °C");
    byteRow(
        2, 11, [](int v) { return double(v); }, " %");
    byteRow(
        4, 12, [](int v) { return v * 40.0; }, " об/мин");
    byteRow(
        5, 13, [](int v) { return v * 10.0; }, " об/мин");
    byteRow(
        6, 20, [](int v) { return v * 10.0; }, " об/мин");
    byteRow(
        7, 15, [](int v) { return double(v); }, " шагов");
    byteRow(
        8, 14, [](int v) { return double(v); }, " шагов");
    byteRow(
        10, 16, [](int v) { return (v + 128) / 256.0; }, " °C");
    byteRow(
        11, 17, [](int v) { return v / 2.0; }, " град");
    byteRow(
        12, 18, [](int v) { return double(v); }, " км/час");
    byteRow(
        13, 19, [](int v) { return v * 0.05 + 5.2; }, " V");
    // Row 14 exists only in the 35-byte layout; other records always leave it empty.
    if (euro)
        byteRow(
            14, 21, [](int v) { return v / 256.0; }, " V");
    // The block of 16-bit words starts at offset 23 for 35 bytes and at 21 otherwise, each next
    // word two bytes further on (21, 23, 25, 27, 29). Row 16 is skipped.
    const int w = euro ? 23 : 21;
    wordRow(15, w, 125, " мсек");
    wordRow(17, w + 2, 10, " кг/час");
    wordRow(18, w + 4, 6, " мг/такт");
    wordRow(19, w + 6, 50, " л/час");
    wordRow(20, w + 8, 128, " л/100км");
    return rows;
}

class EngineParamPageTest : public AppFixture {
protected:
    void Open(EcuEmulator::Layout layout = EcuEmulator::Layout::Euro2) {
        app.reset();
        StartWithEmulator(EcuEmulator::FastOptions(layout));
        ASSERT_TRUE(Connect());
        Form().dxSideBarItemClick(30);
    }
    EngineParamPage& Page() { return *Form().EngineParam(); }
    QTreeWidget* List() { return Find<QTreeWidget>("LvEngineParam"); }
    QStringList Values() { return ColumnTexts(List(), 1); }
    // Counts warnings over the whole connection log, so tests compare running totals across ticks.
    QStringList Warnings() {
        QStringList out;
        for (const QString& row : ColumnTexts(app->FConnectionLog().LvDiagLog(), 0))
            if (row.startsWith(QLatin1String("[Warning]")))
                out << row;
        return out;
    }
};

class EngineParamRecordTest : public EngineParamPageTest,
                              public ::testing::WithParamInterface<int> {};

TEST_P(EngineParamRecordTest, ShowsTheRecordTheControllerSent) {
    const QByteArray record = Record(GetParam());
    // Only a 35-byte record gets the Euro-II emulator; every other length runs under Russia-83.
    Open(GetParam() == 35 ? EcuEmulator::Layout::Euro2 : EcuEmulator::Layout::Russia83);
    ecu->SetEngineRecordOverride(record);
    Page().TimerEngineParamTimer();

    EXPECT_EQ(Values(), ExpectedRows(record));
    for (int separator : {3, 9, 16, 21})
        EXPECT_TRUE(Values().at(separator).isEmpty()) << separator;
}

// Lengths 34 and 36 sit either side of 35 to show that only 35 is Euro-II, and 22, 20, 10 and 1
// cut rows off one by one.
INSTANTIATE_TEST_SUITE_P(Lengths, EngineParamRecordTest,
                         ::testing::Values(35, 31, 34, 36, 22, 20, 10, 1));

// Each case reuses one connection; row 14 of a 31-byte record is expected empty because only the
// 35-byte layout has that row.
TEST_F(EngineParamPageTest, KnownBytesShowKnownTexts) {
    const struct {
        int length;
        int row;
        const char* text;
    } cases[] = {
        {35, 1, "14.7"},         {35, 4, "10200 об/мин"}, {35, 13, "5.2 V"},
        {35, 15, "80 мсек"},     {31, 0, "128 °C"},       {31, 1, "-0.34375 °C"},
        {31, 4, "10200 об/мин"}, {31, 13, "5.2 V"},       {31, 14, ""},
    };
    Open();
    for (const auto& c : cases) {
        ecu->SetEngineRecordOverride(Record(c.length));
        Page().TimerEngineParamTimer();
        EXPECT_EQ(Values().at(c.row), LocaleDecimal(c.text)) << c.length << " row " << c.row;
    }
}

// Each poll shows the latest record alone: a shorter one after a longer one leaves no row with
// a value the controller no longer sent.
TEST_F(EngineParamPageTest, RowsShowTheLatestRecordOnly) {
    Open();
    // Alternating long and short records shows that a shorter record clears the rows it no longer
    // covers.
    for (int length : {35, 31, 22, 35, 1}) {
        ecu->SetEngineRecordOverride(Record(length));
        Page().TimerEngineParamTimer();
        EXPECT_EQ(Values(), ExpectedRows(Record(length))) << length;
    }
    // By heart: the oxygen sensor row of a "Евро-II" record is gone with the next "Россия-83" one.
    ecu->SetEngineRecordOverride(Record(35));
    Page().TimerEngineParamTimer();
    ASSERT_FALSE(Values().at(14).isEmpty());
    ecu->SetEngineRecordOverride(Record(31));
    Page().TimerEngineParamTimer();
    EXPECT_EQ(Values().at(14), "");
    // Bytes 21 and 22 of the "Россия-83" pattern: 20 + 256 * 57 = 14612, / 125.
    EXPECT_EQ(Values().at(15), LocaleDecimal("116.896 мсек"));
}

// Rejecting request 2101 makes the page get an empty answer. Every row must be cleared, and each
// tick must add exactly one warning, so two ticks give two. After the rejection is cleared, the
// next tick restores the rows and adds no warning.
TEST_F(EngineParamPageTest, EmptyPayloadEmptiesEveryRowWithOneWarningPerTick) {
    Open();
    ecu->SetEngineRecordOverride(Record(35));
    Page().TimerEngineParamTimer();
    ASSERT_FALSE(Values().at(0).isEmpty());

    ecu->RejectRequest(Hex("2101"));
    Page().TimerEngineParamTimer();
    for (const QString& v : Values())
        EXPECT_TRUE(v.isEmpty()) << v.toStdString();
    ASSERT_EQ(Warnings().size(), 1);
    EXPECT_TRUE(Warnings().at(0).endsWith(") Пустой ответ на запрос параметров двигателя: 0"))
        << Warnings().at(0).toStdString();
    Page().TimerEngineParamTimer();
    EXPECT_EQ(Warnings().size(), 2);

    ecu->ClearRejections();
    Page().TimerEngineParamTimer();
    EXPECT_EQ(Values(), ExpectedRows(Record(35)));
    EXPECT_EQ(Warnings().size(), 2);
}

} // namespace
