#pragma once

#include <QString>

// The application's title as the user reads it on the main window and on every message box,
// written out here so that a wrong title in the program shows.
inline const QString kExpectedAppTitle =
    QStringLiteral("Kelvo v1.0.1beta - Диагностика контроллеров Январь 5.* , Bosch M1.5.4");
