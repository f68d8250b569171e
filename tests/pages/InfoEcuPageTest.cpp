/*
 * Checks the controller information page. It has an identification list filled from a series of
 * requests, and an equipment list of "Есть"/"нет" texts taken from single bits of bytes 1 and 2 of
 * the engine data record. ExpectedEquipment maps each equipment row to one byte and one bit. Row 8
 * has no source, and rows whose byte lies beyond the record also stay empty. The fixture
 * reconnects to an emulator in the chosen layout, and Show clicks side-bar item 10, which triggers
 * a complete read each time. One test scripts the line itself to check the exact request bytes and
 * their order.
 */
#include "support/AppFixture.h"
#include "support/EmulatorIdent.h"
#include "support/ListText.h"
#include "support/Payloads.h"

#include "link/widgets/TFConnectionLog.h"
#include "pages/InfoEcuPage.h"

#include <QTreeWidget>

namespace {

// An engine data record with the two equipment bytes (offsets 1 and 2) as given.
QByteArray EngineRecord(int length, quint8 first, quint8 second) {
    // Only offsets 1 and 2 are named; every other byte comes from EngineRecordPayload.
    return EngineRecordPayload(length, {{1, first}, {2, second}});
}

// The equipment rows as the user sees them, from the record's bytes.
QStringList ExpectedEquipment(const QByteArray& p) {
    // For example, 0xFF at offset 1 and 0x00 at offset 2 give "Есть" in rows 0 to 5, 9 and 10,
    // "нет" in rows 6, 7 and 11 to 15, and an empty row 8. This is the list pinned later by heart.
    const struct {
        int row, offset, bit;
    } rows[] = {
        {0, 1, 0},  {1, 1, 1},  {2, 1, 2},  {3, 1, 3},  {4, 1, 4},
        {5, 1, 5},  {6, 2, 0},  {7, 2, 4},  {9, 1, 6},  {10, 1, 7},
        {11, 2, 1}, {12, 2, 2}, {13, 2, 3}, {14, 2, 5}, {15, 2, 6},
    };
    QStringList out = EmptyTexts(16);
    for (const auto& r : rows) {
        // Bit 0 is the least significant. For example, offset 1 = 0x96 has bit 0 clear and bit 1
        // set, so row 0 reads "нет" and row 1 reads "Есть".
        if (r.offset < p.size())
            out[r.row] = (quint8(p.at(r.offset)) >> r.bit) & 1 ? "Есть" : "нет";
    }
    return out;
}

class InfoEcuPageTest : public AppFixture {
protected:
    void Open(EcuEmulator::Layout layout = EcuEmulator::Layout::Euro2) {
        app.reset();
        StartWithEmulator(EcuEmulator::FastOptions(layout));
        ASSERT_TRUE(Connect());
    }
    void Show() { Form().dxSideBarItemClick(10); }
    QStringList Ident() { return ColumnTexts(Find<QTreeWidget>("LvIdent"), 1); }
    QStringList Equipment() { return ColumnTexts(Find<QTreeWidget>("LvComplect"), 1); }
};

// In each Euro-II case the second byte is the complement of the first. Across the two Euro-II
// cases, every equipment bit is therefore seen both set and clear. Each case must also show only
// PanelDINFO and leave the log empty.
TEST_F(InfoEcuPageTest, ShowsIdentificationAndEquipmentInEitherLayout) {
    const struct {
        EcuEmulator::Layout layout;
        QByteArray record;
    } cases[] = {
        {EcuEmulator::Layout::Euro2, EngineRecord(35, 0xFF, 0x00)},
        {EcuEmulator::Layout::Euro2, EngineRecord(35, 0x00, 0xFF)},
        {EcuEmulator::Layout::Russia83, EngineRecord(31, 0x96, 0x69)},
        {EcuEmulator::Layout::Russia83, EngineRecord(31, 0x3C, 0xC3)},
    };
    for (const auto& c : cases) {
        Open(c.layout);
        ecu->SetEngineRecordOverride(c.record);
        Show();
        EXPECT_EQ(VisiblePages(), QStringList{"PanelDINFO"});
        EXPECT_EQ(Ident(), kEmulatorIdent);
        EXPECT_EQ(Equipment(), ExpectedEquipment(c.record));
        EXPECT_TRUE(LogRows().isEmpty());
    }
    // Offset 1 = 0xFF and offset 2 = 0x00 by heart.
    Open();
    ecu->SetEngineRecordOverride(EngineRecord(35, 0xFF, 0x00));
    Show();
    EXPECT_EQ(Equipment(),
              (QStringList{"Есть", "Есть", "Есть", "Есть", "Есть", "Есть", "нет", "нет", "", "Есть",
                           "Есть", "нет", "нет", "нет", "нет", "нет"}));
}

// A scripted line shows the exact requests, their order, and texts taken byte for byte.
TEST_F(InfoEcuPageTest, AsksThirteenQuestionsInOrderAndShowsTheAnswersRaw) {
    // Uses a scripted line instead of the emulator. For each of the 13 requests, the expected
    // frame is appended to what must be written, and a reply is queued that echoes the request
    // with 0x40 set in its first byte (0x1A becomes 0x5A) followed by an answer text.
    Start();
    LinkUp();
    const QList<QByteArray> requests = {
        Hex("1A90"), Hex("1A91"), Hex("1A92"), Hex("1A94"), Hex("1A97"), Hex("1A98"), Hex("1A99"),
        Hex("1A9A"), Hex("21A0"), Hex("21A1"), Hex("21A2"), Hex("21A3"), Hex("2101")};
    // Twelve texts for thirteen requests. They include embedded 0x00 and 0x01 bytes, an empty
    // answer and two high bytes, to show that answers are taken byte for byte; the 13th request,
    // 2101, gets an engine record instead.
    const QList<QByteArray> texts = {QByteArray("X\0Y\x01", 4),
                                     QByteArray(),
                                     Hex("C0C1"),
                                     "d",
                                     "e",
                                     "f",
                                     "g",
                                     "h",
                                     "i",
                                     "j",
                                     "k",
                                     "l"};
    QByteArray expectedWritten;
    for (int i = 0; i < requests.size(); ++i) {
        const QByteArray& q = requests.at(i);
        expectedWritten += KwpFrame(q, 0x10, 0xF1);
        QByteArray answer = QByteArray(1, char(quint8(q.at(0)) | 0x40)) + q.mid(1);
        // The record is appended without its first byte, after the echoed request.
        answer += i < texts.size() ? texts.at(i) : EngineRecord(31, 0x01, 0x10).mid(1);
        line->replies.push_back(KwpFrame(answer));
    }
    Show();
    EXPECT_EQ(line->written, expectedWritten);
    const QString raw = QString("X") + QChar(0) + "Y" + QChar(1);
    // Fifteen rows for twelve texts: texts 0 to 7 fill rows 0 to 7, row 8 stays empty, the 21A0 to
    // 21A3 answers fill rows 9 to 12, and rows 13 and 14 stay empty.
    EXPECT_EQ(Ident(), (QStringList{raw, "", "АБ", "d", "e", "f", "g", "h", "", "i", "j", "k", "l",
                                    "", ""}));
    EXPECT_EQ(Equipment(), ExpectedEquipment(EngineRecord(31, 0x01, 0x10)));
}

// 1A97 is the fifth identification request, so only row 4 shows the error text, while equipment
// and the other rows read normally.
TEST_F(InfoEcuPageTest, RejectedQuestionShowsAnErrorInItsRowOnly) {
    Open();
    ecu->RejectRequest(Hex("1A97"));
    Show();
    QStringList expected = kEmulatorIdent;
    expected[4] = "--- ошибка ---";
    EXPECT_EQ(Ident(), expected);
    EXPECT_EQ(Equipment(), ExpectedEquipment(ecu->EngineRecord(0)));
    EXPECT_TRUE(LogRows().isEmpty()); // a negative answer is reported nowhere
}

// An empty 2101 answer leaves all 16 equipment rows empty and logs exactly one warning, while
// identification still completes.
TEST_F(InfoEcuPageTest, EmptyEngineRecordLeavesEquipmentEmptyWithAWarning) {
    Open();
    ecu->RejectRequest(Hex("2101"));
    Show();
    EXPECT_EQ(Ident(), kEmulatorIdent);
    EXPECT_EQ(Equipment(), EmptyTexts(16));
    ASSERT_EQ(LogRows().size(), 1);
    EXPECT_TRUE(LogRows().at(0).startsWith("[Warning]"));
    EXPECT_TRUE(LogRows().at(0).endsWith(") Пустой ответ на запрос комплектации ECU: 0"))
        << LogRows().at(0).toStdString();
}

TEST_F(InfoEcuPageTest, ShortEngineRecordFillsTheRowsOfItsOneEquipmentByte) {
    Open();
    // A two-byte record holds offset 1 but not offset 2. Rows fed by offset 2 stay empty, and 0xA5
    // has bit 0 set, so row 0 reads "Есть".
    const QByteArray record = EngineRecord(2, 0xA5, 0);
    ecu->SetEngineRecordOverride(record);
    Show();
    EXPECT_EQ(Equipment(), ExpectedEquipment(record));
    EXPECT_TRUE(Equipment().at(6).isEmpty()); // offset 2 is missing
    EXPECT_EQ(Equipment().at(0), "Есть");
    EXPECT_TRUE(LogRows().isEmpty());
}

// That nothing is sent then is the poll guard's table.
TEST_F(InfoEcuPageTest, ClosedSessionShowsCaptionsOnly) {
    // Closing the session and showing the page again clears both lists to empty texts while the
    // panel stays visible.
    Open();
    Show();
    ASSERT_EQ(Ident(), kEmulatorIdent);
    Link().State().DiagSessionActive = false;
    Show();
    EXPECT_EQ(VisiblePages(), QStringList{"PanelDINFO"});
    EXPECT_EQ(Ident(), EmptyTexts(15));
    EXPECT_EQ(Equipment(), EmptyTexts(16));
}

} // namespace
