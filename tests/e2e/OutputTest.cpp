// Where the record goes: a log inside the swept tree is never deleted, and an output that
// cannot be written is found before files go.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixture.h"
#include "support/Process.h"
#include "support/Target.h"

using namespace testsupport;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `extsweep -ext log > sweep.log` run in the tree: the file being written is reported as not
// deletable, every other match goes. A report names it the same way, so -test shows what the
// real run will do. On Windows the log is known by its identity, not by the sharing of its
// handle: a launcher that opens it with FILE_SHARE_DELETE (winprobe) gets the same record.
struct OwnOutputCase {
    const char* name;
    std::string redirect;  // the shell's redirection of one output into the tree; empty:
                           // winprobe opens the log, sharing its deletion (Windows only)
    std::string log;       // the root-relative file it writes to
    bool isStandardOutput;
    bool reportOnly;
};

void PrintTo(const OwnOutputCase& c, std::ostream* os) {
    *os << c.name;
}

class OwnOutput : public testing::TestWithParam<OwnOutputCase> {};

TEST_P(OwnOutput, IsNeverDeleted) {
    const OwnOutputCase& c = GetParam();
    const auto& target = CurrentTarget();
    if (c.redirect.empty() && !target.wine) GTEST_SKIP() << "a Windows launcher";
    // The log is there before the run, so its place in the listing is known; the shell's
    // redirection only empties it.
    Fixture fixture({"a.log", "keep.txt", "sub/b.log", c.log});
    const std::vector<ListedName> listed = target.List(fixture, "");
    const std::string test = c.reportOnly ? " -test" : "";
    std::vector<std::string> command;
    if (c.redirect.empty()) {
        command = target.RawCommand(" -ext log" + test);
        command.insert(command.begin() + 1,
                       "EXTSWEEP_PROBE_OUTPUT=" + target.ToolPath(fixture.Root() + "/" + c.log));
    } else {
        const std::vector<std::string> tool = target.Command({});
        std::string line = "exec";
        for (std::size_t i = 0; i < tool.size(); ++i) line += " \"$" + std::to_string(i) + "\"";
        command = {"/bin/sh", "-c", line + " -ext log" + test + " " + c.redirect + " " + c.log};
        command.insert(command.end(), tool.begin(), tool.end());
    }
    const auto result = RunProcess(command, fixture.Root());

    const std::string root = target.ToolPath(fixture.Root()) + target.separator;
    std::string lines;
    const auto matched = [&](const std::string& path) {
        lines += c.reportOnly ? path + " marked for delete.\n" : "Deleted: " + path + "\n";
    };
    for (const ListedName& name : listed) {
        if (name.shown == c.log) {
            lines += "Error deleteing: " + root + name.shown + "\n";
        } else if (name.shown == "a.log") {
            matched(root + name.shown);
        } else if (name.shown == "sub") {
            matched(root + "sub" + target.separator + "b.log");
        }
    }
    const std::string expected = target.LineEnds(
        lines + "Total files found: 3, Total files deleted: " + (c.reportOnly ? "0" : "2") +
        (c.reportOnly ? "\nProgram is running in test (report) mode." : ""));
    EXPECT_EQ(result.status, 2);
    if (c.isStandardOutput) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ReadFile(fixture.Root() + "/" + c.log), expected);
    } else {
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ReadFile(fixture.Root() + "/" + c.log), "");
    }
    EXPECT_EQ(fixture.KindOf(c.log), 'f');
    EXPECT_EQ(fixture.KindOf("a.log"), c.reportOnly ? 'f' : 0);
    EXPECT_EQ(fixture.KindOf("sub/b.log"), c.reportOnly ? 'f' : 0);
    EXPECT_EQ(fixture.KindOf("keep.txt"), 'f');
}

const OwnOutputCase kOwnOutputs[] = {
    {"StandardOutput", ">", "sweep.log", true, false},
    {"StandardError", "2>", "err.log", false, false},
    {"StandardOutputSharingDelete", "", "shared.log", true, false},
    {"ReportNamesStandardOutput", ">", "sweep.log", true, true},
    {"ReportNamesStandardError", "2>", "err.log", false, true},
    {"ReportNamesOutputSharingDelete", "", "shared.log", true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, OwnOutput, testing::ValuesIn(kOwnOutputs),
                         [](const testing::TestParamInfo<OwnOutputCase>& info) {
                             return info.param.name;
                         });

std::vector<std::string> TwentyMatches() {
    std::vector<std::string> tree = {"keep.txt"};
    for (int i = 0; i < 10; ++i) {
        tree.push_back("f" + std::to_string(i) + ".obj");
        tree.push_back("sub/g" + std::to_string(i) + ".obj");
    }
    return tree;
}

int CountLeft(const Fixture& fixture, const std::vector<std::string>& tree) {
    int left = 0;
    for (const std::string& entry : tree) left += fixture.KindOf(entry) != 0 ? 1 : 0;
    return left;
}

// An output that is closed from the start cannot hold a record: nothing may be touched.
class ClosedStandardOutput : public testing::TestWithParam<bool> {};

TEST_P(ClosedStandardOutput, TouchesNothing) {
    const bool reportOnly = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX descriptors";
    const std::vector<std::string> tree = TwentyMatches();
    Fixture fixture(tree);
    std::vector<std::string> command = {"/bin/sh",     "-c",          "exec \"$0\" \"$@\" >&-",
                                        target.binary, "-ext",        "obj",
                                        "-path",       fixture.Root()};
    if (reportOnly) command.push_back("-test");
    const auto result = RunProcess(command);

    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "") << "nothing said why the run stopped";
    EXPECT_EQ(CountLeft(fixture, tree), static_cast<int>(tree.size()));
}

INSTANTIATE_TEST_SUITE_P(Modes, ClosedStandardOutput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ReportOnly" : "Deleting";
                         });

// On a full disk the first line cannot be written: the first line is flushed before the
// second file goes, so at most one file is lost without its line.
TEST(FullDisk, CostsAtMostOneFile) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "/dev/full";
    const std::vector<std::string> tree = TwentyMatches();
    Fixture fixture(tree);
    const auto result = RunProcess({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", target.binary,
                                    "-ext", "obj", "-path", fixture.Root()});

    EXPECT_EQ(result.status, 3);
    EXPECT_GE(CountLeft(fixture, tree), static_cast<int>(tree.size()) - 1);
    EXPECT_EQ(fixture.KindOf("keep.txt"), 'f');
}

// The status is read after the last write: an output that takes nothing, not even the totals
// line of an empty tree, ends the run with 3; and a failed output outranks a folder that could
// not be listed (2).
struct DeadOutputCase {
    const char* name;
    std::vector<std::string> tree;
    std::string path;  // root-relative
};

void PrintTo(const DeadOutputCase& c, std::ostream* os) {
    *os << c.name;
}

class DeadOutput : public testing::TestWithParam<DeadOutputCase> {};

TEST_P(DeadOutput, EndsWithStatusThree) {
    const DeadOutputCase& c = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "/dev/full";
    Fixture fixture(c.tree);
    const auto result = RunProcess({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", target.binary,
                                    "-ext", "obj", "-path", fixture.Root() + "/" + c.path});
    EXPECT_EQ(result.status, 3);
}

const DeadOutputCase kDeadOutputs[] = {
    {"EmptyTree", {"empty/"}, "empty"},
    {"FolderNotListed", {"keep.txt"}, "missing"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeadOutput, testing::ValuesIn(kDeadOutputs),
                         [](const testing::TestParamInfo<DeadOutputCase>& info) {
                             return info.param.name;
                         });

// Standard output and standard error both written to files in the tree: neither is deleted.
TEST(OwnOutput, BothStreamsAreKept) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "Windows cannot delete an open file anyway";
    Fixture fixture({"out.log", "err.log", "a.log"});
    const auto result =
        RunProcess({"/bin/sh", "-c", "exec \"$0\" -ext log > out.log 2> err.log", target.binary},
                   fixture.Root());
    EXPECT_EQ(result.status, 2);
    const std::string log = ReadFile(fixture.Root() + "/out.log");
    EXPECT_NE(log.find("Error deleteing: " + fixture.Root() + "/out.log\n"), std::string::npos);
    EXPECT_NE(log.find("Error deleteing: " + fixture.Root() + "/err.log\n"), std::string::npos);
    EXPECT_NE(log.find("Deleted: " + fixture.Root() + "/a.log\n"), std::string::npos);
    EXPECT_EQ(fixture.KindOf("out.log"), 'f');
    EXPECT_EQ(fixture.KindOf("err.log"), 'f');
    EXPECT_EQ(fixture.KindOf("a.log"), 0);
}

}  // namespace
