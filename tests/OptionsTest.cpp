/*
 * Feeds token lists to SwitchTable::Parse, turns the filled table into an Options with ReadOptions
 * and compares its fields, then checks the text ExtensionListWarnings builds from a
 * comma-separated list. The program's name goes in front of the tokens before parsing, as in a
 * real argv. Runs that carry -ext are rows of one parameterized test; help, version and excluded
 * folders go through the Read helper. Command lines share no state, because a new table is built
 * for each.
 */
#include "cmdline/Options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using extsweep::Options;
using extsweep::ReadOptions;
using extsweep::SwitchTable;

struct OptionsCase {
    const char* name;
    std::vector<const char*> tokens;  // after the program's name
    // The first -ext wins: with "-ext obj -ext pch" the list stays "obj" and "pch" is reported as
    // unexpected.
    std::string extensionList;
    bool reportOnly;
    // The first non-empty root wins, in either form, and an empty one leaves room for a later one.
    // A refused second root is reported as it was typed: "-path b" gives "b", while "-path:b"
    // gives the whole token.
    std::string root;
    // Empty when no switch is unknown. With several, the first is named: "-Test -x" gives "-Test",
    // which also shows that case matters, as reportOnly stays false.
    std::string unknownSwitch;
    // Null and "" differ here: EmptyStrayWord expects an argument that is present but empty.
    const char* unexpected;  // the first unused value, or null
};

// clang-format off
const OptionsCase kCases[] = {
    {"Full", {"-ext", "obj,pch", "-test", "-path", "src"}, "obj,pch", true, "src", "", nullptr},
    {"ColonForm", {"-ext", "obj", "-path:src"}, "obj", false, "src", "", nullptr},
    {"PathAfterColonFormIsASecondRoot", {"-path:a", "-ext", "obj", "-path", "b"}, "obj", false, "a", "", "b"},
    {"ColonFormAfterPathIsASecondRoot", {"-ext", "obj", "-path", "a", "-path:b"}, "obj", false, "a", "", "-path:b"},
    {"SecondColonFormIsASecondRoot", {"-ext", "obj", "-path:a", "-path:b"}, "obj", false, "a", "", "-path:b"},
    {"SecondRootIsNamedInCommandLineOrder", {"-ext", "obj", "-path:a", "-path:b", "stray"}, "obj", false, "a", "", "-path:b"},
    {"EmptyColonFormNamesNoRoot", {"-ext", "obj", "-path:", "-path:b"}, "obj", false, "b", "", nullptr},
    {"EmptyPathNamesNoRoot", {"-ext", "obj", "-path", "", "-path:b"}, "obj", false, "b", "", nullptr},
    {"DoubleDashColonFormIsNoRoot", {"-ext", "obj", "--path:a"}, "obj", false, "", "--path:a", nullptr},
    {"ExcludeValueIsUsed", {"-ext", "obj", "-exclude", "a,b"}, "obj", false, "", "", nullptr},
    {"SecondExcludeValueIsUnexpected", {"-ext", "obj", "-exclude", "a", "-exclude", "b"}, "obj", false, "", "", "b"},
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
    // Holds for the whole table only because its rows all pass -ext; a run without it needs a test
    // of its own.
    EXPECT_TRUE(options.hasExtensions);
    EXPECT_EQ(options.extensionList, c.extensionList);
    EXPECT_EQ(options.reportOnly, c.reportOnly);
    EXPECT_EQ(options.root, c.root);
    EXPECT_EQ(options.unknownSwitch, c.unknownSwitch);
    EXPECT_EQ(options.hasUnexpectedArgument, c.unexpected != nullptr);
    // Null marks a row with no unused value, so there is no text to compare.
    if (c.unexpected != nullptr) {
        EXPECT_EQ(options.unexpectedArgument, c.unexpected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionsTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OptionsCase>& info) {
                             // GoogleTest builds the test's name from this, so row names must be
                             // unique and free of blanks and punctuation.
                             return info.param.name;
                         });

Options Read(std::vector<const char*> tokens) {
    // Parse gets a full argv, so the program's name must come first. The vector is taken by value,
    // which leaves the caller's tokens unchanged.
    tokens.insert(tokens.begin(), "extsweep");
    SwitchTable table;
    table.Parse(static_cast<int>(tokens.size()), tokens.data());
    return ReadOptions(table);
}

// Help and version are asked for by a switch or a value anywhere; nothing else is either.
TEST(ReadOptions, HelpAndVersionAnywhere) {
    // The row of near misses puts ten spellings on one command line, so a single one taken for
    // help or version fails it.
    const struct {
        std::vector<const char*> tokens;
        bool help;
        bool version;
    } cases[] = {
        {{"--help"}, true, false},
        {{"-help"}, true, false},
        {{"-h"}, true, false},
        {{"-?"}, true, false},
        {{"/?"}, true, false},
        {{"-ext", "/?"}, true, false},
        {{"-ext", "obj", "-path", "-h"}, true, false},
        {{"obj", "-?"}, true, false},
        {{"--version"}, false, true},
        {{"-ext", "obj", "-version"}, false, true},
        {{"-ext", "obj", "--version", "-h"}, true, true},
        {{"-Help", "-H", "--HELP", "/h", "-?x", "?", "-v", "-V", "--Version", "-versions"},
         false,
         false},
        {{"-ext", "-help:", "-path:-h"}, false, false},
    };
    for (const auto& c : cases) {
        const Options options = Read(c.tokens);
        // back() needs at least one token, so a row must not be empty.
        EXPECT_EQ(options.help, c.help) << c.tokens.back();
        EXPECT_EQ(options.version, c.version) << c.tokens.back();
    }
}

TEST(ReadOptions, ExcludedFolders) {
    const Options given = Read({"-ext", "obj", "-exclude", "vendor,.git"});
    EXPECT_TRUE(given.hasExcludedFolders);
    EXPECT_EQ(given.excludedFolders, "vendor,.git");
    // A bare -exclude still sets the flag, which tells an empty list from a switch that was not
    // given.
    const Options empty = Read({"-ext", "obj", "-exclude"});
    EXPECT_TRUE(empty.hasExcludedFolders);
    EXPECT_EQ(empty.excludedFolders, "");
    EXPECT_FALSE(Read({"-ext", "obj"}).hasExcludedFolders);
}

// One line per item that cannot mean what it seems to, the first reason that holds, each item
// once (items equal without regard to case are one).
TEST(ExtensionListWarnings, NamesEachOddItemOnce) {
    const struct {
        const char* list;
        // Spelled as first met in the list: ".obj,.OBJ,pch,.obj" yields just ".obj".
        std::vector<std::string> named;  // the items named, in order
    } cases[] = {
        {"obj,pch,,*", {}},
        {"o bj", {}},
        {".obj", {".obj"}},
        {"*.obj", {"*.obj"}},
        {"obj.", {"obj."}},
        {"o*,*o,**", {"o*", "*o", "**"}},
        {"?,ob?", {"?", "ob?"}},
        {"obj;pch", {"obj;pch"}},
        {"a/b", {"a/b"}},
        {" pch,pch ,\tx", {" pch", "pch ", "\tx"}},
        {".obj,.OBJ,pch,.obj", {".obj"}},
        {"x, pch,.obj", {" pch", ".obj"}},
    };
    for (const auto& c : cases) {
        std::string expected;
        for (const std::string& item : c.named) expected += "\"" + item + "\"";
        std::string named;
        const std::string warnings = extsweep::ExtensionListWarnings(c.list);
        // Collects the quoted items from the warnings. The loop has no step expression: the search
        // in the condition and the += 5 below move it forward.
        for (std::string::size_type at = 0;
             (at = warnings.find("item \"", at)) != std::string::npos;) {
            // Skips "item " to land on the opening quote, which also keeps the next search from
            // finding the same match.
            at += 5;
            // Starts past the opening quote, since in an item such as " pch" that quote is itself
            // followed by a blank.
            const auto end = warnings.find("\" ", at + 1);
            // Keeps both quotes, so blanks at an item's ends show in the comparison. In text
            // starting with item ".obj" the quotes are at 5 and 10, and 10 + 1 - 5 takes 6
            // characters.
            named += warnings.substr(at, end + 1 - at);
        }
        EXPECT_EQ(named, expected) << c.list;
        // Counting line ends catches extra lines that the search for quoted items would pass over.
        const std::string::size_type lines = std::count(warnings.begin(), warnings.end(), '\n');
        EXPECT_EQ(lines, c.named.size()) << c.list;
    }
}

}  // namespace
