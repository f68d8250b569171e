#include "support/AppFixture.h"
#include "support/ListText.h"
#include "support/UseSettings.h"

#include "app/PortLines.h"
#include "app/StartOptions.h"
#include "link/protocol/ConnectionSettings.h"
#include "link/widgets/HistoryView.h"
#include "link/widgets/LinkTestPage.h"
#include "link/widgets/TCParams.h"
#include "logs/LogAirPage.h"
#include "logs/LogDKPage.h"
#include "logs/LogDetPage.h"
#include "pages/CheckEnginePage.h"
#include "pages/EngineParamPage.h"
#include "pages/InfoEcuPage.h"
#include "pages/StatusEcuPortsPage.h"
#include "recovery/LinkSupervisor.h"
#include "sim/Elm327Emulator.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Every text a page shows in its lists and tables, in order.
QStringList PageTexts(QWidget* page) {
    QStringList out;
    for (const QTreeWidget* list : page->findChildren<QTreeWidget*>()) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            for (int c = 0; c < list->columnCount(); ++c)
                out << list->topLevelItem(i)->text(c);
    }
    for (const QTableWidget* table : page->findChildren<QTableWidget*>()) {
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                out << (table->item(r, c) ? table->item(r, c)->text() : QString());
    }
    return out;
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ElmAppTest : public AppFixture {
protected:
    // The program over the emulated controller, straight or behind the emulated dongle. The
    // controller's records come one after another from the same drive, whenever each is asked
    // for, so both ways see the same data.
    void StartThrough(bool elm327) {
        app.reset();
        ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
        auto drive = std::make_shared<EcuEmulator>(EcuEmulator::Options());
        auto engine = std::make_shared<int>(0);
        auto adc = std::make_shared<int>(0);
        ecu->SetAnswerSource(
            [drive, engine, adc](const QByteArray& request, qint64) -> std::optional<QByteArray> {
                if (request == Hex("2101"))
                    return Hex("61") + drive->EngineRecord(qint64((*engine)++) * 700000);
                if (request == Hex("2103"))
                    return Hex("61") + drive->AdcRecord(qint64((*adc)++) * 700000);
                return std::nullopt;
            });
        Elm327Emulator::Options o;
        o.realTime = false;
        dongle = std::make_shared<Elm327Emulator>(ecu, o);
        PortBackendFactory lines = [this, elm327](const QString&) -> std::unique_ptr<PortBackend> {
            if (elm327)
                return std::make_unique<SimPortBackend>(dongle, clock);
            return std::make_unique<SimPortBackend>(ecu, clock);
        };
        app = std::make_unique<KelvoApp>(clock, prompts, lines);
        Form().show();
        UseSettings(app->Link(), [elm327](ConnectionSettings& s) {
            s.adapterType = elm327 ? ConnectionSettings::kElm327 : ConnectionSettings::kKLine;
        });
    }

    struct Seen {
        QStringList status, info, ports, engine, codes, lambda, det, air;
        QString layout;
        QByteArray airFile;
        QStringList rows;
    };
    // Each page in turn, every poll at the same time of day.
    Seen Tour(const QString& airFile) {
        Seen s;
        const QTime at(10, 20, 30);
        clock.SetTimeOfDay(at);
        EXPECT_TRUE(Connect());
        Form().TimerMainTimer();
        s.layout = Text("dxBarStatic8");
        Form().dxSideBarItemClick(10);
        s.info = PageTexts(Form().InfoEcu());
        Form().dxSideBarItemClick(20);
        for (int i = 0; i < 3; ++i)
            Form().StatusEcuPorts()->TimerStatusEcuPortsTimer();
        s.ports = PageTexts(Form().StatusEcuPorts());
        Form().dxSideBarItemClick(30);
        for (int i = 0; i < 3; ++i)
            Form().EngineParam()->TimerEngineParamTimer();
        s.engine = PageTexts(Form().EngineParam());
        Form().dxSideBarItemClick(40);
        s.codes = PageTexts(Form().CheckEngine());
        Form().dxSideBarItemClick(120);
        for (int i = 0; i < 8; ++i)
            Form().LogDK()->TimerLogDKTimer();
        s.lambda = PageTexts(Form().LogDK());
        Form().dxSideBarItemClick(110);
        for (int i = 0; i < 20; ++i) {
            clock.SetTimeOfDay(at.addSecs(i));
            Form().LogDet()->TimerLogDetTimer();
        }
        s.det = PageTexts(Form().LogDet());
        Form().dxSideBarItemClick(100);
        prompts.files.push_back(airFile);
        Form().LogAir()->aFileAirLogExecute();
        clock.SetTimeOfDay(at.addSecs(100));
        Form().LogAir()->aStartLogExecute();
        for (int i = 0; i < 12; ++i)
            Form().LogAir()->TimerLogAirTimer();
        clock.SetTimeOfDay(at.addSecs(200));
        Form().LogAir()->aStopLogExecute();
        s.air = PageTexts(Form().LogAir());
        s.airFile = FileBytes(airFile);
        s.rows = LogRows();
        return s;
    }

    std::shared_ptr<Elm327Emulator> dongle;
};

// The same controller straight and behind the ELM327: every page shows the same texts and
// the air-flow log file has the same bytes.
TEST_F(ElmAppTest, EveryPageAndTheAirFlowLogAreTheSameAsOverThePlainAdapter) {
    StartThrough(false);
    const Seen plain = Tour(dir.filePath("air-plain.txt"));
    EXPECT_EQ(Link().Transport().Adapter(), nullptr);
    StartThrough(true);
    const Seen elm = Tour(dir.filePath("air-elm.txt"));
    EXPECT_NE(Link().Transport().Adapter(), nullptr);

    EXPECT_EQ(plain.layout, "Евро-II");
    EXPECT_EQ(elm.layout, plain.layout);
    EXPECT_EQ(elm.info, plain.info);
    EXPECT_EQ(elm.ports, plain.ports);
    EXPECT_EQ(elm.engine, plain.engine);
    EXPECT_EQ(elm.codes, plain.codes);
    EXPECT_EQ(elm.lambda, plain.lambda);
    EXPECT_EQ(elm.det, plain.det);
    EXPECT_EQ(elm.air, plain.air);
    EXPECT_EQ(elm.airFile, plain.airFile);
    EXPECT_TRUE(plain.rows.isEmpty()) << plain.rows.join('\n').toStdString();
    EXPECT_TRUE(elm.rows.isEmpty()) << elm.rows.join('\n').toStdString();
    // Not a comparison of nothing with nothing.
    EXPECT_GT(plain.airFile.count("\r\n"), 12);
    EXPECT_FALSE(plain.engine.filter(QRegularExpression(" об/мин$")).isEmpty());
    EXPECT_GT(plain.info.size(), 10);
    EXPECT_GT(plain.lambda.size(), 200);
}

// What the dialog says goes to the link; the lines the program makes itself speak their own
// adapter whatever it says.
TEST_F(ElmAppTest, TheChosenAdapterIsTheOneTheLinkTalksTo) {
    StartWithEmulator();
    TCParams& d = app->CParams();
    const struct {
        int type;
        QString port;
        bool elm;
        int baud;
    } cases[] = {
        {0, "COM1", false, 10400},
        {1, "COM1", true, 38400},
        {1, "/dev/rfcomm0", true, 38400},
        {1, "tcp://192.168.0.10:35000", true, 38400},
        {0, "tcp://192.168.0.10:35000", false, 10400},
        {1, kDemoPortName, false, 10400},
        {0, kDemoElmPortName, true, 38400},
        {1, "Запись: drive.txt", false, 10400},
    };
    for (const auto& c : cases) {
        d.AdapterTypeComboBox()->setCurrentIndex(c.type);
        d.PortComboBox()->setCurrentText(c.port);
        d.ButtonOkClick();
        EXPECT_EQ(Link().Transport().Adapter() != nullptr, c.elm) << c.port.toStdString();
        EXPECT_EQ(Link().Port().BaudRateValue(), c.baud) << c.port.toStdString();
    }
    d.AdapterTypeComboBox()->setCurrentIndex(1);
    d.ElmSpeedComboBox()->setCurrentText("115200");
    d.PortComboBox()->setCurrentText("/dev/ttyUSB0");
    d.ButtonOkClick();
    EXPECT_EQ(Link().Port().BaudRateValue(), 115200);
}

TEST_F(ElmAppTest, TheDialogsAdapterRowsAndTheirSettings) {
    StartWithEmulator();
    TCParams& d = app->CParams();
    QComboBox* type = d.AdapterTypeComboBox();
    QComboBox* speed = d.ElmSpeedComboBox();
    QStringList types, speeds;
    for (int i = 0; i < type->count(); ++i)
        types << type->itemText(i);
    for (int i = 0; i < speed->count(); ++i)
        speeds << speed->itemText(i);
    EXPECT_EQ(types, (QStringList{"K-line (прямой)", "ELM327"}));
    EXPECT_EQ(speeds, (QStringList{"9600", "38400", "115200", "230400", "500000"}));
    EXPECT_EQ(type->currentText(), "K-line (прямой)");
    EXPECT_EQ(speed->currentText(), "38400");
    // The speed is the ELM327's only; the plain adapter's controls stay as they were.
    EXPECT_FALSE(speed->isEnabled());
    type->setCurrentIndex(1);
    EXPECT_TRUE(speed->isEnabled());
    EXPECT_FALSE(d.DataSpeedComboBox()->isEnabled());
    type->setCurrentIndex(0);
    EXPECT_FALSE(speed->isEnabled());

    // Saved beside the other values, and back at the next start, applied.
    type->setCurrentIndex(1);
    speed->setCurrentText("230400");
    d.PortComboBox()->setCurrentText("tcp://192.168.0.10:35000");
    d.SaveParamClick();
    QSettings s("Kelvo", "Kelvo");
    EXPECT_EQ(s.value("Connection Parameters/AdapterType").toString(), "1");
    EXPECT_EQ(s.value("Connection Parameters/ElmSpeed").toString(), "230400");
    EXPECT_EQ(s.value("Connection Parameters/Port").toString(), "-1");
    EXPECT_EQ(s.value("Connection Parameters/PortPath").toString(), "tcp://192.168.0.10:35000");
    EXPECT_EQ(s.value("Connection Parameters/DataSpeed").toString(), "0");
    Restart();
    EXPECT_TRUE(Link().Settings().Elm327());
    EXPECT_EQ(Link().Settings().elmSpeed, 230400);
    EXPECT_EQ(Link().Port().PortName(), "tcp://192.168.0.10:35000");
    EXPECT_EQ(Link().Port().BaudRateValue(), 230400);
    EXPECT_NE(Link().Transport().Adapter(), nullptr);

    // Shown in the dialog; "По умолчанию" brings the plain adapter back.
    app->CParams().SetValue(Link().Settings());
    EXPECT_EQ(app->CParams().AdapterTypeComboBox()->currentText(), "ELM327");
    EXPECT_EQ(app->CParams().ElmSpeedComboBox()->currentText(), "230400");
    app->CParams().SetDefaultClick();
    EXPECT_EQ(app->CParams().AdapterTypeComboBox()->currentText(), "K-line (прямой)");
    EXPECT_EQ(app->CParams().ElmSpeedComboBox()->currentText(), "38400");
}

// A file saved before there was a choice of adapter is the plain adapter's, with no complaint;
// a value that is there but wrong is named, as the other values are.
TEST_F(ElmAppTest, OlderSettingsAreThePlainAdaptersAndWrongOnesAreNamed) {
    QSettings s("Kelvo", "Kelvo");
    s.setValue("Connection Parameters/Port", 1);
    s.setValue("Connection Parameters/DataSpeed", 0);
    s.setValue("Connection Parameters/QueryTimeOut", Hex("0000000000807640")); // 360.0
    s.sync();
    StartWithEmulator();
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    EXPECT_FALSE(Link().Settings().Elm327());
    EXPECT_EQ(Link().Port().BaudRateValue(), 10400);
    EXPECT_EQ(Link().Transport().Adapter(), nullptr);
    EXPECT_EQ(Link().Settings().IntervalMs(), 360);

    const struct {
        const char* name;
        QVariant value;
    } wrong[] = {{"AdapterType", "ELM"}, {"AdapterType", 7}, {"ElmSpeed", 12345}};
    for (const auto& w : wrong) {
        app.reset();
        prompts.errors.clear();
        s.remove("Connection Parameters/AdapterType");
        s.remove("Connection Parameters/ElmSpeed");
        s.setValue(QStringLiteral("Connection Parameters/") + w.name, w.value);
        s.sync();
        Start();
        ASSERT_EQ(prompts.errors.size(), 1) << w.name;
        EXPECT_TRUE(prompts.errors.first().contains(w.name)) << w.name;
        EXPECT_EQ(Link().Settings().IntervalMs(), 360) << w.name;
    }
}

TEST_F(ElmAppTest, TheAdapterCheckNamesTheDongleOrSaysWhyNot) {
    StartThrough(true);
    Form().dxBarKLineTestClick();
    EXPECT_EQ(prompts.infos, QStringList{"Адаптер обнаружен.\nELM327 v1.5"});
    EXPECT_FALSE(Link().Port().Connected());
    // Pulled out since: the port's own reason, not what the last check found.
    ecu->SetFault(EcuEmulator::Fault::Unplugged);
    Form().dxBarKLineTestClick();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(prompts.errors.first(), "Ошибка при обнаружении адаптера.\nУстройство " +
                                          kDemoPortName +
                                          " не найдено: адаптер не подключён или имя порта "
                                          "указано неверно.");
    prompts.errors.clear();

    // The plain demo controller's adapter only echoes.
    StartThrough(false);
    app->CParams().AdapterTypeComboBox()->setCurrentIndex(1);
    app->CParams().ButtonOkClick();
    Form().dxBarKLineTestClick();
    EXPECT_EQ(prompts.errors,
              QStringList{"Ошибка при обнаружении адаптера.\nНа команду ATI ответил не ELM327: "
                          "«ATI»."});
}

// "Hex query" on the test page goes to the controller through the dongle as one request; the
// histories show the lines exchanged with the dongle.
TEST_F(ElmAppTest, TheTestPagesHistoriesShowTheDonglesLines) {
    StartThrough(true);
    ASSERT_TRUE(Connect());
    LinkTestPage* page = Form().LinkTest();
    page->Button9Click();
    page->Memo1()->setPlainText("1A 90");
    page->ButtonHexQueryClick();
    EXPECT_EQ(page->Memo2()->Lines(), QStringList{"1A90 1"});
    const QByteArray vin = KwpFrame(Hex("5A90") + QByteArray("XTA21124050012345"));
    EXPECT_EQ(page->Memo3()->Lines(), QStringList{QString::fromLatin1(vin.toHex().toUpper())});
    EXPECT_TRUE(page->Memo4()->Lines().isEmpty());
}

// kelvo --demo --elm327: the program connects to the demo controller through the emulated
// dongle in process.
TEST_F(ElmAppTest, TheDemoRunsThroughTheEmulatedDongle) {
    ecu = std::make_shared<EcuEmulator>(EcuEmulator::FastOptions());
    Elm327Emulator::Options o;
    o.realTime = false;
    dongle = std::make_shared<Elm327Emulator>(ecu, o);
    app = std::make_unique<KelvoApp>(clock, prompts, MakePortLines(clock, ecu, dongle));
    Form().show();
    StartOptions options;
    options.demo = true;
    options.elm327 = true;
    StartUp(*app, options);
    EXPECT_TRUE(Link().State().DiagSessionActive);
    EXPECT_EQ(Link().Port().PortName(), kDemoElmPortName);
    EXPECT_NE(Link().Transport().Adapter(), nullptr);
    EXPECT_TRUE(Link().Settings().Elm327());
    EXPECT_TRUE(dongle->Headers()) << "the dongle was set up";
    EXPECT_TRUE(LogRows().isEmpty()) << LogRows().join('\n').toStdString();
}

// A dongle that answers every request with an error word of its own ("BUS BUSY") while the
// engine page polls: failed exchanges as silence is, so the session ends and is brought back
// by itself once the dongle carries requests again; one row of the dongle's for the whole run.
TEST_F(ElmAppTest, TheDonglesErrorWordsEndTheSessionAsSilenceDoes) {
    StartThrough(true);
    ASSERT_TRUE(Connect());
    Form().dxSideBarItemClick(30);
    const int before = int(LogRows().size());
    dongle->EditOptions().errorEvery = 1;
    for (int s = 0; s < 5 && Link().State().DiagSessionActive; ++s) {
        clock.Advance(1'000'000);
        Form().TimerMainTimer();
        SettleRecovery();
        for (int i = 0; i < 3; ++i)
            Form().EngineParam()->TimerEngineParamTimer();
    }
    EXPECT_FALSE(Link().State().DiagSessionActive);
    EXPECT_EQ(Connection().Supervisor().GetPhase(), LinkSupervisor::Phase::ControllerLost);
    const QStringList rows = LogRows().mid(before);
    EXPECT_EQ(rows.filter("сообщил об ошибке: BUS BUSY").size(), 1)
        << rows.join('\n').toStdString();
    EXPECT_EQ(rows.filter("Controller:").size(), 1) << rows.join('\n').toStdString();

    dongle->EditOptions().errorEvery = 0;
    EXPECT_TRUE(RecoverByItself()) << LogRows().join('\n').toStdString();
}

} // namespace
