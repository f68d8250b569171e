/*
 * Checks the check-engine page against an emulated controller or a scripted line. Stored trouble
 * codes are listed under one header, and the current errors decoded from bytes 5 to 8 of the
 * engine record are listed under a second. The tests cover how the list is ordered and which icons
 * it carries. They also cover how rejected reads, short records and overstated code counts cut it
 * short. Clear and reset must not touch the controller unless the session is open and no exchange
 * is running. Each Show() clicks the sidebar, and the page reads the controller again.
 */
#include "support/AppFixture.h"
#include "support/ListText.h"
#include "support/Payloads.h"
#include "support/TapLine.h"

#include "link/widgets/TFConnectionLog.h"
#include "pages/CheckEnginePage.h"
#include "pages/DtcDescriptionTable.h"

#include <QAction>
#include <QToolBar>
#include <QTreeWidget>

namespace {

const QString kStoredHeader = "Diagnostic Trouble Codes By Status:";
const QString kCurrentHeader = "Current Check Engine Codes:";
const QString kNoCodes = "  no codes";

// The current-error texts, one per (offset, bit), in the order the page lists them.
const struct {
    // The offset is the byte within the engine record and the bit is counted from the least
    // significant bit. Bits that are not in this table give no text.
    int offset, bit;
    const char* text;
} kErrorBits[] = {
    {5, 0, " - Ошибка датчика синхронизации КВ"},
    {5, 1, " - Ошибка синхронизации времени"},
    {5, 2, " - Ошибка EEPROM"},
    {5, 3, " - Ошибка нагревателя датчика кислорода"},
    {5, 4, " - Ошибка датчика фазы"},
    {5, 5, " - Ошибка сброса процессора"},
    {5, 6, " - Ошибка ОЗУ"},
    {5, 7, " - Ошибка ПЗУ"},
    {6, 0, " - Низкое бортовое напряжение"},
    {6, 3, " - Низкий уровень сигнала с датчика t ОЖ"},
    {6, 4, " - Низкий уровень сигнала с кислородного датчика"},
    {6, 5, " - Низкий уровень сигнала с датчика положения дросселя"},
    {6, 6, " - Низкий уровень сигнала с датчика расхода воздуха"},
    {6, 7, " - Низкий уровень шума двигателя"},
    {7, 0, " - Высокое бортовое напряжение"},
    {7, 3, " - Высокий уровень сигнала с датчика t ОЖ"},
    {7, 4, " - Высокий уровень сигнала с кислородного датчика"},
    {7, 5, " - Высокий уровень сигнала с датчика положения дросселя"},
    {7, 6, " - Высокий уровень сигнала с датчика расхода воздуха"},
    {7, 7, " - Высокий уровень шума двигателя"},
    {8, 0, " - Обрыв датчика детонации"},
    {8, 1, " - Нет связи с иммобилизатором"},
    {8, 3, " - Нет активности датчика кислорода"},
    {8, 4, " - Нет отклика датчика кислорода при обогащении"},
    {8, 5, " - Нет отклика датчика кислорода при обеднении"},
    {8, 6, " - Ошибка датчика скорости автомобиля"},
    {8, 7, " - Ошибка регулятора холостого хода"},
};

// The stored description of a code such as "P0300", trailing space included.
QString Description(const QString& code) {
    // Table entries start with the five-character code and a space, so mid(6) keeps only the
    // description.
    for (const QString& entry : DtcDescriptionTable())
        if (entry.startsWith(code + " "))
            return entry.mid(6);
    ADD_FAILURE() << "no entry " << code.toStdString();
    return {};
}

// An engine data record with the four current-error bytes (offsets 5 to 8) as given.
QByteArray EngineRecord(int length, quint8 e5, quint8 e6, quint8 e7, quint8 e8) {
    // The error bytes are set on top of the record that EngineRecordPayload builds for the given
    // length.
    return EngineRecordPayload(length, {{5, e5}, {6, e6}, {7, e7}, {8, e8}}, char(0x20));
}

// The current-error rows for a record, worked out from its bytes.
QStringList ExpectedErrors(const QByteArray& p) {
    QStringList out;
    // For example, e5 = 0x01 and e8 = 0x80 set bit 0 of offset 5 and bit 7 of offset 8. That gives
    // the first and last texts of the table. The record must reach offset 8.
    for (const auto& e : kErrorBits)
        if ((quint8(p.at(e.offset)) >> e.bit) & 1)
            out << QString::fromUtf8(e.text);
    // The page prints kNoCodes when no listed bit is set.
    return out.isEmpty() ? QStringList{kNoCodes} : out;
}

class CheckEnginePageTest : public AppFixture {
protected:
    // Starts the program again on a new emulator with the given layout. It routes the serial port
    // through a tap that records every byte written, then connects.
    void Open(EcuEmulator::Layout layout = EcuEmulator::Layout::Euro2) {
        app.reset();
        StartWithEmulator(EcuEmulator::FastOptions(layout));
        tap = std::make_shared<Tap>();
        Link().Port().SetBackendFactory(Tapped(EmulatorFactory(), tap));
        ASSERT_TRUE(Connect());
    }
    CheckEnginePage& Page() { return *Form().CheckEngine(); }
    QTreeWidget* List() { return Find<QTreeWidget>("LvCheckEngine"); }
    QStringList Rows() { return ColumnTexts(List()); }
    // Sidebar item 40 shows the page, and each click reads the codes and the record again.
    void Show() { Form().dxSideBarItemClick(40); }

    std::shared_ptr<Tap> tap; // what went to the controller
};

TEST_F(CheckEnginePageTest, ListsStoredCodesWithDescriptionsThenCurrentErrors) {
    const struct {
        EcuEmulator::Layout layout;
        QByteArray record;
    } cases[] = {
        {EcuEmulator::Layout::Euro2, EngineRecord(35, 0x01, 0x00, 0x00, 0x80)},
        {EcuEmulator::Layout::Euro2, EngineRecord(35, 0x00, 0x00, 0x00, 0x00)},
        {EcuEmulator::Layout::Russia83, EngineRecord(31, 0x24, 0x41, 0x18, 0x02)},
        {EcuEmulator::Layout::Russia83, EngineRecord(31, 0x00, 0x06, 0x06, 0x04)},
    };
    // Stored codes are shown in decimal, so 0x0300 is 768 and 0x1461 is 5217. A description is
    // added only when the table has the code. A blank row, the current header and the error rows
    // follow. The Russia83 cases use a 31-byte record.
    for (const auto& c : cases) {
        Open(c.layout);
        // 0x0300 has an entry; 0x01A0 (a nibble above 9) and 0x0104 have none.
        ecu->SetStoredCodes({0x0300, 0x01A0, 0x0104, 0x1461});
        ecu->SetEngineRecordOverride(c.record);
        Show();
        EXPECT_EQ(VisiblePages(), QStringList{"PanelDCheckEngine"});
        const QStringList expected =
            QStringList{kStoredHeader, " - 768 " + Description("P0300"),  " - 416",
                        " - 260",      " - 5217 " + Description("P1461"), "",
                        kCurrentHeader} +
            ExpectedErrors(c.record);
        EXPECT_EQ(Rows(), expected);
        EXPECT_TRUE(LogRows().isEmpty());
    }
}

TEST_F(CheckEnginePageTest, CurrentErrorsFollowTheBitTable) {
    const struct {
        quint8 e5, e6, e7, e8;
        QStringList rows;
    } cases[] = {
        {0x01,
         0x00,
         0x00,
         0x80,
         {" - Ошибка датчика синхронизации КВ", " - Ошибка регулятора холостого хода"}},
        // The unused bits say nothing.
        {0x00, 0x06, 0x06, 0x04, {kNoCodes}},
        {0x00, 0x00, 0x00, 0x00, {kNoCodes}},
        {0x80, 0x01, 0x00, 0x00, {" - Ошибка ПЗУ", " - Низкое бортовое напряжение"}},
        {0x00,
         0x00,
         0x81,
         0x02,
         {" - Высокое бортовое напряжение", " - Высокий уровень шума двигателя",
          " - Нет связи с иммобилизатором"}},
    };
    Open();
    ecu->SetStoredCodes({});
    for (const auto& c : cases) {
        ecu->SetEngineRecordOverride(EngineRecord(35, c.e5, c.e6, c.e7, c.e8));
        Show();
        // With no stored codes the rows are the header, kNoCodes, a blank and the current header,
        // so the error rows start at index 4.
        EXPECT_EQ(Rows().mid(4), c.rows);
    }
    // Every used bit set: all 27 texts in table order.
    ecu->SetEngineRecordOverride(EngineRecord(35, 0xFF, 0xFF, 0xFF, 0xFF));
    Show();
    QStringList all;
    for (const auto& e : kErrorBits)
        all << QString::fromUtf8(e.text);
    EXPECT_EQ(Rows().mid(4), all);
    // And each bit alone gives its own text.
    for (const auto& e : kErrorBits) {
        quint8 bytes[4] = {0, 0, 0, 0};
        // Offsets 5..8 map to bytes[0..3]. Setting one bit there must give exactly that bit's
        // text.
        bytes[e.offset - 5] = quint8(1u << e.bit);
        ecu->SetEngineRecordOverride(EngineRecord(31, bytes[0], bytes[1], bytes[2], bytes[3]));
        Show();
        EXPECT_EQ(Rows().mid(4), QStringList{QString::fromUtf8(e.text)}) << e.offset << e.bit;
    }
}

TEST_F(CheckEnginePageTest, NoStoredCodesGivesTheExactShortPage) {
    Open();
    ecu->SetStoredCodes({});
    ecu->SetEngineRecordOverride(EngineRecord(35, 0, 0, 0, 0));
    Show();
    EXPECT_EQ(Rows(), (QStringList{kStoredHeader, kNoCodes, "", kCurrentHeader, kNoCodes}));
}

TEST_F(CheckEnginePageTest, OnlyTheTwoHeadersCarryImages) {
    Open();
    Show();
    QTreeWidget* list = List();
    ASSERT_EQ(list->topLevelItem(0)->text(0), kStoredHeader);
    const QIcon stored = list->topLevelItem(0)->icon(0);
    ASSERT_FALSE(stored.isNull());
    // The icons are matched by cacheKey against the page's image list: entry 0 for the stored
    // header and entry 1 for the current header.
    EXPECT_EQ(stored.cacheKey(), Page().ImageListPanels().at(0).cacheKey());
    int current = -1;
    for (int i = 1; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == kCurrentHeader)
            current = i;
        else
            EXPECT_TRUE(list->topLevelItem(i)->icon(0).isNull()) << i;
    }
    ASSERT_GT(current, 0);
    EXPECT_EQ(list->topLevelItem(current)->icon(0).cacheKey(),
              Page().ImageListPanels().at(1).cacheKey());
    EXPECT_NE(stored.cacheKey(), list->topLevelItem(current)->icon(0).cacheKey());
}

TEST_F(CheckEnginePageTest, FailedReadsEndTheListEarly) {
    Open();
    // When the first read is rejected, the list stops after the stored header and nothing is
    // logged.
    ecu->RejectRequest(Hex("180000"));
    Show();
    EXPECT_EQ(Rows(), QStringList{kStoredHeader});
    EXPECT_TRUE(LogRows().isEmpty());

    ecu->ClearRejections();
    ecu->SetStoredCodes({0x0100});
    // Here the stored codes arrive but the later read is rejected. The list ends at the current
    // header, and exactly one warning is logged.
    ecu->RejectRequest(Hex("2101"));
    Show();
    EXPECT_EQ(Rows(),
              (QStringList{kStoredHeader, " - 256 " + Description("P0100"), "", kCurrentHeader}));
    ASSERT_EQ(LogRows().size(), 1);
    EXPECT_TRUE(LogRows().at(0).startsWith("[Warning]"));
    EXPECT_TRUE(LogRows().at(0).endsWith("CheckEngine: Ошибка чтения параметров"));
}

TEST_F(CheckEnginePageTest, ShortEngineRecordNeverClaimsThereAreNoErrors) {
    Open();
    ecu->SetStoredCodes({});
    // The error bytes stop at offset 6: its set bit is listed, and nothing claims more.
    ecu->SetEngineRecordOverride(EngineRecord(7, 0x00, 0x01, 0, 0));
    Show();
    // The rows are the header, kNoCodes and a blank, so the current header is at index 3.
    EXPECT_EQ(Rows().mid(3), (QStringList{kCurrentHeader, " - Низкое бортовое напряжение"}));
    ecu->SetEngineRecordOverride(EngineRecord(8, 0, 0, 0, 0));
    Show();
    EXPECT_EQ(Rows().mid(3), QStringList{kCurrentHeader});
}

// A count byte that promises more codes than follow: the complete groups only.
TEST_F(CheckEnginePageTest, OverstatedCountListsTheCompleteGroupsOnly) {
    const struct {
        const char* payload;
        QStringList codes;
    } cases[] = {
        {"05"
         "0100e0"
         "0300e0"
         "01",
         {" - 256 " + Description("P0100"), " - 768 " + Description("P0300")}},
        {"03"
         "0100e0"
         "03",
         {" - 256 " + Description("P0100")}},
        {"02", {}},
    };
    Start();
    LinkUp();
    for (const auto& c : cases) {
        // Each Show takes two scripted replies in order: the stored-code answer (0x58), then the
        // engine record (0x61).
        line->replies.push_back(KwpFrame(Hex("58") + Hex(c.payload)));
        line->replies.push_back(KwpFrame(Hex("61") + EngineRecord(35, 0, 0, 0, 0)));
        Show();
        EXPECT_EQ(Rows(), (QStringList{kStoredHeader} + c.codes +
                           QStringList{"", kCurrentHeader, kNoCodes}))
            << c.payload;
    }
}

TEST_F(CheckEnginePageTest, ClearingEmptiesTheStoredCodesAndReadsThePageAgain) {
    Open();
    ecu->SetEngineRecordOverride(EngineRecord(35, 0, 0, 0, 0));
    Show();
    ASSERT_GT(Rows().indexOf(""), 1);
    Find<QAction>("aClearErrors")->trigger();
    EXPECT_TRUE(ecu->StoredCodes().isEmpty());
    // After clearing, the page reads everything again, and the controller now reports no stored
    // codes.
    EXPECT_EQ(Rows(), (QStringList{kStoredHeader, kNoCodes, "", kCurrentHeader, kNoCodes}));
}

TEST_F(CheckEnginePageTest, ClearingAndResetDoNothingWithoutAnIdleSession) {
    const struct {
        const char* why;
        bool session, busy;
    } cases[] = {{"session closed", false, false}, {"exchange running", true, true}};
    for (const char* action : {"aClearErrors", "aEcuReset"}) {
        for (const auto& c : cases) {
            Open();
            Show();
            const QStringList before = Rows();
            const QList<quint16> codes = ecu->StoredCodes();
            // Only the program's session flags are changed; the emulator's own session stays open.
            // Neither action may write a byte or alter the list or the stored codes.
            Link().State().DiagSessionActive = c.session;
            Link().State().QueryBusy = c.busy;
            tap->written.clear();
            Find<QAction>(action)->trigger();
            EXPECT_EQ(tap->written.toHex(' '), QByteArray()) << action << ": " << c.why;
            EXPECT_EQ(Rows(), before) << action << ": " << c.why;
            EXPECT_EQ(ecu->StoredCodes(), codes) << action << ": " << c.why;
            EXPECT_TRUE(ecu->SessionOpen()) << action << ": " << c.why;
        }
    }
}

TEST_F(CheckEnginePageTest, ResetRestartsTheControllerAndOpensANewSession) {
    Open();
    Show();
    const QStringList before = Rows();
    const qint64 t0 = clock.NowUs();
    Find<QAction>("aEcuReset")->trigger();
    // The clock must move forward by at least 6 s (6000 × 1000 µs) while the reset runs.
    EXPECT_GE(clock.NowUs() - t0, 6000 * 1000);
    // The controller lost its session on reset; only a new one opens it again.
    EXPECT_TRUE(ecu->CommunicationStarted());
    EXPECT_TRUE(ecu->SessionOpen());
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(LogRows().isEmpty());
}

TEST_F(CheckEnginePageTest, ClosedSessionLeavesTheListEmpty) {
    Open();
    Show();
    ASSERT_FALSE(Rows().isEmpty());
    Link().State().DiagSessionActive = false;
    tap->written.clear();
    // With the session closed, Show empties the list and sends nothing.
    Show();
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(tap->written.toHex(' '), QByteArray()); // nothing sent
}

TEST_F(CheckEnginePageTest, ToolbarAndColumnLayout) {
    // Start alone brings up the page without a link, and both buttons are still enabled.
    Start();
    auto* toolbar = Page().findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    QStringList buttons;
    for (QAction* a : toolbar->actions()) {
        buttons << a->text();
        EXPECT_TRUE(a->isEnabled());
    }
    EXPECT_EQ(buttons, (QStringList{"Очистить", "Перезапуск ECU"}));
    // Its caption is in the table of every list's layout.
    QTreeWidget* list = List();

    Form().ShowWorkPanel("PanelDCheckEngine");
    // Column 0 must fill the viewport at both widths, so it is always wider than the list minus 40
    // pixels.
    for (int width : {300, 640}) {
        list->resize(width, 200);
        EXPECT_EQ(list->columnWidth(0), list->viewport()->width()) << width;
        EXPECT_GT(list->columnWidth(0), width - 40) << width;
    }
}

} // namespace
