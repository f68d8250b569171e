/*
 * Sets and reads the speed of an open serial descriptor as a plain baud number. On Linux it uses
 * termios2 ioctls with BOTHER, so a rate such as 10400 can be asked for. Other Unix systems go
 * through tcgetattr, cfsetspeed and tcsetattr. Every call is retried when a signal interrupts it.
 */
#include "link/lines/SerialLineSpeed.h"

#include <QtGlobal>

// termios2 lives in the kernel's own header, which clashes with <termios.h>: this file
// includes no other terminal header.
#if defined(Q_OS_UNIX)
#include "link/lines/SystemCalls.h"
#endif

#if defined(Q_OS_LINUX)
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace SerialLineSpeed {

bool Set(int fd, int baud) {
    struct termios2 tio {};
    // The current settings are read first so that only the speed bits change on the write back.
    if (SystemCalls::Retry([&] { return ::ioctl(fd, TCGETS2, &tio); }) != 0)
        return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    // The input speed bits sit above IBSHIFT. Setting BOTHER there too makes the driver take
    // c_ispeed as given instead of a classic rate.
    tio.c_cflag &= ~(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    tio.c_ispeed = speed_t(baud);
    tio.c_ospeed = speed_t(baud);
    return SystemCalls::Retry([&] { return ::ioctl(fd, TCSETS2, &tio); }) == 0;
}

int Read(int fd) {
    struct termios2 tio {};
    if (SystemCalls::Retry([&] { return ::ioctl(fd, TCGETS2, &tio); }) != 0)
        return -1;
    return int(tio.c_ospeed);
}

} // namespace SerialLineSpeed

#elif defined(Q_OS_UNIX)
#include <termios.h>

namespace SerialLineSpeed {

bool Set(int fd, int baud) {
    termios tio{};
    if (SystemCalls::Retry([&] { return ::tcgetattr(fd, &tio); }) != 0)
        return false;
    if (::cfsetspeed(&tio, speed_t(baud)) != 0)
        return false;
    return SystemCalls::Retry([&] { return ::tcsetattr(fd, TCSANOW, &tio); }) == 0;
}

int Read(int fd) {
    termios tio{};
    if (SystemCalls::Retry([&] { return ::tcgetattr(fd, &tio); }) != 0)
        return -1;
    return int(::cfgetospeed(&tio));
}

} // namespace SerialLineSpeed
#endif
