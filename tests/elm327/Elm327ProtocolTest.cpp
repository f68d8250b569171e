#include "ElmLink.h"

#include <gtest/gtest.h>

TEST(Elm327Protocol, SmokeOverTheEmulatedDongle) {
    ElmLink l;
    ASSERT_TRUE(l.Open()) << l.log.rows.join('\n').toStdString();
    EXPECT_EQ(l.Query("2101").size(), 35);
    EXPECT_TRUE(l.log.rows.isEmpty()) << l.log.rows.join('\n').toStdString();
    for (const QString& s : l.log.tx)
        std::printf("TX %s\n", qPrintable(s));
    for (const QString& s : l.log.rx)
        std::printf("RX %s\n", qPrintable(s));
}
