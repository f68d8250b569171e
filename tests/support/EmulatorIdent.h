#pragma once

#include <QString>
#include <QStringList>

// What the emulated controller reports about itself on "Информация ECU", row by row, written
// out by hand (rows 8, 13 and 14 have no request).
inline const QStringList kEmulatorIdent = {
    "XTA21124050012345",
    "ЯНВАРЬ 5.1",
    "2112-1411020-42",
    "J5V17K09",
    "2112 1.5 16V",
    "000000",
    "15.04.05",
    "0001234567",
    "",
    "ОТКЛЮЧЕН",
    "0012345",
    "21124 7654321",
    "04.05.2005",
    "",
    "",
};
