#include "support/AppFixture.h"
#include "support/ListText.h"

#include "link/TFConnectionLog.h"
#include "pages/NumberText.h"
#include "pages/StatusEcuPortsPage.h"

#include <QLocale>
#include <QTreeWidget>
#include <functional>

namespace {

// An engine data record whose status bytes hold a mixed pattern; the lambda flags at
// offset 22 have bit 0 set and bit 1 clear.
QByteArray EngineRecord(int length) {
    QByteArray r(length, char(0x33));
    r[0] = 0x01;
    if (length > 3)
        r[3] = char(0xA5);
    if (length > 4)
        r[4] = char(0x5A);
    if (length > 22)
        r[22] = char(0xFD);
    return r;
}

QByteArray AdcRecord(int length) {
    const QByteArray full = Hex("03" // identifier
                                "ff" // knock channel
                                "40" // coolant
                                "9a" // air flow
                                "80" // on-board voltage
                                "17" // lambda
                                "e1" // throttle
                                "82" // knock integrator (bit 1) and fan (bit 7)
                                "12" // pump (bit 1) and air-con relay (bit 4); lamp (bit 3) clear
                                "fd" // gain in bits 0-2
                                "04" // air-con request (bit 1) clear, L-line (bit 2)
    );
    return full.left(length);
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

TEST_F(StatusEcuPortsPageTest, CaptionsAndColumnsAreThePagesOwn) {
    Open();
    auto* status = Find<QTreeWidget>("LvStatus");
    auto* ports = Find<QTreeWidget>("LvEcuPorts");
    EXPECT_EQ(status->headerItem()->text(0), "Признаки состояния");
    EXPECT_EQ(status->columnWidth(0), 370);
    EXPECT_EQ(ports->headerItem()->text(0), "Каналы АЦП");
    EXPECT_EQ(ports->columnWidth(0), 250);
    const QStringList s = ColumnTexts(status, 0);
    const QStringList p = ColumnTexts(ports, 0);
    ASSERT_EQ(s.size(), 17);
    ASSERT_EQ(p.size(), 15);
    EXPECT_EQ(s.at(0), "Признак выключения двигателя");
    EXPECT_EQ(s.at(8), "Признак наличия Холостого Хода в прошлом цикле вычислений");
    EXPECT_EQ(s.at(16), "Флаг разрешения нагрева Лямбды");
    EXPECT_EQ(p.at(3), "Код АЦП напряжения бортсети");
    EXPECT_TRUE(p.at(7).isEmpty());
    EXPECT_EQ(p.at(14), "Вход L-линии");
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
    EXPECT_EQ(ExpectedPorts(AdcRecord(8)).at(6), QString()); // the gain needs offset 9
    EXPECT_EQ(LogRows(), 0);
}

TEST_F(StatusEcuPortsPageTest, TickDoesNothingOnADisabledPageOrWithoutAnIdleSession) {
    const struct {
        const char* why;
        std::function<void()> spoil;
        bool polls;
    } cases[] = {
        {"page disabled", [this] { Page().setEnabled(false); }, false},
        {"session closed", [this] { Form().State().DiagSessionActive = false; }, false},
        {"exchange running", [this] { Form().State().QueryBusy = true; }, false},
        // Visibility is the main timer's business: it stops this timer when the page goes. Till
        // then a tick still asks, but what comes back is not put on the page the user left.
        {"page hidden", [this] { Form().ShowWorkPanel("PanelDINFO"); }, true},
    };
    Open();
    for (const auto& c : cases) {
        Form().ShowWorkPanel("PanelDStatusEcuPorts");
        Page().setEnabled(true);
        Form().State().DiagSessionActive = true;
        Form().State().QueryBusy = false;
        Send(EngineRecord(35), AdcRecord(11));
        Page().TimerStatusEcuPortsTimer();

        Send(EngineRecord(31), AdcRecord(4));
        c.spoil();
        const qint64 before = clock.NowUs();
        Page().TimerStatusEcuPortsTimer();
        EXPECT_EQ(clock.NowUs() != before, c.polls) << c.why;
        EXPECT_EQ(Status(), ExpectedStatus(EngineRecord(35))) << c.why;
        EXPECT_EQ(Ports(), ExpectedPorts(AdcRecord(11))) << c.why;
    }
}

} // namespace
