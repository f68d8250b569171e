#include "support/FakeSysfs.h"

#include "link/diagnosis/AdapterIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

// The system's directories for adapters, in a temporary directory: sysfs, /dev with a file
// per device node, and /dev/serial/by-id.
class AdapterIdentityTest : public ::testing::Test {
protected:
    AdapterIdentityTest() : sys(dir.path() + "/sys") {
        QDir().mkpath(roots.dev);
        QDir().mkpath(roots.byId);
    }
    void Node(const QString& name) {
        QFile f(roots.dev + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // What udev does: the stable name follows the device.
    void ById(const QString& name, const QString& target) {
        QFile::remove(roots.byId + "/" + name);
        ASSERT_TRUE(QFile::link(target, roots.byId + "/" + name));
    }
    QString Dev(const QString& name) const { return roots.dev + "/" + name; }

    QTemporaryDir dir;
    AdapterRoots roots{dir.path() + "/dev/serial/by-id", dir.path() + "/sys", dir.path() + "/dev"};
    FakeSysfs sys;
};

const QString kFtdiById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// The adapter resets while its old device is still open and comes back as ttyUSB1; another
// gadget takes ttyUSB0 meanwhile. The adapter is found on ttyUSB1 and the gadget left alone.
TEST_F(AdapterIdentityTest, AnAdapterIsFoundUnderItsNewNameAndAnotherDeviceOnTheOldOneIsNot) {
    sys.AddUsbDevice("1-2", "0403", "6001", "A50285BI");
    sys.AddTty("1-2", "1.0", "ttyUSB0");
    Node("ttyUSB0");
    ById(kFtdiById, Dev("ttyUSB0"));

    const AdapterIdentity id = IdentifyAdapter(roots.byId + "/" + kFtdiById, roots);
    EXPECT_EQ(id.byIdName, kFtdiById);
    EXPECT_EQ(id.vendorId, "0403");
    EXPECT_EQ(id.productId, "6001");
    EXPECT_EQ(id.serial, "A50285BI");
    EXPECT_EQ(id.usbPath, "1-2");
    EXPECT_EQ(id.interface, "1.0");
    EXPECT_TRUE(IdentifyAdapter(Dev("ttyUSB0"), roots).SameAdapter(id)) << "by kernel name too";
    EXPECT_EQ(FindAdapter(id, roots), Dev("ttyUSB0"));

    // The reset: a CH340 gadget in another socket gets ttyUSB0, the adapter ttyUSB1.
    sys.RemoveTty("ttyUSB0");
    sys.AddUsbDevice("1-3", "1a86", "7523");
    sys.AddTty("1-3", "1.0", "ttyUSB0");
    sys.AddTty("1-2", "1.0", "ttyUSB1");
    Node("ttyUSB1");
    ById(kFtdiById, Dev("ttyUSB1"));
    ById("usb-1a86_USB_Serial-if00-port0", Dev("ttyUSB0"));
    EXPECT_EQ(FindAdapter(id, roots), Dev("ttyUSB1"));
    const AdapterIdentity onOldName = IdentifyAdapter(Dev("ttyUSB0"), roots);
    EXPECT_EQ(onOldName.vendorId, "1a86");
    EXPECT_FALSE(onOldName.SameAdapter(id));

    // Pulled out: nothing is found, though ttyUSB0 is there.
    sys.RemoveTty("ttyUSB1");
    sys.RemoveUsbDevice("1-2");
    QFile::remove(roots.byId + "/" + kFtdiById);
    EXPECT_EQ(FindAdapter(id, roots), QString());
}

// Chips without a serial number share their ids and their by-id name: the socket tells them
// apart. The ports of a two-port chip share the serial number: the interface tells them apart.
TEST_F(AdapterIdentityTest, TwinsAreToldApartBySocketOrByInterface) {
    sys.AddUsbDevice("1-2", "1a86", "7523");
    sys.AddTty("1-2", "1.0", "ttyUSB0");
    sys.AddUsbDevice("1-3", "1a86", "7523");
    sys.AddTty("1-3", "1.0", "ttyUSB1");
    sys.AddUsbDevice("2-1", "0403", "6010", "FT2232X");
    sys.AddTty("2-1", "1.0", "ttyUSB2");
    sys.AddTty("2-1", "1.1", "ttyUSB3");
    for (const char* n : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3"})
        Node(n);
    // udev gives both CH340s the same by-id name; the last one wins.
    ById("usb-1a86_USB_Serial-if00-port0", Dev("ttyUSB1"));

    const AdapterIdentity ch340 = IdentifyAdapter(Dev("ttyUSB0"), roots);
    const AdapterIdentity secondPort = IdentifyAdapter(Dev("ttyUSB3"), roots);
    EXPECT_EQ(ch340.usbPath, "1-2");
    EXPECT_EQ(ch340.serial, "");
    EXPECT_EQ(secondPort.interface, "1.1");

    // Everything is numbered afresh in the other order.
    for (const char* n : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3"})
        sys.RemoveTty(n);
    sys.AddTty("2-1", "1.1", "ttyUSB0");
    sys.AddTty("2-1", "1.0", "ttyUSB1");
    sys.AddTty("1-3", "1.0", "ttyUSB2");
    sys.AddTty("1-2", "1.0", "ttyUSB3");
    ById("usb-1a86_USB_Serial-if00-port0", Dev("ttyUSB2"));
    EXPECT_EQ(FindAdapter(ch340, roots), Dev("ttyUSB3"));
    EXPECT_EQ(FindAdapter(secondPort, roots), Dev("ttyUSB0"));
}

TEST_F(AdapterIdentityTest, ABuiltInPortHasNoIdentity) {
    sys.AddBuiltInPort("ttyS0");
    Node("ttyS0");
    const AdapterIdentity id = IdentifyAdapter(Dev("ttyS0"), roots);
    EXPECT_TRUE(id.IsEmpty());
    EXPECT_EQ(FindAdapter(id, roots), QString());
    EXPECT_TRUE(IdentifyAdapter(Dev("ttyUSB9"), roots).IsEmpty()) << "a device that is not there";
}

TEST(AdapterIdentityTextTest, SaysWhichAdapterItIs) {
    AdapterIdentity ftdi{kFtdiById, "0403", "6001", "A50285BI", "1-2", "1.0"};
    EXPECT_EQ(ftdi.Text(), kFtdiById + " (USB 0403:6001 A50285BI)");
    AdapterIdentity ch340{{}, "1a86", "7523", {}, "3-1.4", "1.0"};
    EXPECT_EQ(ch340.Text(), "USB 1a86:7523 в гнезде 3-1.4");
    AdapterIdentity linkOnly;
    linkOnly.byIdName = "usb-Kelvo-if00-port0";
    EXPECT_EQ(linkOnly.Text(), "usb-Kelvo-if00-port0");
}

#ifdef Q_OS_UNIX
struct Pty {
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            path = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty() { Close(); }
    void Close() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    int master = -1;
    QString path;
};

// Pseudo-terminals stand in for adapters whose by-id link moves: the link names the adapter,
// whichever terminal it points at now; a terminal that has the old name and no link is not it.
TEST_F(AdapterIdentityTest, PseudoTerminalsWhoseLinksMove) {
    const QString link = "usb-Kelvo_Test_Adapter-if00-port0";
    auto first = std::make_unique<Pty>();
    ASSERT_FALSE(first->path.isEmpty());
    ById(link, first->path);
    const AdapterIdentity id = IdentifyAdapter(roots.byId + "/" + link, roots);
    EXPECT_EQ(id.byIdName, link);
    EXPECT_FALSE(id.IsUsb());
    EXPECT_TRUE(IdentifyAdapter(first->path, roots).SameAdapter(id)) << "found by its target";

    Pty second;
    ASSERT_FALSE(second.path.isEmpty());
    ById(link, second.path);
    const QString oldName = first->path;
    first.reset();
    Pty other; // the system gives the next terminal the lowest free number: the old name
    ASSERT_FALSE(other.path.isEmpty());
    EXPECT_EQ(FindAdapter(id, roots), second.path);
    EXPECT_FALSE(IdentifyAdapter(other.path, roots).SameAdapter(id))
        << other.path.toStdString() << ", old name " << oldName.toStdString();

    QFile::remove(roots.byId + "/" + link); // the adapter pulled out
    EXPECT_EQ(FindAdapter(id, roots), QString());
}

// On the system's own directories a pseudo-terminal has no identity at all.
TEST(AdapterIdentitySystemTest, APseudoTerminalHasNoIdentityOnTheSystem) {
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    EXPECT_TRUE(IdentifyAdapter(pty.path).IsEmpty());
}
#endif

} // namespace
