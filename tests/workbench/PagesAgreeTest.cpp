#include "DriveText.h"

#include "support/AppFixture.h"
#include "support/ListText.h"

#include "pages/EngineParamPage.h"
#include "pages/ReportList.h"
#include "pages/StatusEcuPortsPage.h"
#include "recordingmenu/RecordingMenu.h"
#include "workbench/DriveLoader.h"

#include <QTreeWidget>

using namespace DriveText;

// The workbench reads a recording's records through the pages' own tables: whatever a page
// shows for a record, the workbench's readout shows for the same record of a recording (the
// number the same; the unit the quantity's own where the page writes another).
class PagesAgreeTest : public AppFixture {
protected:
    void SetUp() override { Start(); }

    // Every byte different, so a quantity read from the wrong offset shows.
    static QByteArray Varied(int identifier, int length) {
        QByteArray p(length, '\0');
        for (int i = 0; i < length; ++i)
            p[i] = char(37 * i + 11);
        p[0] = char(identifier);
        return p;
    }

    QString Readout(const Drive& drive, const QString& name, qint64 t) {
        const int c = WorkbenchChannels::IndexOf(name);
        const std::optional<double> v = drive.ValueAt(c, t);
        return v ? WorkbenchChannels::All()[std::size_t(c)].ValueText(*v) : QString();
    }
};

TEST_F(PagesAgreeTest, EveryPageRowReadsTheSameFromARecording) {
    for (int length : {35, 31, 33}) {
        const QByteArray engine = Varied(1, length);
        const QByteArray adc = Varied(3, 11);
        DriveLoader loader;
        ASSERT_TRUE(loader.OpenBytes(Header() + Record(100, engine) + Record(200, adc)));
        const Drive& drive = loader.GetDrive();

        EngineParamPage& page = *Form().EngineParam();
        page.ClearRows();
        page.FillRows(engine);
        const QStringList rows = ColumnTexts(page.LvEngineParam(), 1);
        for (const EngineQuantity& q : EngineQuantities::All()) {
            const QString shown = rows[q.row];
            const QString mine = Readout(drive, q.Name(), 100);
            // The page's number, before the unit it appends.
            const QString number = shown.section(QLatin1Char(' '), 0, 0);
            EXPECT_EQ(mine.section(QLatin1Char(' '), 0, 0), number) << q.name << " " << length;
            EXPECT_EQ(mine.isEmpty(), shown.isEmpty()) << q.name << " " << length;
        }

        StatusEcuPortsPage& status = *Form().StatusEcuPorts();
        ReportList::ClearValues(status.LvStatus());
        ReportList::ClearValues(status.LvEcuPorts());
        status.FillStatus(engine);
        status.FillPorts(adc);
        const QStringList bits = ColumnTexts(status.LvStatus(), 1);
        for (const StatusBit& b : StatusBits::All())
            EXPECT_EQ(Readout(drive, b.Name(), 100), bits[b.row]) << b.name << " " << length;
        const QStringList ports = ColumnTexts(status.LvEcuPorts(), 1);
        for (const AdcQuantity& q : AdcQuantities::Channels())
            EXPECT_EQ(Readout(drive, q.Name(), 200), ports[q.row]) << q.name;
        for (const AdcPortBit& p : AdcQuantities::Ports())
            EXPECT_EQ(Readout(drive, p.Name(), 200), ports[p.row]) << p.name;
    }
}

TEST(WorkbenchChannels, NamesAreUniqueShortIdentifiers) {
    QSet<QString> seen;
    for (const WorkbenchChannel& c : WorkbenchChannels::All()) {
        EXPECT_FALSE(seen.contains(c.name)) << c.name.toStdString();
        seen.insert(c.name);
        static const QRegularExpression identifier(QStringLiteral("^[a-z][a-z0-9_]*$"));
        EXPECT_TRUE(identifier.match(c.name).hasMatch()) << c.name.toStdString();
        EXPECT_EQ(WorkbenchChannels::IndexOf(c.name), &c - WorkbenchChannels::All().data());
    }
    // Every quantity the engine page, the status list and the ADC list show.
    EXPECT_EQ(WorkbenchChannels::All().size(), std::size_t(18 + 17 + 7 + 7));
    EXPECT_EQ(WorkbenchChannels::IndexOf(QStringLiteral("nonsense")), -1);
}

// A session recorded by the program itself against the emulated controller opens in the
// workbench, whose readout at the last record shows what the pages showed last.
TEST_F(PagesAgreeTest, ARecordingTheProgramMadeReadsAsItsPagesShowedIt) {
    app.reset();
    StartWithEmulator();
    ASSERT_TRUE(Connect());
    const QString path = dir.filePath(QStringLiteral("session.txt"));
    ASSERT_TRUE(Form().Recording().StartRecording(path));
    Form().dxSideBarItemClick(30);
    for (int i = 0; i < 5; ++i)
        Form().EngineParam()->TimerEngineParamTimer();
    Form().dxSideBarItemClick(20);
    for (int i = 0; i < 3; ++i)
        Form().StatusEcuPorts()->TimerStatusEcuPortsTimer();
    Form().Recording().StopRecording();

    DriveLoader loader;
    ASSERT_TRUE(loader.Open(path)) << loader.ErrorText().toStdString();
    EXPECT_TRUE(loader.Warning().isEmpty()) << loader.Warning().toStdString();
    const Drive& drive = loader.GetDrive();
    ASSERT_GE(drive.engine.Rows(), 8u);
    ASSERT_EQ(drive.adc.Rows(), 3u);
    const qint64 end = drive.EndMs();
    const QStringList ports = ColumnTexts(Form().StatusEcuPorts()->LvEcuPorts(), 1);
    for (const AdcQuantity& q : AdcQuantities::Channels())
        EXPECT_EQ(Readout(drive, q.Name(), end), ports[q.row]) << q.name;
    const QStringList bits = ColumnTexts(Form().StatusEcuPorts()->LvStatus(), 1);
    for (const StatusBit& b : StatusBits::All())
        EXPECT_EQ(Readout(drive, b.Name(), end), bits[b.row]) << b.name;
}
