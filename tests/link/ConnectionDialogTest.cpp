#include "support/AppFixture.h"

#include "link/ConnectionSettings.h"
#include "link/TCParams.h"

#include <QComboBox>
#include <QSpinBox>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

class ConnectionDialogTest : public AppFixture {
protected:
    TCParams& Dialog() { return app->CParams(); }
    QVariant SavedValue(const char* name) {
        QSettings s(QStringLiteral("Kelvo"), QStringLiteral("Kelvo"));
        return s.value(QStringLiteral("Connection Parameters/") + QLatin1String(name));
    }
    void WriteRaw(const char* name, const QVariant& value) {
        QSettings s(QStringLiteral("Kelvo"), QStringLiteral("Kelvo"));
        s.setValue(QStringLiteral("Connection Parameters/") + QLatin1String(name), value);
    }
    static QByteArray DoubleBytes(double v) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        QByteArray b(8, '\0');
        qToLittleEndian(bits, b.data());
        return b;
    }
};

TEST_F(ConnectionDialogTest, FirstStartUsesDefaultsAndWritesNothing) {
    Start();
    EXPECT_EQ(Form().CPDrv().PortName(), QString("\\\\.\\COM1"));
    EXPECT_EQ(Form().CPDrv().BaudRateValue(), 10400);
    EXPECT_EQ(Dialog().TimeOut()->value(), 220);
    EXPECT_EQ(Dialog().PortComboBox()->currentText(), "COM1");
    EXPECT_FALSE(Dialog().DataSpeedComboBox()->isEnabled());
    EXPECT_FALSE(QSettings("Kelvo", "Kelvo").childGroups().contains("Connection Parameters"));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ConnectionDialogTest, SavedValuesHaveTheirKindsAndComeBackAtTheNextStart) {
    Start();
    Dialog().PortComboBox()->setCurrentIndex(2);
    Dialog().TimeOut()->setValue(500);
    Dialog().SaveParamClick();
    EXPECT_EQ(SavedValue("Port").toString(), "2");
    EXPECT_EQ(SavedValue("DataSpeed").toString(), "0");
    EXPECT_EQ(SavedValue("RTS").toString(), "");
    EXPECT_EQ(SavedValue("DTR").toString(), "");
    const QVariant t = SavedValue("QueryTimeOut");
    EXPECT_EQ(t.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(t.toByteArray(), Hex("0000000000407F40")); // 500.0, little-endian

    Restart();
    EXPECT_TRUE(Form().CPDrv().PortName().endsWith("COM3"));
    EXPECT_EQ(Dialog().TimeOut()->value(), 500);
    EXPECT_EQ(Dialog().PortComboBox()->currentText(), "COM1"); // until the dialog is shown
    Dialog().show();
    EXPECT_EQ(Dialog().PortComboBox()->currentText(), "COM3");
    Dialog().ButtonOkClick();
    EXPECT_FALSE(Dialog().isVisible());
}

TEST_F(ConnectionDialogTest, CancelKeepsTheControlsForTheNextConnection) {
    Start();
    Dialog().show();
    Dialog().PortComboBox()->setCurrentIndex(1);
    Dialog().ButtonCancelClick();
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_TRUE(Form().CPDrv().PortName().endsWith("COM1")); // nothing applied yet
    line->openable = false;
    Form().dxBarConnectClick(); // applies the dialog, then fails on the dead port
    EXPECT_EQ(prompts.errors,
              QStringList{"Ошибка установки связи с контроллером. Проверьте адаптер, его "
                          "подключение и отсутствие программ, работающих с портом \\\\.\\COM2.\n"
                          "Не удалось открыть порт \\\\.\\COM2."});
}

TEST_F(ConnectionDialogTest, ShowingTheDialogReloadsTheSavedValues) {
    Start();
    Dialog().TimeOut()->setValue(300);
    Dialog().SaveParamClick();
    Dialog().TimeOut()->setValue(700);
    Dialog().SetDefaultClick();
    EXPECT_EQ(Dialog().TimeOut()->value(), 220);
    Dialog().show();
    EXPECT_EQ(Dialog().TimeOut()->value(), 300);
}

TEST_F(ConnectionDialogTest, AnIntervalOutsideTheControlsRangeIsBroughtIntoIt) {
    WriteRaw("Port", 0);
    WriteRaw("DataSpeed", 0);
    WriteRaw("QueryTimeOut", DoubleBytes(1e300));
    Start();
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(Dialog().TimeOut()->value(), 1000);
}

TEST_F(ConnectionDialogTest, DevicePathIsSavedBesideAMinusOnePort) {
    Start();
    Dialog().PortComboBox()->setCurrentText("/dev/ttyUSB7");
    Dialog().SaveParamClick();
    EXPECT_EQ(SavedValue("Port").toString(), "-1");
    EXPECT_EQ(SavedValue("PortPath").toString(), "/dev/ttyUSB7");
    Restart();
    EXPECT_EQ(Form().CPDrv().PortName(), "/dev/ttyUSB7");
    EXPECT_EQ(PortLabel(Form().CPDrv().PortName()), "ttyUSB7");
    EXPECT_EQ(PortLabel("\\\\.\\COM1"), "COM1");
}

TEST_F(ConnectionDialogTest, ABadSavedValueIsShownAndStartUpGoesOnWithTheDefault) {
    const struct {
        const char* name;
        QVariant value;
    } cases[] = {{"QueryTimeOut", QString("abc")},
                 {"QueryTimeOut", QByteArray(4, '\1')},
                 {"QueryTimeOut", DoubleBytes(std::nan(""))},
                 {"Port", QString("COM2")}};
    for (const auto& c : cases) {
        app.reset();
        prompts.errors.clear();
        WriteRaw("Port", 2);
        WriteRaw("DataSpeed", 0);
        WriteRaw("QueryTimeOut", DoubleBytes(400));
        WriteRaw(c.name, c.value);
        Start();
        ASSERT_EQ(prompts.errors.size(), 1) << c.name;
        EXPECT_TRUE(prompts.errors.first().contains(c.name));
        EXPECT_EQ(VisiblePages(), QStringList{"PanelWorkInfo"});
        if (QLatin1String(c.name) == "QueryTimeOut") {
            EXPECT_EQ(Dialog().TimeOut()->value(), 220);
            EXPECT_TRUE(Form().CPDrv().PortName().endsWith("COM3"));
        } else {
            EXPECT_EQ(Dialog().TimeOut()->value(), 400);
            EXPECT_TRUE(Form().CPDrv().PortName().endsWith("COM1"));
        }
    }
}

} // namespace
