#include "support/AppFixture.h"
#include "support/ListText.h"

#include "link/TFConnectionLog.h"
#include "pages/EngineParamPage.h"
#include "pages/NumberText.h"

#include <QLocale>
#include <QTreeWidget>
#include <functional>

namespace {

// An engine data record of the given length with a different byte at every offset, and the
// bytes whose texts are known by heart where the record is long enough for them.
QByteArray Record(int length) {
    QByteArray r(length, 0);
    for (int i = 0; i < length; ++i)
        r[i] = char(37 * i + 11);
    if (length > 0)
        r[0] = 0x01;
    auto put = [&r](int offset, quint8 b) {
        if (offset < r.size())
            r[offset] = char(b);
    };
    if (length == 35) {
        put(10, 128);
        put(23, 0x10);
        put(24, 0x27);
    } else {
        put(9, 168);
    }
    put(12, 255);
    put(19, 0);
    return r;
}

// The 22 rows the page must show for a payload, worked out from its bytes; rows whose bytes
// are missing stay empty.
QStringList ExpectedRows(const QByteArray& p) {
    QStringList rows;
    for (int i = 0; i < 22; ++i)
        rows << QString();
    const bool euro = p.size() == 35;
    auto b = [&p](int i) { return int(quint8(p.at(i))); };
    auto byteRow = [&](int row, int offset, auto value, const char* unit) {
        if (offset < p.size())
            rows[row] = NumberText(value(b(offset))) + QString::fromUtf8(unit);
    };
    auto wordRow = [&](int row, int offset, double divisor, const char* unit) {
        if (offset + 1 < p.size())
            rows[row] =
                NumberText((b(offset) + 256 * b(offset + 1)) / divisor) + QString::fromUtf8(unit);
    };
    byteRow(
        0, 9, [](int v) { return v - 40.0; }, " °C");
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
    if (euro)
        byteRow(
            14, 21, [](int v) { return v / 256.0; }, " V");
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
    Open(GetParam() == 35 ? EcuEmulator::Layout::Euro2 : EcuEmulator::Layout::Russia83);
    ecu->SetEngineRecordOverride(record);
    Page().TimerEngineParamTimer();

    EXPECT_EQ(Values(), ExpectedRows(record));
    for (int separator : {3, 9, 16, 21})
        EXPECT_TRUE(Values().at(separator).isEmpty()) << separator;

    // A row left empty for lack of bytes is said once a poll, however many rows it is; the
    // oxygen sensor row of "Россия-83" is empty by design.
    bool rowMissing = false;
    for (int row = 0; row < 22; ++row) {
        const bool emptyByDesign =
            row == 3 || row == 9 || row == 16 || row == 21 || (row == 14 && record.size() != 35);
        rowMissing = rowMissing || (!emptyByDesign && ExpectedRows(record).at(row).isEmpty());
    }
    EXPECT_EQ(rowMissing, GetParam() < 31);
    if (!rowMissing) {
        EXPECT_TRUE(Warnings().isEmpty());
        return;
    }
    ASSERT_EQ(Warnings().size(), 1);
    EXPECT_TRUE(Warnings().at(0).endsWith(EngineParamPage::ShortRecordError(GetParam()) + ": 0"))
        << Warnings().at(0).toStdString();
    EXPECT_TRUE(Warnings().at(0).contains(QString("(%1 байт)").arg(GetParam())));
    Page().TimerEngineParamTimer();
    EXPECT_EQ(Warnings().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Lengths, EngineParamRecordTest,
                         ::testing::Values(35, 31, 34, 36, 22, 20, 10, 1));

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

TEST_F(EngineParamPageTest, CaptionsAndColumnsAreThePagesOwn) {
    Open();
    QTreeWidget* list = List();
    EXPECT_EQ(list->headerItem()->text(0), "Параметры двигателя");
    EXPECT_TRUE(list->headerItem()->text(1).isEmpty());
    EXPECT_EQ(list->columnWidth(0), 250);
    const QStringList captions = ColumnTexts(list, 0);
    ASSERT_EQ(captions.size(), 22);
    EXPECT_EQ(captions.at(0), "Температура ОЖ");
    EXPECT_EQ(captions.at(6), "Желаемые обороты ХХ");
    EXPECT_EQ(captions.at(14), "Напряжение на датчике кислорода");
    EXPECT_EQ(captions.at(20), "Путевой расход топлива");
    for (int separator : {3, 9, 16, 21})
        EXPECT_TRUE(captions.at(separator).isEmpty()) << separator;
}

TEST_F(EngineParamPageTest, RowsAreWrittenInTheFillOrder) {
    Open();
    QList<int> written;
    QObject::connect(List(), &QTreeWidget::itemChanged, List(), [&](QTreeWidgetItem* item, int) {
        written << List()->indexOfTopLevelItem(item);
    });
    Page().ClearRows();
    written.clear();
    Page().FillRows(Record(35));
    EXPECT_EQ(written,
              (QList<int>{0, 1, 2, 4, 5, 8, 7, 10, 11, 12, 13, 6, 14, 15, 17, 18, 19, 20}));
    Page().ClearRows();
    written.clear();
    Page().FillRows(Record(31));
    EXPECT_EQ(written, (QList<int>{0, 1, 2, 4, 5, 8, 7, 10, 11, 12, 13, 6, 15, 17, 18, 19, 20}));
}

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
    EXPECT_TRUE(Warnings().at(0).endsWith(EngineParamPage::kEmptyRecordError + ": 0"))
        << Warnings().at(0).toStdString();
    Page().TimerEngineParamTimer();
    EXPECT_EQ(Warnings().size(), 2);

    ecu->ClearRejections();
    Page().TimerEngineParamTimer();
    EXPECT_EQ(Values(), ExpectedRows(Record(35)));
    EXPECT_EQ(Warnings().size(), 2);
}

TEST_F(EngineParamPageTest, TickDoesNothingUnlessShownWithAnIdleOpenSession) {
    const struct {
        const char* why;
        std::function<void()> spoil;
    } cases[] = {
        {"page hidden", [this] { Form().ShowWorkPanel("PanelWorkInfo"); }},
        {"session closed", [this] { Form().State().DiagSessionActive = false; }},
        {"exchange running", [this] { Form().State().QueryBusy = true; }},
    };
    Open();
    ecu->SetEngineRecordOverride(Record(35));
    for (const auto& c : cases) {
        Form().ShowWorkPanel("PanelDEngineParam");
        Form().State().DiagSessionActive = true;
        Form().State().QueryBusy = false;
        Page().TimerEngineParamTimer();
        ASSERT_EQ(Values(), ExpectedRows(Record(35)));

        ecu->SetEngineRecordOverride(Record(31));
        c.spoil();
        const qint64 before = clock.NowUs();
        Page().TimerEngineParamTimer();
        EXPECT_EQ(clock.NowUs(), before) << c.why; // no exchange
        EXPECT_EQ(Values(), ExpectedRows(Record(35))) << c.why;
        ecu->SetEngineRecordOverride(Record(35));
    }
}

} // namespace
