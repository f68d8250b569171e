/*
 * Tests the connection-parameters dialog against the settings it saves and reloads under the
 * "Connection Parameters" group, and against the port the link opens from them. Each test builds
 * the application with Start(), works the dialog's controls and buttons, then reads the raw
 * settings, the port's name or the dialog's widgets. Restart() or app.reset() followed by Start()
 * stands for a new program run, so values must come back from the stored settings alone. Bad
 * stored values are written directly to check that start-up reports one error and goes on.
 */
#include "support/AppFixture.h"

#include "link/protocol/ConnectionSettings.h"
#include "link/widgets/TCParams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QSpinBox>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

class ConnectionDialogTest : public AppFixture {
protected:
    TCParams& Dialog() { return app->CParams(); }
    // Reads the raw stored value, so a test can check the kind it was written as, not only how the
    // dialog reads it back.
    QVariant SavedValue(const char* name) {
        QSettings s(QStringLiteral("Kelvo"), QStringLiteral("Kelvo"));
        return s.value(QStringLiteral("Connection Parameters/") + QLatin1String(name));
    }
    // Writes a raw value straight to the store, bypassing the dialog, so a test can plant values
    // of the wrong kind or out of range before Start().
    void WriteRaw(const char* name, const QVariant& value) {
        QSettings s(QStringLiteral("Kelvo"), QStringLiteral("Kelvo"));
        s.setValue(QStringLiteral("Connection Parameters/") + QLatin1String(name), value);
    }
    // Builds the stored form of a timeout: the double's 64 bits in little-endian byte order, so
    // 500.0, whose bits are 0x407F400000000000, becomes 00 00 00 00 00 40 7F 40.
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
    EXPECT_EQ(Link().Port().PortName(), QString("\\\\.\\COM1"));
    EXPECT_EQ(Link().Port().BaudRateValue(), 10400);
    EXPECT_EQ(Dialog().TimeOut()->value(), 220);
    EXPECT_EQ(Dialog().PortComboBox()->currentText(), "COM1");
    EXPECT_FALSE(Dialog().DataSpeedComboBox()->isEnabled());
    // With nothing changed, start-up must not create the settings group, so a later start still
    // sees a first start.
    EXPECT_FALSE(QSettings("Kelvo", "Kelvo").childGroups().contains("Connection Parameters"));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(ConnectionDialogTest, SavedValuesHaveTheirKindsAndComeBackAtTheNextStart) {
    Start();
    // Index 2 is COM3, since index 0 is COM1; it is saved as the index "2", not as the name.
    Dialog().PortComboBox()->setCurrentIndex(2);
    Dialog().TimeOut()->setValue(500);
    Dialog().SaveParamClick();
    EXPECT_EQ(SavedValue("Port").toString(), "2");
    EXPECT_EQ(SavedValue("DataSpeed").toString(), "0");
    // The serial-line flags come back as empty strings in the store.
    EXPECT_EQ(SavedValue("RTS").toString(), "");
    EXPECT_EQ(SavedValue("DTR").toString(), "");
    const QVariant t = SavedValue("QueryTimeOut");
    // The timeout is kept as raw bytes rather than as a number, so reading it needs DoubleBytes'
    // layout.
    EXPECT_EQ(t.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(t.toByteArray(), Hex("0000000000407F40")); // 500.0, little-endian

    Restart();
    EXPECT_TRUE(Link().Port().PortName().endsWith("COM3"));
    EXPECT_EQ(Dialog().TimeOut()->value(), 500);
    // The combo box already shows the saved port before the dialog is first shown.
    EXPECT_EQ(Dialog().PortComboBox()->currentText(), "COM3"); // loaded at start-up
    Dialog().show();
    EXPECT_EQ(Dialog().PortComboBox()->currentText(), "COM3");
    Dialog().ButtonOkClick();
    EXPECT_FALSE(Dialog().isVisible());
}

TEST_F(ConnectionDialogTest, CancelKeepsTheControlsForTheNextConnection) {
    Start();
    Dialog().show();
    Dialog().PortComboBox()->setCurrentIndex(1);
    // Cancel hides the dialog without applying, but the controls keep index 1 (COM2).
    Dialog().ButtonCancelClick();
    EXPECT_FALSE(Dialog().isVisible());
    EXPECT_TRUE(Link().Port().PortName().endsWith("COM1")); // nothing applied yet
    line->openable = false;
    // Connecting takes the port from the dialog's controls, so COM2 is the one named in the error
    // even though it was never confirmed with OK.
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
    // Defaults reset only the controls; nothing is written, so the next showing brings back the
    // saved 300.
    Dialog().SetDefaultClick();
    EXPECT_EQ(Dialog().TimeOut()->value(), 220);
    Dialog().show();
    EXPECT_EQ(Dialog().TimeOut()->value(), 300);
}

TEST_F(ConnectionDialogTest, AnIntervalOutsideTheControlsRangeIsBroughtIntoIt) {
    WriteRaw("Port", 0);
    WriteRaw("DataSpeed", 0);
    // 1e300 is far above the spin box's range; it is brought down to 1000 without an error prompt.
    WriteRaw("QueryTimeOut", DoubleBytes(1e300));
    Start();
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(Dialog().TimeOut()->value(), 1000);
}

TEST_F(ConnectionDialogTest, DevicePathIsSavedBesideAMinusOnePort) {
    Start();
    // A name that is not a COM entry is saved as Port -1, with the text itself in PortPath.
    Dialog().PortComboBox()->setCurrentText("/dev/ttyUSB7");
    Dialog().SaveParamClick();
    EXPECT_EQ(SavedValue("Port").toString(), "-1");
    EXPECT_EQ(SavedValue("PortPath").toString(), "/dev/ttyUSB7");
    Restart();
    EXPECT_EQ(Link().Port().PortName(), "/dev/ttyUSB7");
    // PortLabel drops the "/dev/" and "\\.\" prefixes, as the two examples show.
    EXPECT_EQ(PortLabel(Link().Port().PortName()), "ttyUSB7");
    EXPECT_EQ(PortLabel("\\\\.\\COM1"), "COM1");
}

// After a restart F2 at once, the dialog never opened, opens the saved port: a COM port or a
// device path alike.
TEST_F(ConnectionDialogTest, TheSavedPortIsTheOneF2OpensAfterARestart) {
    // Each iteration saves one port, drops the application and starts a fresh one, then connects
    // at once without showing the dialog; app.reset() at the end lets the next iteration start
    // clean.
    for (const QString& saved :
         {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI"), QStringLiteral("COM3")}) {
        Start();
        Dialog().PortComboBox()->setCurrentText(saved);
        Dialog().SaveParamClick();
        app.reset();
        QStringList opened;
        Start();
        // Records every name the port tries to open, while still handing back the fake line so the
        // connection can go ahead.
        Link().Port().SetBackendFactory([this, &opened](const QString& name) {
            opened << name;
            return FakeFactory(line)(name);
        });
        Form().dxBarConnectClick();
        ASSERT_FALSE(opened.isEmpty());
        // A COM name is opened in its "\\.\" form, while a device path is opened as written.
        EXPECT_EQ(opened.first(), saved == "COM3" ? "\\\\.\\COM3" : saved);
        EXPECT_EQ(Dialog().PortComboBox()->currentText(), saved);
        app.reset();
    }
}

// "Параметры" puts the dialog's outer corner 10 pixels right of and below the main window's
// outer corner. The dialog keeps its 356 x 200 client area (148 high before the adapter's two
// rows) with only a close box, whatever the port list holds, and every control fits in it
// without covering another.
// The list is read afresh at every showing; each device says what it is, its stable name comes
// first, and what is applied and saved is the bare path.
TEST_F(ConnectionDialogTest, DetectedDevicesShowWhatTheyAreAndTheBarePathIsKept) {
    Start();
    const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QList<SerialDeviceInfo> devices = {
        {byId, "FT232R USB UART — FTDI, постоянное имя ttyUSB0"},
        {"/dev/ttyUSB0", "FT232R USB UART — FTDI"},
    };
    // The scan is called at each showing, so changing the captured list between showings stands
    // for plugging adapters in and out.
    Dialog().SetDeviceScan([&devices] { return devices; });
    Dialog().show();
    QComboBox* ports = Dialog().PortComboBox();
    const int first = ports->findText(byId);
    ASSERT_GE(first, 0);
    EXPECT_EQ(ports->itemText(first + 1), "/dev/ttyUSB0");
    // An entry's label is the path, three spaces and the description in parentheses, while its
    // item text, the value that is applied and saved, stays the bare path; COM1 has no
    // description.
    EXPECT_EQ(Dialog().PortEntryText(first + 1), "/dev/ttyUSB0   (FT232R USB UART — FTDI)");
    EXPECT_EQ(Dialog().PortEntryText(0), "COM1");

    ports->setCurrentIndex(first);
    EXPECT_EQ(ports->currentText(), byId);
    Dialog().SaveParamClick();
    Dialog().ButtonOkClick();
    EXPECT_EQ(Link().Port().PortName(), byId);
    EXPECT_EQ(SavedValue("PortPath").toString(), byId);

    // Unplugged, and another adapter in: the next showing lists what is there now.
    devices = {{"/dev/ttyACM0", "USB Serial — Arduino"}};
    Dialog().show();
    EXPECT_EQ(ports->findText("/dev/ttyUSB0"), -1);
    const int acm = ports->findText("/dev/ttyACM0");
    ASSERT_GE(acm, 0);
    EXPECT_EQ(Dialog().PortEntryText(acm), "/dev/ttyACM0   (USB Serial — Arduino)");
    // The saved device is kept as the current text even though the new scan no longer lists it.
    EXPECT_EQ(ports->currentText(), byId) << "the saved choice stays even while absent";
    Dialog().ButtonCancelClick();
}

TEST_F(ConnectionDialogTest, ParametersShowsTheFixedDialogOffTheMainWindowsCorner) {
    Start();
    Dialog().SetExtraPorts(
        {kDemoPortName, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"});
    Form().move(100, 80);
    QApplication::processEvents();
    struct Seen {
        bool shown = false;
        QRect frame, client, mainFrame;
        QSize min, max;
        QStringList overlaps, outside, clipped;
    } seen;
    // The lambda has to run before dxBarConnectionParamClick returns, as the ASSERT after that
    // call checks, so it measures the dialog while it is on screen and then cancels to close it.
    QTimer::singleShot(0, &Dialog(), [&] {
        seen.shown = Dialog().isVisible();
        seen.frame = Dialog().frameGeometry();
        seen.client = Dialog().geometry();
        seen.mainFrame = Form().frameGeometry();
        seen.min = Dialog().minimumSize();
        seen.max = Dialog().maximumSize();
        const QList<QWidget*> controls =
            Dialog().findChild<QGroupBox*>()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        auto name = [](QWidget* w) { return w->objectName() + w->property("text").toString(); };
        for (qsizetype i = 0; i < controls.size(); ++i) {
            QWidget* a = controls[i];
            const QRect inDialog(a->mapTo(&Dialog(), QPoint(0, 0)), a->size());
            // Each control's rectangle is mapped into dialog coordinates before the containment
            // check, since its own geometry is relative to the group box.
            if (!Dialog().rect().contains(inDialog))
                seen.outside << name(a);
            // A button narrower than the width of its text would show it cut off.
            if (auto* b = qobject_cast<QAbstractButton*>(a);
                b && b->width() < b->fontMetrics().horizontalAdvance(b->text()))
                seen.clipped << b->text();
            // Starting j at i + 1 tests each pair of controls once.
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                if (a->geometry().intersects(controls[j]->geometry()))
                    seen.overlaps << name(a) + "/" + name(controls[j]);
        }
        Dialog().ButtonCancelClick();
    });
    Form().dxBarConnectionParamClick();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.frame.topLeft(), seen.mainFrame.topLeft() + QPoint(10, 10));
    EXPECT_EQ(seen.client.size(), QSize(356, 200));
    // Equal minimum and maximum sizes make the dialog fixed at 356 x 200.
    EXPECT_EQ(seen.min, QSize(356, 200));
    EXPECT_EQ(seen.max, QSize(356, 200));
    EXPECT_TRUE(seen.outside.isEmpty()) << seen.outside.join(", ").toStdString();
    EXPECT_TRUE(seen.overlaps.isEmpty()) << seen.overlaps.join(", ").toStdString();
    EXPECT_TRUE(seen.clipped.isEmpty()) << seen.clipped.join(", ").toStdString();
    const Qt::WindowFlags flags = Dialog().windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // CustomizeWindowHint turns off the default title-bar buttons, so only the close box that is
    // asked for remains.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint); // nothing but what is asked for
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowContextHelpButtonHint));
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
        // A valid baseline (COM3, 400) is written before the single bad key, so the check can show
        // that only the bad value falls back to its default.
        WriteRaw("Port", 2);
        WriteRaw("DataSpeed", 0);
        WriteRaw("QueryTimeOut", DoubleBytes(400));
        WriteRaw(c.name, c.value);
        Start();
        ASSERT_EQ(prompts.errors.size(), 1) << c.name;
        EXPECT_TRUE(prompts.errors.first().contains(c.name));
        EXPECT_EQ(VisiblePages(), QStringList{"PanelWorkInfo"});
        if (QLatin1String(c.name) == "QueryTimeOut") {
            // A bad timeout falls back to 220 while the port stays COM3.
            EXPECT_EQ(Dialog().TimeOut()->value(), 220);
            EXPECT_TRUE(Link().Port().PortName().endsWith("COM3"));
        } else {
            // A bad port falls back to COM1 while the timeout stays 400.
            EXPECT_EQ(Dialog().TimeOut()->value(), 400);
            EXPECT_TRUE(Link().Port().PortName().endsWith("COM1"));
        }
    }
}

} // namespace
