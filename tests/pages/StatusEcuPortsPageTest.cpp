#include "support/AppFixture.h"
#include "support/ListText.h"
#include "support/Payloads.h"

#include "link/widgets/TFConnectionLog.h"
#include "pages/NumberText.h"
#include "pages/StatusEcuPortsPage.h"

#include <QLocale>
#include <QTreeWidget>

namespace {

// An engine data record whose status bytes hold a mixed pattern; the lambda flags at
// offset 22 have bit 0 set and bit 1 clear.
QByteArray EngineRecord(int length) {
    return EngineRecordPayload(length, {{3, 0xA5}, {4, 0x5A}, {22, 0xFD}}, char(0x33));
}

QByteArray AdcRecord(int length) {
    return AdcRecordPayload(length,
                            {
                                {1, 0xff},  // knock channel
                                {2, 0x40},  // coolant
                                {3, 0x9a},  // air flow
                                {4, 0x80},  // on-board voltage
                                {5, 0x17},  // lambda
                                {6, 0xe1},  // throttle
                                {7, 0x82},  // knock integrator (bit 1) and fan (bit 7)
                                {8, 0x12},  // pump (bit 1), air-con relay (bit 4); lamp clear
                                {9, 0xfd},  // gain in bits 0-2
                                {10, 0x04}, // air-con request (bit 1) clear, L-line (bit 2)
                            });
}

struct BitRow {
    int row, offset, bit;
};

// The status rows as the user sees them, from the record's bytes.
QStringList ExpectedStatus(const QByteArray& p) {
    static const BitRow rows[] = {
        {0, 3, 0},  {1, 3, 1},  {2, 3, 2},  {3, 3, 3},   {4, 3, 4},   {5, 3, 5},
        {6, 3, 6},  {7, 3, 7},  {8, 4, 1},  {9, 4, 2},   {10, 4, 3},  {11, 4, 4},
        {12, 4, 5}, {13, 4, 6}, {14, 4, 7}, {15, 22, 0}, {16, 22, 1},
    };
    QStringList out = EmptyTexts(17);
    for (const BitRow& r : rows) {
        if (r.offset >= p.size() || (r.offset == 22 && p.size() != 35))
            continue;
        out[r.row] = (quint8(p.at(r.offset)) >> r.bit) & 1 ? "Есть" : "нет";
    }
    return out;
}

QStringList ExpectedPorts(const QByteArray& p) {
    QStringList out = EmptyTexts(15);
    auto b = [&p](int i) { return int(quint8(p.at(i))); };
    for (int row = 0; row < 6; ++row) {
        const int offset = row + 1;
        if (offset >= p.size())
            continue;
        const double volts = row == 3 ? b(offset) * 5 / 256.0 * 0.287 : b(offset) * 5 / 256.0;
        out[row] = NumberText(volts) + " V";
    }
    if (p.size() > 9)
        out[6] = QString::number(b(9) & 7);
    static const BitRow bits[] = {{8, 7, 1},  {9, 7, 7},   {10, 8, 1}, {11, 8, 3},
                                  {12, 8, 4}, {13, 10, 1}, {14, 10, 2}};
    for (const BitRow& r : bits) {
        if (r.offset < p.size())
            out[r.row] = (b(r.offset) >> r.bit) & 1 ? "Да" : "Нет";
    }
    return out;
}

class StatusEcuPortsPageTest : public AppFixture {
protected:
    void Open(EcuEmulator::Layout layout = EcuEmulator::Layout::Euro2) {
        app.reset();
        StartWithEmulator(EcuEmulator::FastOptions(layout));
        ASSERT_TRUE(Connect());
        Form().dxSideBarItemClick(20);
    }
    StatusEcuPortsPage& Page() { return *Form().StatusEcuPorts(); }
    QStringList Status() { return ColumnTexts(Find<QTreeWidget>("LvStatus"), 1); }
    QStringList Ports() { return ColumnTexts(Find<QTreeWidget>("LvEcuPorts"), 1); }
    int LogRows() { return app->FConnectionLog().LvDiagLog()->topLevelItemCount(); }
    void Send(const QByteArray& engine, const QByteArray& adc) {
        ecu->SetEngineRecordOverride(engine);
        ecu->SetAdcRecordOverride(adc);
    }
};

TEST_F(StatusEcuPortsPageTest, ShowsBothRecordsInEitherLayout) {
    const struct {
        EcuEmulator::Layout layout;
        int length;
        bool lambdaRows;
    } cases[] = {{EcuEmulator::Layout::Euro2, 35, true},
                 {EcuEmulator::Layout::Russia83, 31, false},
                 {EcuEmulator::Layout::Russia83, 36, false}};
    for (const auto& c : cases) {
        Open(c.layout);
        Send(EngineRecord(c.length), AdcRecord(11));
        Page().TimerStatusEcuPortsTimer();
        EXPECT_EQ(Status(), ExpectedStatus(EngineRecord(c.length))) << c.length;
        EXPECT_EQ(!Status().at(15).isEmpty(), c.lambdaRows) << c.length;
        EXPECT_EQ(!Status().at(16).isEmpty(), c.lambdaRows) << c.length;
        EXPECT_EQ(Ports(), ExpectedPorts(AdcRecord(11))) << c.length;
        EXPECT_EQ(LogRows(), 0);
    }
}

TEST_F(StatusEcuPortsPageTest, KnownBytesShowKnownTexts) {
    Open();
    Send(EngineRecord(35), AdcRecord(11));
    Page().TimerStatusEcuPortsTimer();
    // 0xA5 at offset 3, 0x5A at offset 4 (bit 0 not shown), 0xFD at offset 22.
    EXPECT_EQ(Status(),
              (QStringList{"Есть", "нет", "Есть", "нет", "нет", "Есть", "нет", "Есть", // 0xA5
                           "Есть", "нет", "Есть", "Есть", "нет", "Есть", "нет",        // 0x5A
                           "Есть", "нет"}));                                           // 0xFD
    EXPECT_EQ(Ports().at(0), LocaleDecimal("4.98046875 V"));
    EXPECT_EQ(Ports().at(3), LocaleDecimal("0.7175 V"));
    EXPECT_EQ(Ports().at(6), "5");
    EXPECT_TRUE(Ports().at(7).isEmpty());
    EXPECT_EQ(Ports().mid(8), (QStringList{"Да", "Да", "Да", "Нет", "Да", "Нет", "Да"}));
}

TEST_F(StatusEcuPortsPageTest, EachRecordFailsOnItsOwn) {
    Open();
    Send(EngineRecord(35), AdcRecord(11));
    Page().TimerStatusEcuPortsTimer();

    ecu->RejectRequest(Hex("2101"));
    Page().TimerStatusEcuPortsTimer();
    EXPECT_EQ(Status(), EmptyTexts(17));
    EXPECT_EQ(Ports(), ExpectedPorts(AdcRecord(11)));

    ecu->ClearRejections();
    ecu->RejectRequest(Hex("2103"));
    Page().TimerStatusEcuPortsTimer();
    EXPECT_EQ(Status(), ExpectedStatus(EngineRecord(35)));
    EXPECT_EQ(Ports(), EmptyTexts(15));
    // Empty answers are not this page's to report.
    EXPECT_EQ(LogRows(), 0);
}

TEST_F(StatusEcuPortsPageTest, ShortRecordsFillOnlyTheRowsTheyHoldBytesFor) {
    Open();
    for (int engine : {1, 4, 5, 22}) {
        for (int adc : {1, 4, 8, 9, 10}) {
            Send(EngineRecord(engine), AdcRecord(adc));
            Page().TimerStatusEcuPortsTimer();
            EXPECT_EQ(Status(), ExpectedStatus(EngineRecord(engine))) << engine;
            EXPECT_EQ(Ports(), ExpectedPorts(AdcRecord(adc))) << adc;
        }
    }
    EXPECT_EQ(LogRows(), 0);
    // By heart: the gain needs offset 9, the ten bytes that hold it.
    Send(EngineRecord(35), AdcRecord(9));
    Page().TimerStatusEcuPortsTimer();
    EXPECT_EQ(Ports().at(6), "");
    Send(EngineRecord(35), AdcRecord(10));
    Page().TimerStatusEcuPortsTimer();
    EXPECT_EQ(Ports().at(6), "5");
}

} // namespace
