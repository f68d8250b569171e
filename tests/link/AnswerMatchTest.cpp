#include "support/FakePort.h"

#include "link/protocol/AnswerMatch.h"

#include <gtest/gtest.h>

namespace {

TEST(AnswerMatch, AnAnswerFitsOnlyItsOwnRequest) {
    const struct {
        const char* request;
        const char* answer;
        AnswerFit fit;
    } cases[] = {
        {"2101", "6101AABB", AnswerFit::Positive},
        {"2101", "6103AABB", AnswerFit::Stray},     // the ADC record's answer
        {"21A1", "61A0494D4D4F", AnswerFit::Stray}, // the row before's answer
        {"1A90", "5A9058544132", AnswerFit::Positive},
        {"1A90", "61013B1112", AnswerFit::Stray}, // another service altogether
        {"2101", "61", AnswerFit::Stray},         // no identifier to tell by
        {"2101", "2101", AnswerFit::Stray},       // the request's own echo
        {"2101", "7F2112", AnswerFit::Negative},
        {"2101", "7F1A12", AnswerFit::Stray}, // a refusal of another service
        {"2101", "7F", AnswerFit::Stray},
        {"2101", "7F2178", AnswerFit::Pending},
        {"3E01", "7E", AnswerFit::Positive}, // TesterPresent echoes nothing
        {"81", "C16B8F", AnswerFit::Positive},
        {"180000", "58020171E0", AnswerFit::Positive}, // the codes: a count, no echo
        {"10810A", "5081", AnswerFit::Positive},
        {"10810A", "5080", AnswerFit::Positive}, // the session service names a wrong mode
        {"2300FD0040", "63112233", AnswerFit::Positive},
        {"2101", "", AnswerFit::Stray},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitOfAnswer(Hex(c.request), Hex(c.answer)), c.fit)
            << c.request << " > " << c.answer;
    }
}

TEST(AnswerMatch, ABrokenOffAnswerIsJudgedByWhatCame) {
    EXPECT_TRUE(CouldBeAnswerTo(Hex("2101"), Hex("6101AA")));
    EXPECT_TRUE(CouldBeAnswerTo(Hex("2101"), Hex("61")));
    EXPECT_TRUE(CouldBeAnswerTo(Hex("2101"), Hex("7F")));
    EXPECT_FALSE(CouldBeAnswerTo(Hex("2101"), Hex("6103AA")));
    EXPECT_FALSE(CouldBeAnswerTo(Hex("2101"), Hex("5A90")));
    EXPECT_FALSE(CouldBeAnswerTo(Hex("2101"), Hex("7F1A")));
    EXPECT_EQ(AnswerHead(Hex("61013B1112")), QStringLiteral("61 01 3B 11 12"));
    EXPECT_EQ(AnswerHead(Hex("6101000102030405060708")),
              QStringLiteral("61 01 00 01 02 03 04 05 …"));
}

} // namespace
