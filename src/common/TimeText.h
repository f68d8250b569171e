#pragma once

#include <QString>
#include <QTime>

// A time of day in the locale's long time format (hours, minutes, seconds) without the time
// zone that Qt's long format adds.
QString LongTimeText(const QTime& t);
