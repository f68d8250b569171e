#include "support/ListText.h"
#include "support/ScopedLocale.h"

#include "common/Clock.h"
#include "link/widgets/TFConnectionLog.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TEST(SessionLogTest, RowsCarryKindTimeSourceAndMessageAsGiven) {
    const ScopedLocale russian(QLocale(QLocale::Russian, QLocale::Russia));
    ManualClock clock;
    clock.SetTimeOfDay(QTime(14, 3, 27));
    TFConnectionLog log(clock); // never shown: rows are kept all the same
    log.LogEvent("ReadByte", "Ошибка получения длины сообщения|", ekError);
    log.LogEvent("Query", "Нет ответа от адаптера|Проверьте подключение адаптера|.", ekError);
    log.LogEvent("CheckEngine", "Ошибка чтения параметров", ekWarning);
    log.LogEvent("Ignored", "kind 2 is no kind", 2);
    const QString t = QStringLiteral("14:03:27");
    EXPECT_EQ(ColumnTexts(log.LvDiagLog()),
              (QStringList{"[Error] (" + t + ") ReadByte: Ошибка получения длины сообщения|",
                           "[Error] (" + t +
                               ") Query: Нет ответа от адаптера|Проверьте подключение адаптера|.",
                           "[Warning] (" + t + ") CheckEngine: Ошибка чтения параметров"}));

    // Red for errors, amber for warnings.
    const QImage error = log.LvDiagLog()->topLevelItem(0)->icon(0).pixmap(16, 16).toImage();
    const QImage warning = log.LvDiagLog()->topLevelItem(2)->icon(0).pixmap(16, 16).toImage();
    const QColor e = error.pixelColor(8, 8), w = warning.pixelColor(8, 8);
    EXPECT_GT(e.red(), 150);
    EXPECT_LT(e.green(), 80);
    EXPECT_GT(w.red(), 200);
    EXPECT_GT(w.green(), 120);
    EXPECT_LT(w.blue(), 80);

    log.show();
    EXPECT_EQ(log.LvDiagLog()->topLevelItemCount(), 3);
    log.resize(600, 300);
    EXPECT_EQ(log.LvDiagLog()->columnWidth(0), log.LvDiagLog()->width() - 22);
}

// The time of a row is the time of day in the locale's long time format, hours, minutes and
// seconds, without the time zone that format carries: written out by hand for two locales
// whose formats differ (Russian "HH:mm:ss", Finnish "H.mm.ss").
TEST(SessionLogTest, TheTimeIsTheLocalesLongTimeWithoutTheZone) {
    const struct {
        QLocale locale;
        QTime time;
        const char* shown;
    } cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), QTime(14, 3, 27), "14:03:27"},
        {QLocale(QLocale::Russian, QLocale::Russia), QTime(9, 5, 7), "09:05:07"},
        {QLocale(QLocale::Finnish, QLocale::Finland), QTime(14, 3, 27), "14.03.27"},
        {QLocale(QLocale::Finnish, QLocale::Finland), QTime(9, 5, 7), "9.05.07"},
    };
    for (const auto& c : cases) {
        const ScopedLocale locale(c.locale);
        ManualClock clock;
        clock.SetTimeOfDay(c.time);
        TFConnectionLog log(clock);
        log.LogEvent("ReadByte", "x", ekError);
        EXPECT_EQ(ColumnTexts(log.LvDiagLog()),
                  QStringList{QStringLiteral("[Error] (%1) ReadByte: x").arg(c.shown)})
            << c.locale.name().toStdString();
    }
}

} // namespace
