#include "cmdline/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using extsweep::Options;
using extsweep::ReadOptions;
using extsweep::SwitchTable;

struct OptionsCase {
    const char* name;
    std::vector<const char*> tokens;  // after the program's name
    std::string extensionList;
    bool reportOnly;
    std::string root;
    std::string unknownSwitch;
    const char* unexpected;  // the first unused value, or null
};

// clang-format off
const OptionsCase kCases[] = {
    {"Full", {"-ext", "obj,pch", "-test", "-path", "src"}, "obj,pch", true, "src", "", nullptr},
    {"ColonForm", {"-ext", "obj", "-path:src"}, "obj", false, "src", "", nullptr},
    {"PathWinsOverColonForm", {"-path:a", "-ext", "obj", "-path", "b"}, "obj", false, "b", "", nullptr},
    {"EmptyPathFallsBackToColonForm", {"-ext", "obj", "-path", "-path:b"}, "obj", false, "b", "", nullptr},
    {"EmptyPathValueIsUsed", {"-ext", "obj", "-path", ""}, "obj", false, "", "", nullptr},
    {"WordBeforeFirstSwitch", {"obj", "-ext", "obj"}, "obj", false, "", "", "obj"},
    {"WordAfterTest", {"-ext", "obj", "-test", "build"}, "obj", true, "", "", "build"},
    {"SpacedDash", {"-ext", "obj", "-", "test"}, "obj", false, "", "", "-"},
    {"EnDash", {"-ext", "obj", "\xe2\x80\x93test"}, "obj", false, "", "", "\xe2\x80\x93test"},
    {"FolderWithoutPath", {"-ext", "obj", "C:\\src"}, "obj", false, "", "", "C:\\src"},
    {"WordAfterColonForm", {"-ext", "obj", "-test", "-path:", "build"}, "obj", true, "", "", "build"},
    {"PathWithBlankUnquoted", {"-ext", "obj", "-path", "C:\\Program", "Files"}, "obj", false, "C:\\Program", "", "Files"},
    {"RepeatedExt", {"-ext", "obj", "-ext", "pch"}, "obj", false, "", "", "pch"},
    {"RepeatedPath", {"-path", "a", "-ext", "obj", "-path", "b"}, "obj", false, "a", "", "b"},
    {"FirstUnusedIsNamed", {"-ext", "obj", "x", "-test", "y"}, "obj", true, "", "", "x"},
    {"EmptyStrayWord", {"-ext", "obj", "-test", ""}, "obj", true, "", "", ""},
    {"UnknownSwitch", {"-ext", "obj", "-Test", "-x"}, "obj", false, "", "-Test", nullptr},
    {"NegativeNumberIsTheExtValue", {"-ext", "-5"}, "-5", false, "", "", nullptr},
};
// clang-format on

void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class OptionsTable : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTable, ReadsTheRun) {
    const OptionsCase& c = GetParam();
    std::vector<const char*> argv = {"extsweep"};
    argv.insert(argv.end(), c.tokens.begin(), c.tokens.end());
    SwitchTable table;
    table.Parse(static_cast<int>(argv.size()), argv.data());
    const Options options = ReadOptions(table);
    EXPECT_TRUE(options.hasExtensions);
    EXPECT_EQ(options.extensionList, c.extensionList);
    EXPECT_EQ(options.reportOnly, c.reportOnly);
    EXPECT_EQ(options.root, c.root);
    EXPECT_EQ(options.unknownSwitch, c.unknownSwitch);
    EXPECT_EQ(options.hasUnexpectedArgument, c.unexpected != nullptr);
    if (c.unexpected != nullptr) {
        EXPECT_EQ(options.unexpectedArgument, c.unexpected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionsTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OptionsCase>& info) {
                             return info.param.name;
                         });

}  // namespace
