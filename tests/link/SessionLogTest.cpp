#include "support/ListText.h"

#include "common/Clock.h"
#include "common/TimeText.h"
#include "link/TFConnectionLog.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TEST(SessionLogTest, RowsCarryKindTimeSourceAndMessageAsGiven) {
    ManualClock clock;
    clock.SetTimeOfDay(QTime(14, 3, 27));
    TFConnectionLog log(clock); // never shown: rows are kept all the same
    log.LogEvent("ReadByte", "Ошибка получения длины сообщения|", ekError);
    log.LogEvent("Query", "Нет ответа от адаптера|Проверьте подключение адаптера|.", ekError);
    log.LogEvent("CheckEngine", "Ошибка чтения параметров", ekWarning);
    log.LogEvent("Ignored", "kind 2 is no kind", 2);
    const QString t = LongTimeText(QTime(14, 3, 27));
    EXPECT_EQ(ColumnTexts(log.LvDiagLog()),
              (QStringList{"[Error] (" + t + ") ReadByte: Ошибка получения длины сообщения|",
                           "[Error] (" + t +
                               ") Query: Нет ответа от адаптера|Проверьте подключение адаптера|.",
                           "[Warning] (" + t + ") CheckEngine: Ошибка чтения параметров"}));
    EXPECT_FALSE(t.contains("UTC"));
    EXPECT_TRUE(t.contains("14") && t.contains("03") && t.contains("27"));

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

} // namespace
