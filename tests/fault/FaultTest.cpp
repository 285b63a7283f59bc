// Runs the built extsweep on real trees that fight back: folders it may not list, files it may
// not delete, links that lead out or round, trees too deep or too wide for a naive walk, odd
// names. Each run is checked against the reference model (TreeModel.h): the exact output, the
// status, and that exactly the reported files left the tree.
#include <ftw.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fault/Runs.h"
#include "fault/TreeModel.h"
#include "support/Fixture.h"
#include "support/Process.h"
#include "support/Target.h"

using testsupport::AllowOpenFiles;
using testsupport::CurrentTarget;
using testsupport::Fixture;
using testsupport::Node;
using testsupport::Report;
using testsupport::RunProcess;
using testsupport::Unprivileged;
using testsupport::WithShim;

namespace {

struct FaultCase {
    const char* name;
    std::vector<std::string> tree;  // as for Fixture
    std::string ext;                // the -ext value
    bool reportOnly;
    std::vector<std::string>
        reports;  // "K rel", K one of D M E L; the order comes from the listing
    // Modes set after the tree is made (rel "" is the root). A case with modes runs as an
    // unprivileged user, since root may list and delete whatever the modes say.
    std::vector<std::pair<std::string, mode_t>> modes = {};
    int openFileLimit = 0;  // a soft limit of open files for the run, when not 0
    // FaultShim.c's settings for the run ("EXTSWEEP_SHIM_NO_TYPES=1"); the model reads them too.
    std::vector<std::string> shim = {};
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::string> ReportTexts(const std::vector<Report>& reports) {
    std::vector<std::string> texts;
    for (const Report& report : reports)
        texts.push_back(std::string(1, report.kind) + " " + report.rel);
    std::sort(texts.begin(), texts.end());
    return texts;
}

// What the shim's settings make of the model's sweep.
void ShimIntoModel(const std::vector<std::string>& settings, testsupport::Sweep& sweep) {
    for (const std::string& setting : settings) {
        const auto equals = setting.find('=');
        const std::string name = setting.substr(0, equals);
        const std::string value = setting.substr(equals + 1);
        if (name == "EXTSWEEP_SHIM_NO_TYPES") sweep.noTypes = true;
        if (name == "EXTSWEEP_SHIM_EIO_AFTER") sweep.breakAfter = std::stoi(value);
        if (name == "EXTSWEEP_SHIM_FOLDER") sweep.breakFolder = value;
    }
}

class Fault : public testing::TestWithParam<FaultCase> {};

TEST_P(Fault, OutputStatusAndFilesLeft) {
    const FaultCase& c = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX file-system faults";
    if (c.openFileLimit != 0 && !AllowOpenFiles(8192)) {
        GTEST_SKIP() << "the hard limit of open files is below what a deep walk needs";
    }
    Fixture fixture(c.tree);
    std::vector<std::string> command;
    if (!c.modes.empty()) command = Unprivileged(fixture);
    for (const auto& [rel, mode] : c.modes) {
        ASSERT_EQ(chmod((fixture.Root() + (rel.empty() ? "" : "/" + rel)).c_str(), mode), 0) << rel;
    }

    Node base;
    Node root;
    ASSERT_TRUE(testsupport::ReadTree(fixture.Base(), base));
    ASSERT_TRUE(testsupport::ReadTree(fixture.Root(), root));
    testsupport::Sweep sweep;
    sweep.items = testsupport::Items(c.ext);
    sweep.reportOnly = c.reportOnly;
    sweep.unprivileged = !c.modes.empty() || geteuid() != 0;
    ShimIntoModel(c.shim, sweep);
    const std::vector<Report> reports = testsupport::Expect(&root, sweep);
    std::vector<std::string> wanted = c.reports;
    std::sort(wanted.begin(), wanted.end());
    ASSERT_EQ(ReportTexts(reports), wanted) << "the model disagrees with the case";

    if (c.openFileLimit != 0) {
        command.insert(command.end(), {"/bin/sh", "-c",
                                       "ulimit -S -n " + std::to_string(c.openFileLimit) +
                                           " && exec \"$0\" \"$@\""});
    }
    if (!c.shim.empty()) {
        const std::vector<std::string> shim = WithShim(c.shim);
        command.insert(command.end(), shim.begin(), shim.end());
    }
    command.insert(command.end(), {target.binary, "-ext", c.ext});
    if (c.reportOnly) command.push_back("-test");
    command.insert(command.end(), {"-path", fixture.Root()});
    const auto result = RunProcess(command);

    const bool failed = std::any_of(reports.begin(), reports.end(),
                                    [](const Report& r) { return r.kind == 'E' || r.kind == 'L'; });
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, failed ? 2 : 0);
    EXPECT_EQ(testsupport::FirstDifference(
                  result.out, testsupport::Render(reports, fixture.Root(), c.reportOnly)),
              "");
    Node after;
    ASSERT_TRUE(testsupport::ReadTree(fixture.Base(), after));
    EXPECT_TRUE(testsupport::Describe(after) == testsupport::Without(testsupport::Describe(base),
                                                                     testsupport::Removed(reports),
                                                                     "root"))
        << "entries other than the deleted ones changed";
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// 3,000 folders one inside the other: the path is far beyond PATH_MAX, and a walk that keeps
// each level open needs more handles than the usual soft limit of 1,024.
constexpr int kDepth = 3000;
const int kDepthFiles[] = {0, 1, 1000, 1021, 1022, 1023, 1024, 1025, 2047, 2999, 3000};

std::vector<std::string> DeepTree() {
    std::vector<std::string> tree;
    for (const int level : kDepthFiles) {
        tree.push_back(Repeat("d/", level) + "x.obj");
        tree.push_back(Repeat("d/", level) + "y.txt");
    }
    tree.push_back(Repeat("d/", kDepth));
    return tree;
}

std::vector<std::string> DeepReports() {
    std::vector<std::string> reports;
    for (const int level : kDepthFiles) reports.push_back("D " + Repeat("d/", level) + "x.obj");
    return reports;
}

// 100,000 files in one folder, every other one a match.
constexpr int kWidth = 100000;

std::vector<std::string> WideTree() {
    std::vector<std::string> tree;
    for (int i = 0; i < kWidth; ++i)
        tree.push_back("f" + std::to_string(i) + (i % 2 ? ".txt" : ".obj"));
    return tree;
}

std::vector<std::string> WideReports() {
    std::vector<std::string> reports;
    for (int i = 0; i < kWidth; i += 2) reports.push_back("D f" + std::to_string(i) + ".obj");
    return reports;
}

const std::string kLongName = std::string(251, 'n') + ".obj";  // 255 bytes, the most a name holds
const std::string kLongFolder = std::string(255, 'f');
const std::string kLongInner = std::string(251, 'g') + ".obj";
const std::string kLongPlain = std::string(255, 'm');

const std::vector<std::string> kOddNames = {"..obj",
                                            "...",
                                            ". a.obj",
                                            "a.obj.",
                                            "  .obj",
                                            "%n%n%s%s.obj",
                                            "100%.obj",
                                            "\xff\xfe.obj",
                                            "\xc3\xa9t\xc3\xa9.OBJ",
                                            ".obj",
                                            "obj",
                                            "a.obj ",
                                            kLongName,
                                            kLongPlain,
                                            kLongFolder + "/" + kLongInner,
                                            "sp ace/ lead.obj",
                                            ".dots./x.obj"};

// clang-format off
const FaultCase kCases[] = {
    // Permissions.
    {"UnlistableFolderIsReportedInPlace", {"a.obj", "closed/b.obj", "closed/inner/c.obj", "open/d.obj", "z.obj"}, "obj", false,
     {"D a.obj", "L closed", "D open/d.obj", "D z.obj"}, {{"closed", 0}}},
    {"UndeletableFilesAreReportedInPlace", {"a.obj", "ro/b.obj", "ro/c.txt", "ro/sub/d.obj", "e.obj"}, "obj", false,
     {"D a.obj", "E ro/b.obj", "D ro/sub/d.obj", "D e.obj"}, {{"ro", 0555}}},
    {"ReadableButNotSearchableFolder", {"r/a.obj", "r/b.txt", "r/sub/c.obj", "d.obj"}, "obj", false,
     {"E r/a.obj", "L r/sub", "D d.obj"}, {{"r", 0444}}},
    {"SearchableButNotReadableFolder", {"x/a.obj", "b.obj"}, "obj", false,
     {"L x", "D b.obj"}, {{"x", 0311}}},
    {"UnlistableRoot", {"a.obj"}, "obj", false, {"L "}, {{"", 0}}},
    {"ReportModeNeedsOnlyListing", {"ro/b.obj", "closed/c.obj", "d.obj"}, "obj", true,
     {"M ro/b.obj", "L closed", "M d.obj"}, {{"ro", 0555}, {"closed", 0}}},
    // Whether a link leads to a folder cannot be asked in a folder that cannot be searched.
    {"LinkInUnsearchableFolderIsLeftAlone", {"r/a.obj", "r/ln.obj@../x.txt", "x.txt"}, "obj", false,
     {"E r/a.obj"}, {{"r", 0444}}},

    // Listings that break off (FaultShim.c): what was delivered is swept, then the folder is
    // reported, after the lines of its sub-folders.
    {"ListingBreaksOffAfterItsEntries", {"a.obj", "sub/1.obj", "sub/2.obj", "z.obj"}, "obj", false,
     {"D a.obj", "D sub/1.obj", "D sub/2.obj", "L sub", "D z.obj"}, {}, 0,
     {"EXTSWEEP_SHIM_EIO_AFTER=2", "EXTSWEEP_SHIM_FOLDER=sub"}},
    {"ListingBreaksOffInReportMode", {"sub/deeper/x.obj", "y.obj"}, "obj", true,
     {"M sub/deeper/x.obj", "L sub", "M y.obj"}, {}, 0,
     {"EXTSWEEP_SHIM_EIO_AFTER=1", "EXTSWEEP_SHIM_FOLDER=sub"}},
    {"EveryListingBreaksOff", {"sub/x.obj"}, "obj", false,
     {"D sub/x.obj", "L sub", "L "}, {}, 0, {"EXTSWEEP_SHIM_EIO_AFTER=1"}},
    {"RootListingBreaksOffAtOnce", {"a.obj", "sub/b.obj"}, "*", false,
     {"L "}, {}, 0, {"EXTSWEEP_SHIM_EIO_AFTER=0"}},

    // A file system without entry types (ext2 made with -O ^filetype), through FaultShim.c.
    {"NoEntryTypesSweepsAlike", {"a.obj", "b.txt", "sub/c.obj", "sub/deeper/d.obj", "ln.obj@sub", "../out/x.obj",
      "out.obj@{base}/out", "fl.obj@b.txt", "gone.obj@nowhere"}, "obj", false,
     {"D a.obj", "D sub/c.obj", "D sub/deeper/d.obj", "D fl.obj", "D gone.obj"}, {}, 0, {"EXTSWEEP_SHIM_NO_TYPES=1"}},
    {"NoEntryTypesNeverReportsDots", {"a", "sub/b", "ln@sub"}, "*", true,
     {"M a", "M sub/b"}, {}, 0, {"EXTSWEEP_SHIM_NO_TYPES=1"}},
    {"NoEntryTypesInUnsearchableFolder", {"ro/a.obj", "ro/sub/c.obj", "d.obj"}, "*", true,
     {"L ro", "M d.obj"}, {{"ro", 0444}}, 0, {"EXTSWEEP_SHIM_NO_TYPES=1"}},
    {"NoEntryTypesInUnsearchableFolderByExtension", {"ro/a.obj", "ro/sub/c.obj", "d.obj"}, "obj", false,
     {"L ro", "D d.obj"}, {{"ro", 0444}}, 0, {"EXTSWEEP_SHIM_NO_TYPES=1"}},

    // Links.
    {"LinkLoopThroughTwoFolders", {"a/x.obj", "b/y.obj", "a/to_b@../b", "b/to_a@../a"}, "*", false,
     {"D a/x.obj", "D b/y.obj"}},
    {"LinksThatNameThemselvesAreFiles", {"self.obj@self.obj", "l1.obj@l2.obj", "l2.obj@l1.obj", "keep.txt"}, "obj", false,
     {"D self.obj", "D l1.obj", "D l2.obj"}},
    {"ChainOfLinksToOutsideFolder", {"../outside/x.obj", "../hop@{base}/outside", "out@{base}/hop", "a.obj"}, "*", false,
     {"D a.obj"}},
    {"LinkToTheFoldersAbove", {"../above.obj", "up@{base}", "sub/up@../..", "sub/a.obj"}, "*", false,
     {"D sub/a.obj"}},
    {"LinkToTheRootInReportMode", {"sub/root@{root}", "sub/a.obj"}, "obj", true,
     {"M sub/a.obj"}},

    // Depth and width.
    {"TreeThreeThousandFoldersDeep", DeepTree(), "obj", false, DeepReports(), {}, 1024},
    {"FolderOfHundredThousandFiles", WideTree(), "obj", false, WideReports()},

    // Names.
    {"OddNamesByExtension", kOddNames, "obj", false,
     {"D ..obj", "D . a.obj", "D   .obj", "D %n%n%s%s.obj", "D 100%.obj", "D \xff\xfe.obj", "D \xc3\xa9t\xc3\xa9.OBJ",
      "D .obj", "D " + kLongName, "D " + kLongFolder + "/" + kLongInner, "D sp ace/ lead.obj", "D .dots./x.obj"}},
    {"OddNamesWithoutExtension", kOddNames, ",", false,
     {"D ...", "D a.obj.", "D obj", "D " + kLongPlain}},
    {"OddNamesMarkedByStar", kOddNames, "*", true,
     {"M ..obj", "M ...", "M . a.obj", "M a.obj.", "M   .obj", "M %n%n%s%s.obj", "M 100%.obj", "M \xff\xfe.obj",
      "M \xc3\xa9t\xc3\xa9.OBJ", "M .obj", "M obj", "M a.obj ", "M " + kLongName, "M " + kLongPlain,
      "M " + kLongFolder + "/" + kLongInner, "M sp ace/ lead.obj", "M .dots./x.obj"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Fault, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return info.param.name;
                         });

// A root whose path is longer than PATH_MAX, given or found as the current folder, is swept
// like any other.
struct LongRootCase {
    const char* name;
    bool fromCurrentFolder;
    std::string suffix;  // typed after the root's path
};

void PrintTo(const LongRootCase& c, std::ostream* os) {
    *os << c.name;
}

class LongRoot : public testing::TestWithParam<LongRootCase> {};

TEST_P(LongRoot, IsSwept) {
    const LongRootCase& c = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX paths";
    std::string half;
    for (int level = 0; level < 15; ++level) half += std::string(200, 'd') + "/";
    Fixture fixture({half + half + "a.obj", half + half + "b.txt"});
    const std::string first = fixture.Root() + "/" + half;
    const std::string deep = first + half.substr(0, half.size() - 1);
    ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));

    // cd takes each half in turn, as neither is beyond PATH_MAX.
    std::vector<std::string> command = {
        "/bin/sh",     "-c",   "cd -P \"$1\" && cd -P \"$2\" && shift 2 && exec \"$@\"",
        "sh",          first,  half,
        target.binary, "-ext", "obj"};
    if (!c.fromCurrentFolder) command.insert(command.end(), {"-path", deep + c.suffix});
    const auto result = RunProcess(command);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testsupport::FirstDifference(
                  result.out,
                  "Deleted: " + deep + "/a.obj\nTotal files found: 1, Total files deleted: 1"),
              "");
    EXPECT_EQ(fixture.KindOf(half + half + "a.obj"), 0);
    EXPECT_EQ(fixture.KindOf(half + half + "b.txt"), 'f');
}

const LongRootCase kLongRoots[] = {
    {"CurrentFolder", true, ""},
    {"GivenPath", false, ""},
    {"GivenPathWithTrailingSeparator", false, "/"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LongRoot, testing::ValuesIn(kLongRoots),
                         [](const testing::TestParamInfo<LongRootCase>& info) {
                             return info.param.name;
                         });

// Past the walk's own depth limit (ExtensionFinder::kMaxDepth, there for the stack's sake) no
// folder is entered: the folder where that happens must be reported, and the run must end with
// status 2, never look complete. Everything above it is swept, nothing below it touched. (A
// limit of open files no longer makes such a folder: see ResourceLimitTest.cpp.)
struct LimitCase {
    const char* name;
    int levels;              // folders one inside the other
    std::vector<int> files;  // the levels that hold an x.obj
    std::string limit;       // the shell's ulimit arguments
    int reportedLevel;       // the level of the reported folder; 0: wherever the limit hits
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class Limit : public testing::TestWithParam<LimitCase> {};

TEST_P(Limit, FolderBeyondItIsReported) {
    const LimitCase& c = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX limits";
    if (c.reportedLevel != 0 && !AllowOpenFiles(static_cast<rlim_t>(c.levels) + 64)) {
        GTEST_SKIP() << "the hard limit of open files is below the depth limit";
    }
    std::vector<std::string> tree = {Repeat("d/", c.levels)};
    for (const int level : c.files) tree.push_back(Repeat("d/", level) + "x.obj");
    Fixture fixture(tree);
    const auto result = RunProcess({"/bin/sh", "-c", "ulimit " + c.limit + " && exec \"$0\" \"$@\"",
                                    target.binary, "-ext", "obj", "-path", fixture.Root()});

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "");
    const std::string listing = "Error listing: " + fixture.Root() + "/";
    const auto at = result.out.find(listing);
    ASSERT_NE(at, std::string::npos) << "no folder was reported";
    const auto end = result.out.find('\n', at);
    const std::string folder = result.out.substr(at + listing.size(), end - at - listing.size());
    const int reached = static_cast<int>(folder.size() + 1) / 2;  // "d/d/.../d" at that level
    ASSERT_EQ(folder, Repeat("d/", reached).substr(0, folder.size()));
    EXPECT_TRUE(c.reportedLevel == 0 || reached == c.reportedLevel)
        << "reported at level " << reached;
    EXPECT_LT(reached, c.levels);
    EXPECT_EQ(result.out.find("Error", end), std::string::npos) << "a second error line";
    int swept = 0;
    for (const int level : c.files) {
        const bool above = level < reached;
        swept += above;
        EXPECT_EQ(fixture.KindOf(Repeat("d/", level) + "x.obj"), above ? 0 : 'f')
            << "level " << level;
    }
    EXPECT_NE(result.out.find("Total files found: " + std::to_string(swept) +
                              ", Total files deleted: " + std::to_string(swept)),
              std::string::npos);
}

// clang-format off
const LimitCase kLimits[] = {
    {"DepthLimit", 10010, {0, 1, 5000, 9999, 10000, 10001, 10002, 10010}, "-S -n 1024", 10001},
    // A quarter of the usual 8 MiB stack: the depth limit must hold without a crash.
    {"DepthLimitOnSmallStack", 10003, {0, 1, 5000, 9999, 10000, 10001, 10002, 10003},
     "-S -n 1024 && ulimit -S -s 2048", 10001},
    // Far less stack than 10,000 levels of a recursive walk take: the limit may come sooner,
    // but as a reported folder, never as a crash.
    {"DepthLimitOnTinyStack", 10003, {0, 1, 1000, 5000, 9999, 10000, 10001, 10002, 10003},
     "-S -n 1024 && ulimit -S -s 512", 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Limit, testing::ValuesIn(kLimits),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return info.param.name;
                         });

}  // namespace

namespace {

// A folder swapped for a link to the outside between its listing and its opening is never
// entered, whatever the timing: FaultShim.c swaps it at the worst moment, just before the
// tool opens it, so one run shows what racing runs show only now and then. Under wine the
// shim sits in wine's own process, below the Windows calls, and swaps the folder just before
// wine looks it up.
struct SwapCase {
    const char* name;
    std::string ext;
    bool reportOnly;
    bool noTypes;  // the entry's type is asked for, then the folder opened
};

void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

class Swap : public testing::TestWithParam<SwapCase> {};

TEST_P(Swap, NothingOutsideIsTouched) {
    const SwapCase& c = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine && c.noTypes) GTEST_SKIP() << "wine gives its own entry types";
    Fixture fixture(
        {"a.obj", "sub/b.obj", "sub/in/c.obj", "../outside/victim.obj", "../outside/in/deep.obj"});
    const std::string outside = fixture.Base() + "/outside";
    Node outsideBefore;
    Node subBefore;
    ASSERT_TRUE(testsupport::ReadTree(outside, outsideBefore));
    ASSERT_TRUE(testsupport::ReadTree(fixture.Root() + "/sub", subBefore));
    std::vector<Report> reports;
    for (const testsupport::ListedName& name : target.List(fixture, "")) {
        reports.push_back({name.shown == "sub" ? 'L' : c.reportOnly ? 'M' : 'D', name.shown});
    }
    std::vector<std::string> settings = {"EXTSWEEP_SHIM_SWAP=sub",
                                         "EXTSWEEP_SHIM_SWAP_TARGET=" + outside};
    if (c.noTypes) settings.push_back("EXTSWEEP_SHIM_NO_TYPES=1");
    std::vector<std::string> command = WithShim(settings);
    std::vector<std::string> arguments = {"-ext", c.ext, "-path", target.ToolPath(fixture.Root())};
    if (c.reportOnly) arguments.push_back("-test");
    const std::vector<std::string> tool = target.Command(arguments);
    command.insert(command.end(), tool.begin(), tool.end());
    const auto result = RunProcess(command);

    ASSERT_EQ(fixture.KindOf("sub"), 'l') << "the shim did not swap the folder";
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 2);
    const std::string shown = target.ToolPath(fixture.Root());
    EXPECT_EQ(testsupport::FirstDifference(result.out,
                                           target.LineEnds(target.ToolArgument(
                                               testsupport::Render(reports, shown, c.reportOnly)))),
              "");
    Node outsideAfter;
    Node subAfter;
    ASSERT_TRUE(testsupport::ReadTree(outside, outsideAfter));
    ASSERT_TRUE(testsupport::ReadTree(outside + ".swapped", subAfter));
    EXPECT_EQ(testsupport::Describe(outsideAfter), testsupport::Describe(outsideBefore));
    EXPECT_EQ(testsupport::Describe(subAfter), testsupport::Describe(subBefore));
}

const SwapCase kSwaps[] = {
    {"DeletingEverything", "*", false, false},
    {"ReportMode", "obj", true, false},
    {"WithoutEntryTypes", "*", false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, Swap, testing::ValuesIn(kSwaps),
                         [](const testing::TestParamInfo<SwapCase>& info) {
                             return info.param.name;
                         });

// Without -path the walk starts in the current folder itself, not at the path the system
// gives for it: that path may lead through a folder the user may not search, or elsewhere.
TEST(CurrentFolder, BelowAParentThatCannotBeSearched) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX permissions";
    if (geteuid() != 0) GTEST_SKIP() << "making a parent the run may not search needs root";
    Fixture fixture({"locked/work/a.obj", "locked/work/keep.txt", "locked/work/sub/b.obj"});
    std::vector<std::string> command = Unprivileged(fixture);
    const std::string locked = fixture.Root() + "/locked";
    ASSERT_EQ(lchown(locked.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0700), 0);
    ASSERT_EQ(chmod((locked + "/work").c_str(), 0777), 0);
    Node work;
    ASSERT_TRUE(testsupport::ReadTree(locked + "/work", work));
    testsupport::Sweep sweep;
    sweep.items = {"obj"};
    const std::vector<Report> reports = testsupport::Expect(&work, sweep);
    ASSERT_EQ(ReportTexts(reports), (std::vector<std::string>{"D a.obj", "D sub/b.obj"}));

    // The run enters its folder as root, then drops to nobody.
    command.insert(command.end(), {target.binary, "-ext", "obj"});
    const auto result = RunProcess(command, locked + "/work");

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testsupport::FirstDifference(result.out,
                                           testsupport::Render(reports, locked + "/work", false)),
              "");
    EXPECT_EQ(fixture.KindOf("locked/work/a.obj"), 0);
    EXPECT_EQ(fixture.KindOf("locked/work/sub/b.obj"), 0);
    EXPECT_EQ(fixture.KindOf("locked/work/keep.txt"), 'f');
}

// A link whose target cannot be examined (the run may not search a folder on the way) may
// lead to a folder: it is left alone. A dangling link is a file of its own and goes.
TEST(LinkTargets, UnexaminableTargetIsLeftAlone) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX permissions";
    if (geteuid() != 0) GTEST_SKIP() << "a folder the run may not search needs root";
    Fixture fixture({"../secret/dir/", "../secret/x.obj", "cache@{base}/secret/dir",
                     "cached.obj@{base}/secret/x.obj", "gone.obj@{base}/nowhere"});
    std::vector<std::string> command = Unprivileged(fixture);
    ASSERT_EQ(chmod((fixture.Base() + "/secret").c_str(), 0700), 0);
    command.insert(command.end(), {target.binary, "-ext", "*", "-path", fixture.Root()});
    const auto result = RunProcess(command);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Deleted: " + fixture.Root() +
                              "/gone.obj\nTotal files found: 1, Total files deleted: 1");
    EXPECT_EQ(fixture.KindOf("cache"), 'l');
    EXPECT_EQ(fixture.KindOf("cached.obj"), 'l');
    EXPECT_EQ(fixture.KindOf("gone.obj"), 0);
    EXPECT_EQ(fixture.KindOf("../secret/x.obj"), 'f');
}

// Whether a link's target is a folder is asked for by following the link. When that fails
// because the target is not there, the link dangles and is a file like any other; when it fails
// for any other reason the target might be a folder, and the link is left alone. FaultShim.c
// makes the asking fail as told.
struct StatCase {
    const char* name;
    int error;     // the errno of every fstatat of "ln.obj"
    bool noTypes;  // the listing gives no types, so even the link itself cannot be examined
    char link;     // what becomes of ln.obj: 'D' removed, 0 left alone without a line
};

void PrintTo(const StatCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkStat : public testing::TestWithParam<StatCase> {};

TEST_P(LinkStat, TargetIsExaminedOrLinkLeftAlone) {
    const StatCase& c = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX links";
    Fixture fixture({"a.obj", "ln.obj@target.txt", "target.txt"});
    std::vector<Report> reports;
    for (const std::string& name : fixture.List("")) {
        if (name == "a.obj") reports.push_back({'D', name});
        if (name == "ln.obj" && c.link != 0) reports.push_back({c.link, name});
    }
    if (c.noTypes) reports.push_back({'L', ""});
    std::vector<std::string> settings = {"EXTSWEEP_SHIM_STAT_NAME=ln.obj",
                                         "EXTSWEEP_SHIM_STAT_ERRNO=" + std::to_string(c.error)};
    if (c.noTypes) settings.push_back("EXTSWEEP_SHIM_NO_TYPES=1");
    std::vector<std::string> command = WithShim(settings);
    command.insert(command.end(), {target.binary, "-ext", "obj", "-path", fixture.Root()});
    const auto result = RunProcess(command);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.noTypes ? 2 : 0);
    EXPECT_EQ(testsupport::FirstDifference(result.out,
                                           testsupport::Render(reports, fixture.Root(), false)),
              "");
    EXPECT_EQ(fixture.KindOf("ln.obj"), c.link == 'D' ? 0 : 'l');
    EXPECT_EQ(fixture.KindOf("target.txt"), 'f');
}

const StatCase kStatCases[] = {
    {"NoAccess", EACCES, false, 0},  {"InputOutputError", EIO, false, 0},
    {"Missing", ENOENT, false, 'D'}, {"PathThroughAFile", ENOTDIR, false, 'D'},
    {"Loop", ELOOP, false, 'D'},     {"LinkItselfCannotBeExamined", EIO, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkStat, testing::ValuesIn(kStatCases),
                         [](const testing::TestParamInfo<StatCase>& info) {
                             return info.param.name;
                         });

// A root of slashes only, longer than PATH_MAX, is "/" and is listed as such. The shim ends
// every listing at once, so the run sees that "/" could be read and walks nothing.
TEST(SlashesRoot, IsTheTopFolder) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX paths";
    std::vector<std::string> command =
        WithShim({"EXTSWEEP_SHIM_EIO_AFTER=0", "EXTSWEEP_SHIM_ERRNO=0"});
    command.insert(command.end(), {target.binary, "-ext", std::string(40, 'q') + "x7", "-test",
                                   "-path", std::string(5000, '/')});
    const auto result = RunProcess(command, "", 60);

    EXPECT_FALSE(result.timedOut) << "the shim did not end the listing of /";
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testsupport::FirstDifference(result.out, testsupport::Render({}, "/", true)), "");
}

// The run's own log is never deleted, even on a file system whose listed inode numbers are
// not to be trusted (FaultShim.c says the tree lies on FUSE), while a file of another file
// system that has the log's inode number goes like any other match.
struct OwnLogCase {
    const char* name;
    bool logInTree;        // the log is the tree's sweep.obj; else a file on /dev/shm
    bool untrustedInodes;  // the file systems say they are FUSE
};

void PrintTo(const OwnLogCase& c, std::ostream* os) {
    *os << c.name;
}

class OwnLog : public testing::TestWithParam<OwnLogCase> {};

TEST_P(OwnLog, IsKeptAndOnlyIt) {
    const OwnLogCase& c = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX devices";
    Fixture fixture({"a.obj", "sub/b.obj", "sweep.obj", "twin.obj"});
    std::string log = fixture.Root() + "/sweep.obj";
    if (!c.logInTree) {
        log = "/dev/shm/extsweep-log-XXXXXX";
        const int fd = mkstemp(log.data());
        if (fd < 0) GTEST_SKIP() << "no /dev/shm to put the log on";
        close(fd);
    }
    struct stat logInfo = {};
    struct stat rootInfo = {};
    ASSERT_EQ(stat(log.c_str(), &logInfo), 0);
    ASSERT_EQ(stat(fixture.Root().c_str(), &rootInfo), 0);
    if (!c.logInTree && logInfo.st_dev == rootInfo.st_dev) {
        unlink(log.c_str());
        GTEST_SKIP() << "/dev/shm is not another file system here";
    }
    std::vector<std::string> settings;
    if (!c.logInTree) {
        settings = {"EXTSWEEP_SHIM_INODE_NAME=twin.obj",
                    "EXTSWEEP_SHIM_INODE=" + std::to_string(logInfo.st_ino)};
    }
    if (c.untrustedInodes) settings.push_back("EXTSWEEP_SHIM_FS_TYPE=0x65735546");
    std::vector<std::string> command = WithShim(settings);
    command.insert(command.end(), {"/bin/sh", "-c", "exec \"$0\" -ext obj -path \"$1\" >\"$2\"",
                                   target.binary, fixture.Root(), log});
    std::vector<Report> reports;
    for (const std::string& name : fixture.List("")) {
        if (name == "sub") {
            reports.push_back({'D', "sub/b.obj"});
        } else {
            reports.push_back({c.logInTree && name == "sweep.obj" ? 'E' : 'D', name});
        }
    }
    const auto result = RunProcess(command);
    std::ifstream in(log, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    if (!c.logInTree) unlink(log.c_str());

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.logInTree ? 2 : 0);
    EXPECT_EQ(testsupport::FirstDifference(written.str(),
                                           testsupport::Render(reports, fixture.Root(), false)),
              "");
    EXPECT_EQ(fixture.KindOf("sweep.obj"), c.logInTree ? 'f' : 0);
    EXPECT_EQ(fixture.KindOf("twin.obj"), 0);
}

const OwnLogCase kOwnLogs[] = {
    {"InTheTree", true, false},
    {"InTheTreeUntrustedInodes", true, true},
    {"OtherFileSystemSameInode", false, false},
    {"OtherFileSystemSameInodeUntrusted", false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, OwnLog, testing::ValuesIn(kOwnLogs),
                         [](const testing::TestParamInfo<OwnLogCase>& info) {
                             return info.param.name;
                         });

// An "Error listing" line that cannot be written stops the walk like any other: the folder
// that comes first in walk order cannot be listed, the output takes nothing, and no file in
// the folders after it may go.
TEST(DeadOutput, NotListedLineStopsTheWalk) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX permissions";
    if (geteuid() != 0) GTEST_SKIP() << "a folder the run may not list needs another user";
    std::vector<std::string> tree;
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 5; ++j) {
            tree.push_back("s" + std::to_string(i) + "/f" + std::to_string(j) + ".obj");
        }
    }
    Fixture fixture(tree);
    std::vector<std::string> command = Unprivileged(fixture);
    const std::string first = fixture.List("").front();
    ASSERT_EQ(chmod((fixture.Root() + "/" + first).c_str(), 0), 0);
    command.insert(command.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", target.binary,
                                   "-ext", "obj", "-path", fixture.Root()});
    const auto result = RunProcess(command);
    chmod((fixture.Root() + "/" + first).c_str(), 0755);

    EXPECT_EQ(result.status, 3);
    for (const std::string& file : tree) EXPECT_EQ(fixture.KindOf(file), 'f') << file;
}

// The log is told by its device and inode, not by its inode number alone: a file of the tree
// that shares the number of a log on another file system is deleted like any other.
TEST(OwnOutput, SameInodeOnAnotherFileSystemIsDeleted) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX devices";
    Fixture fixture({"a.log", "keep.txt"});
    struct stat tree;
    struct stat shm;
    ASSERT_EQ(stat((fixture.Root() + "/a.log").c_str(), &tree), 0);
    if (stat("/dev/shm", &shm) != 0 || shm.st_dev == tree.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const std::string log = "/dev/shm/extsweep-test-" + std::to_string(getpid()) + ".log";
    std::vector<std::string> command =
        WithShim({"EXTSWEEP_SHIM_OUTPUT_INODE=" + std::to_string(tree.st_ino)});
    command.insert(command.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + log, target.binary,
                                   "-ext", "log", "-path", fixture.Root()});
    const auto result = RunProcess(command);
    std::ifstream in(log);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    unlink(log.c_str());

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(written, "Deleted: " + fixture.Root() +
                           "/a.log\nTotal files found: 1, Total files "
                           "deleted: 1");
    EXPECT_EQ(fixture.KindOf("a.log"), 0);
}

}  // namespace
