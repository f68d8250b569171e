/*
 * Checks ChannelValue, which turns a raw response into one chart channel's number, for the engine
 * record in the Euro-II and Russia-83 layouts and for the ADC record. Hand-built responses give
 * each tested offset its own byte and fill the rest with 0xAA; ExpectValues runs a table of cases
 * and names the channel and layout on failure. Other tests check that the russia83 flag rather
 * than the length picks the layout, that a response one byte too short or an unknown channel gives
 * no value, and that a missing value logs one warning row.
 */
#include "charts/ChannelValue.h"

#include "support/PayloadLengths.h"
#include "support/Payloads.h"
#include "support/RecordingLog.h"

#include <QByteArray>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Bytes = PayloadBytes;

// Bytes not named are 0xAA: a channel reading the wrong offset gives a wrong number.
QByteArray Filled(int length, const Bytes& bytes) {
    return Payload(length, bytes, char(0xAA));
}

// Offsets 0 to 20 are common to both layouts; every quantity has its own value so a channel
// that reads the wrong offset gives a wrong number.
const Bytes kCommon = {{0, 0x01}, {9, 0x50}, {10, 128}, {11, 50}, {12, 25},  {13, 80}, {14, 30},
                       {15, 31},  {16, 0},   {17, 255}, {18, 90}, {19, 200}, {20, 85}};

QByteArray EuroII() {
    Bytes b = kCommon;
    b.insert(b.end(), {{21, 128},
                       {22, 0x03},
                       {23, 0x10},
                       {24, 0x27},
                       {25, 0x34},
                       {26, 0x12},
                       {27, 0x58},
                       {28, 0x02},
                       {29, 0xF4},
                       {30, 0x01},
                       {31, 0x00},
                       {32, 0x02}});
    return Filled(35, b);
}

QByteArray Russia83() {
    Bytes b = kCommon;
    // Offset 9 appears twice, after kCommon's 0x50; the Russia-83 expectations rely on this later
    // 168 taking effect: channel 0 gives 168 - 40 = 128, against 0x50 - 40 = 40 for Euro-II.
    b.insert(b.end(), {{9, 168},
                       {21, 0x10},
                       {22, 0x27},
                       {23, 0x34},
                       {24, 0x12},
                       {25, 0x58},
                       {26, 0x02},
                       {27, 0xF4},
                       {28, 0x01},
                       {29, 0x00},
                       {30, 0x02}});
    return Filled(31, b);
}

QByteArray Adc() {
    return Filled(11,
                  {{0, 0x03}, {1, 255}, {2, 80}, {3, 128}, {4, 255}, {5, 64}, {6, 192}, {9, 0xFD}});
}

struct Case {
    int channel;
    bool russia83;
    QByteArray response;
    double expected;
};

void ExpectValues(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const auto value = ChannelValue(c.response, c.channel, c.russia83);
        // An ASSERT inside a void helper returns only from ExpectValues, so a missing value skips
        // the rest of that table but not the calling test.
        ASSERT_TRUE(value.has_value()) << "channel " << c.channel << (c.russia83 ? " R83" : "");
        EXPECT_DOUBLE_EQ(*value, c.expected)
            << "channel " << c.channel << (c.russia83 ? " R83" : "");
    }
}

} // namespace

TEST(ChannelValue, EuroIIEngineChannels) {
    const QByteArray e = EuroII();
    ExpectValues({
        {0, false, e, 40},
        {1, false, e, 14.7},
        {2, false, e, 50},
        {3, false, e, 1000},
        {4, false, e, 800},
        {5, false, e, 30},
        {6, false, e, 31},
        {7, false, e, 0.5},
        {8, false, e, 127.5},
        {9, false, e, 90},
        {10, false, e, 15.2},
        {11, false, e, 850},
        {12, false, e, 0.5},
        {13, false, e, 80},
        {14, false, e, 466},
        {15, false, e, 100},
        {16, false, e, 10},
        {17, false, e, 4},
    });
}

TEST(ChannelValue, Russia83EngineChannels) {
    const QByteArray r = Russia83();
    ExpectValues({
        {0, true, r, 128},
        {1, true, r, -0.34375},
        {2, true, r, 50},
        {3, true, r, 1000},
        {4, true, r, 800},
        {5, true, r, 30},
        {6, true, r, 31},
        {7, true, r, 0.5},
        {8, true, r, 127.5},
        {9, true, r, 90},
        {10, true, r, 15.2},
        {11, true, r, 850},
        {12, true, r, 0},
        {13, true, r, 80},
        {14, true, r, 466},
        {15, true, r, 100},
        {16, true, r, 10},
        {17, true, r, 4},
    });
}

TEST(ChannelValue, LayoutFollowsTheFlagNotTheLength) {
    // Each case reads one layout's bytes under the other. Channel 1 under Russia-83 is (offset 9 -
    // 128)/256 - 0.5, so Euro-II's 0x50 gives -0.6875 where Russia-83's own 168 gives -0.34375;
    // channel 13 is a low-byte-first pair over 125, read from offsets 21-22 under Russia-83 and
    // 23-24 under Euro-II, so Euro-II's own 0x10, 0x27 give 10000 / 125 = 80.
    ExpectValues({
        {1, true, EuroII(), (0x50 - 128) / 256.0 - 0.5},
        {12, true, EuroII(), 0},
        {13, true, EuroII(), (0x03 * 256 + 128) / 125.0},
        {13, false, Russia83(), 0x1234 / 125.0},
    });
    // Read as "Евро-II", a 31-byte record ends before the last quantity.
    EXPECT_EQ(ChannelValue(Russia83(), 17, false), std::nullopt);
}

TEST(ChannelValue, AdcChannelsInBothLayouts) {
    // Channels 18 to 23 each read one byte from offsets 1 to 6, scaled by 5/256 (channel 21 also
    // by 0.287): offset 2's 80 gives 400/256 = 1.5625 for channel 19. The expectations are the
    // same for both flag values.
    for (bool russia83 : {false, true}) {
        const QByteArray a = Adc();
        ExpectValues({
            {18, russia83, a, 4.98046875},
            {19, russia83, a, 1.5625},
            {20, russia83, a, 2.5},
            {21, russia83, a, 255 * 5 / 256.0 * 0.287},
            {22, russia83, a, 1.25},
            {23, russia83, a, 3.75},
            {24, russia83, a, 5},
            {24, russia83, Filled(11, {{9, 0xFF}}), 7},
        });
    }
}

// A channel has a value from the shortest response holding every byte it reads, and none one
// byte shorter: the chart then gets no point instead of a byte from beyond the response.
TEST(ChannelValue, TooShortResponseGivesNoValue) {
    for (const PayloadLength& q : kPayloadLengths) {
        for (bool russia83 : {false, true}) {
            // "Россия-83" has no oxygen sensor: its chart reads 0 from any answer at all.
            const int needed = russia83 ? std::max(q.russia83, 1) : q.euroII;
            const QByteArray full(needed, char(0x01));
            const QByteArray shorter(needed - 1, char(0x01));
            EXPECT_TRUE(ChannelValue(full, q.channel, russia83))
                << q.quantity << " length " << needed << (russia83 ? " R83" : "");
            EXPECT_FALSE(ChannelValue(shorter, q.channel, russia83))
                << q.quantity << " length " << needed - 1 << (russia83 ? " R83" : "");
        }
    }
}

TEST(ChannelValue, UnknownChannelHasNoValue) {
    // 25 is one past the highest channel tested above; the same three numbers fail for both
    // layouts and both record kinds.
    for (int channel : {-1, 25, 100}) {
        EXPECT_FALSE(ChannelValue(EuroII(), channel, false)) << channel;
        EXPECT_FALSE(ChannelValue(Adc(), channel, true)) << channel;
    }
}

TEST(ChannelValue, MissingValueIsLoggedOnceAsAWarning) {
    RecordingLog log;
    EXPECT_EQ(ChannelValue(QByteArray(), 0, false, log), std::nullopt);
    ASSERT_EQ(log.rows.size(), 1);
    EXPECT_TRUE(log.rows[0].startsWith(QStringLiteral("W "))) << log.rows[0].toStdString();
    EXPECT_TRUE(log.rows[0].endsWith(QStringLiteral(": 0"))) << log.rows[0].toStdString();

    // A present value must leave the log untouched, so only the failing call wrote the row above.
    log.Clear();
    EXPECT_EQ(ChannelValue(EuroII(), 3, false, log), std::optional<double>(1000));
    EXPECT_TRUE(log.rows.isEmpty());
}
