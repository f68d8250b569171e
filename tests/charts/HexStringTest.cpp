#include "charts/HexString.h"

// ScriptedPrompts::OpenFileName leaves a parameter unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "support/ScriptedPrompts.h"
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

namespace {

struct HexCase {
    const char* text;
    const char* bytes; // hex digits of the expected result
    bool box;          // "Exception in HexString" expected
};

class HexStringCases : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexStringCases, YieldsBytesBeforeFaultAndOneBoxPerFault) {
    const HexCase& c = GetParam();
    ScriptedPrompts prompts;
    EXPECT_EQ(HexString(QString::fromUtf8(c.text), &prompts).toHex(), QByteArray(c.bytes));
    EXPECT_EQ(prompts.messages,
              c.box ? QStringList{QStringLiteral("Exception in HexString")} : QStringList{});
    EXPECT_TRUE(prompts.infos.isEmpty());
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_TRUE(prompts.warnings.isEmpty());
    // Without a prompt sink the same bytes come back and nothing is shown.
    EXPECT_EQ(HexString(QString::fromUtf8(c.text), nullptr).toHex(), QByteArray(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Notation, HexStringCases,
    ::testing::Values(
        // The catalogue's two requests and their decimal spelling.
        HexCase{"#$21#1", "2101", false}, HexCase{"#$21#$03", "2103", false},
        HexCase{"#33#1", "2101", false},
        // "$" dropped anywhere, extra hex digits ignored, a trailing "#" ignored.
        HexCase{"#$21#1$", "2101", false}, HexCase{"#$2103", "21", false},
        HexCase{"#$21#", "21", false}, HexCase{"#$$fF", "ff", false},
        HexCase{"ab#$21", "21", false},
        // Decimal groups keep the low 8 bits of a signed 32-bit integer.
        HexCase{"#256", "00", false}, HexCase{"#-1", "ff", false},
        HexCase{"#2147483647", "ff", false}, HexCase{"#-2147483648", "00", false},
        // Nothing to parse: no bytes, no box.
        HexCase{"", "", false}, HexCase{"2101", "", false}, HexCase{"#", "", false},
        // Faulty decimal groups: the bytes before them, one box.
        HexCase{"#$21#x", "21", true}, HexCase{"#$21##1", "21", true},
        HexCase{" #$21#1 ", "21", true}, HexCase{"#2147483648", "", true},
        HexCase{"#1#x#3", "01", true},
        // A hexadecimal group without two hex digits is a fault as well.
        HexCase{"#$2", "", true}, HexCase{"#1#$g1#3", "01", true}, HexCase{"#$", "", true}));

} // namespace
