/*
 * Feeds argument lists shaped like main's argv to SwitchTable and checks what it reports back. One
 * parameterized test runs the table of cases: it parses a list, then probes the result through
 * HasSwitch and GetArgument, both for what must be there and for what must not. The plain tests
 * after it cover the value that is thrown, a second Parse on the same object, and IsSwitch by
 * itself.
 */
#include "cmdline/SwitchTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using extsweep::SwitchTable;
using Values = std::vector<std::string>;

struct ParseCase {
    const char* name;
    std::vector<const char*> tokens;        // after the program's name
    // Counts distinct switches, not tokens: "-ext a -ext b c" gives 1. In that case the values are
    // "a" and "c", as the value right after the repeated switch is dropped and the next loose one
    // is appended.
    int result;                             // what Parse returns
    // A switch given without a value is listed with one empty string, not with an empty list.
    std::map<std::string, Values> entries;  // every switch the table must hold, all values
    std::vector<std::string> absent;        // names HasSwitch must deny
};

// clang-format off
const ParseCase kParseCases[] = {
    {"NoTokens", {}, 0, {}, {"-ext"}},
    {"OnlyValues", {"obj", "pch"}, 0, {}, {"obj", "pch"}},
    {"ExtAsLastToken", {"-ext"}, 1, {{"-ext", {""}}}, {}},
    {"SwitchIsNotAValue", {"-test", "-path", "C:\\src"}, 2, {{"-test", {""}}, {"-path", {"C:\\src"}}}, {}},
    {"FullExample", {"-ext", "obj,pch", "-test", "-path", "C:\\src"}, 3,
     {{"-ext", {"obj,pch"}}, {"-test", {""}}, {"-path", {"C:\\src"}}}, {}},
    {"NegativeNumberIsAValue", {"-ext", "-5"}, 1, {{"-ext", {"-5"}}}, {"-5"}},
    {"LoneDashIsAValue", {"-ext", "-"}, 1, {{"-ext", {"-"}}}, {"-"}},
    {"DoubleDashIsAName", {"--ext", "x"}, 1, {{"--ext", {"x"}}}, {"-ext"}},
    {"NamesAreCaseSensitive", {"-EXT", "obj"}, 1, {{"-EXT", {"obj"}}}, {"-ext"}},
    {"ColonStaysInTheName", {"-path:C:\\src"}, 1, {{"-path:C:\\src", {""}}}, {"-path"}},
    {"EqualsSignIsASwitch", {"-="}, 1, {{"-=", {""}}}, {}},
    {"LooseValuesAreAppended", {"-path", "C:\\Program", "Files"}, 1, {{"-path", {"C:\\Program", "Files"}}}, {}},
    {"RepeatedSwitchKeepsFirst", {"-ext", "a", "-ext", "b", "c"}, 1, {{"-ext", {"a", "c"}}}, {}},
    {"ValuesBeforeFirstSwitchDropped", {"x", "-test", "y"}, 1, {{"-test", {"y"}}}, {"x"}},
    {"EmptyTokenAfterSwitchIsItsValue", {"-ext", "", ""}, 1, {{"-ext", {"", ""}}}, {}},
    {"DigitAfterDashIsValueEvenLater", {"-a", "b", "-9x"}, 1, {{"-a", {"b", "-9x"}}}, {}},
    {"ByteAbove127IsNoDigit", {"-\xb2", "v"}, 1, {{"-\xb2", {"v"}}}, {}},
};
// clang-format on

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, HoldsExactlyTheEntries) {
    const ParseCase& c = GetParam();
    // Parse expects the program's name at index 0, so even the case without tokens passes a count
    // of 1.
    std::vector<const char*> argv = {"extsweep"};
    argv.insert(argv.end(), c.tokens.begin(), c.tokens.end());
    SwitchTable table;
    EXPECT_EQ(table.Parse(static_cast<int>(argv.size()), argv.data()), c.result);
    for (const auto& [name, values] : c.entries) {
        // Fatal on purpose: for a missing switch the GetArgument calls below would throw an int
        // out of the test.
        ASSERT_TRUE(table.HasSwitch(name.c_str())) << name;
        for (std::uint32_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(table.GetArgument(name.c_str(), i), values[i]) << name << " value " << i;
        }
        // One index past the last expected value must throw, which catches surplus values: for "a"
        // and "c" it asks for index 2.
        EXPECT_THROW(table.GetArgument(name.c_str(), static_cast<std::uint32_t>(values.size())),
                     int);
    }
    for (const std::string& name : c.absent) {
        EXPECT_FALSE(table.HasSwitch(name.c_str())) << name;
        EXPECT_THROW(table.GetArgument(name.c_str(), 0), int);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseTable, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique.
                             return info.param.name;
                         });

TEST(SwitchTable, ThrowsPlainIntZero) {
    SwitchTable table;
    // EXPECT_THROW checks only the type, so the value needs a catch of its own.
    try {
        table.GetArgument("-ext", 0);
        FAIL() << "no throw";
    } catch (int value) {
        EXPECT_EQ(value, 0);
    }
}

TEST(SwitchTable, SecondParseForgetsTheFirst) {
    SwitchTable table;
    const char* first[] = {"extsweep", "-ext", "obj", "-test"};
    const char* second[] = {"extsweep", "-path", "x"};
    EXPECT_EQ(table.Parse(4, first), 2);
    EXPECT_EQ(table.Parse(3, second), 1);
    EXPECT_FALSE(table.HasSwitch("-ext"));
    EXPECT_FALSE(table.HasSwitch("-test"));
    EXPECT_EQ(table.GetArgument("-path", 0), "x");
}

TEST(SwitchTable, IsSwitchRules) {
    EXPECT_FALSE(SwitchTable::IsSwitch(nullptr));
    EXPECT_FALSE(SwitchTable::IsSwitch(""));
    EXPECT_FALSE(SwitchTable::IsSwitch("-"));
    EXPECT_FALSE(SwitchTable::IsSwitch("x-"));
    // A digit after the dash makes the token a value, so negative numbers can follow a switch.
    EXPECT_FALSE(SwitchTable::IsSwitch("-0"));
    EXPECT_TRUE(SwitchTable::IsSwitch("--"));
    EXPECT_TRUE(SwitchTable::IsSwitch("-a"));
}

}  // namespace
