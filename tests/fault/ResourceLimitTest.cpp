// The record under every resource limit a run may meet: few processes, little address space, a
// small file-size limit on the log, few open files. A limit may cost speed, never the record:
// each run under a limit must write what the one-thread walk writes without one, or, where the
// log itself cannot grow, stop with status 3 and a log that is the start of that record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fault/Runs.h"
#include "fault/TreeModel.h"
#include "support/Fixture.h"
#include "support/Process.h"
#include "support/Target.h"

using testsupport::CurrentTarget;
using testsupport::DeleteRecordOf;
using testsupport::FirstDifference;
using testsupport::Fixture;
using testsupport::Node;
using testsupport::RunProcess;

namespace {

enum class Shape {
    kWide,   // 400 folders of 30 files, each with two levels below
    kChain,  // 10,000 folders one inside the other, a file every 200 levels
};

std::vector<std::string> Tree(Shape shape) {
    std::vector<std::string> tree;
    if (shape == Shape::kWide) {
        for (int i = 0; i < 400; ++i) {
            const std::string folder = "d" + std::to_string(i) + "/";
            for (int j = 0; j < 30; ++j) tree.push_back(folder + "f" + std::to_string(j) + ".obj");
            tree.push_back(folder + "a/x.obj");
            tree.push_back(folder + "a/b/y.obj");
        }
        return tree;
    }
    std::string path;
    for (int level = 0; level < 10000; ++level) {
        if (level % 200 == 0) tree.push_back(path + "x.obj");
        path += "d/";
    }
    tree.push_back(path);
    return tree;
}

// A run of the tool on `root` under the shell's `limit` (bash's ulimit arguments), with
// `workers` workers (0: the default), `before` the start of the command (setpriv).
testsupport::ProcessResult RunLimited(const std::string& limit, int workers,
                                      const std::vector<std::string>& before,
                                      const std::vector<std::string>& args,
                                      const std::string& redirect = "") {
    std::vector<std::string> command = before;
    const std::string script = (limit.empty() ? "" : "ulimit " + limit + " && ") +
                               (workers == 0 ? "unset EXTSWEEP_THREADS; "
                                             : "EXTSWEEP_THREADS=" + std::to_string(workers)) +
                               " exec \"$0\" \"$@\"" + redirect;
    command.insert(command.end(), {"/bin/bash", "-c", script, CurrentTarget().binary});
    command.insert(command.end(), args.begin(), args.end());
    return RunProcess(command);
}

// The record without a limit, by the one-thread walk, in report mode.
std::string Unlimited(const Fixture& fixture) {
    const auto result = RunLimited("", 1, {}, {"-ext", "obj", "-test", "-path", fixture.Root()});
    EXPECT_EQ(result.status, 0);
    return result.out;
}

bool Skipped() {
    // Each case sets its own number of workers: it runs in one pass of the suite only.
    const char* workers = std::getenv("EXTSWEEP_THREADS");
    return CurrentTarget().wine || (workers != nullptr && std::string(workers) != "1");
}

// A report run under the limit, against the unlimited record `expected`.
void ExpectUnlimitedReport(const Fixture& fixture, const std::string& limit, int workers,
                           const std::vector<std::string>& before, const std::string& expected) {
    const auto report =
        RunLimited(limit, workers, before, {"-ext", "obj", "-test", "-path", fixture.Root()});
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.err, "");
    EXPECT_EQ(FirstDifference(report.out, expected), "");
}

// A report and a delete run under the limit, against the unlimited record.
void ExpectUnlimitedRecord(const Fixture& fixture, const std::string& limit, int workers,
                           const std::vector<std::string>& before = {}) {
    const std::string expected = Unlimited(fixture);
    ExpectUnlimitedReport(fixture, limit, workers, before, expected);
    const auto deleted =
        RunLimited(limit, workers, before, {"-ext", "obj", "-path", fixture.Root()});
    EXPECT_EQ(deleted.status, 0);
    EXPECT_EQ(deleted.err, "");
    EXPECT_EQ(FirstDifference(deleted.out, DeleteRecordOf(expected)), "");
    EXPECT_EQ(Unlimited(fixture),
              "Total files found: 0, Total files deleted: 0\nProgram is running "
              "in test (report) mode.");
}

struct OpenFilesCase {
    Shape shape;
    int limit;  // ulimit -n
    int workers;
    int openBefore = 0;  // descriptors the shell holds open when the run starts
};

std::string CaseName(const testing::TestParamInfo<OpenFilesCase>& info) {
    const OpenFilesCase& c = info.param;
    return std::string(c.shape == Shape::kWide ? "Wide" : "Chain") + "At" +
           std::to_string(c.limit) + "With" + std::to_string(c.workers) +
           (c.openBefore > 0 ? "After" + std::to_string(c.openBefore) + "Open" : "");
}

std::vector<OpenFilesCase> OpenFilesCases() {
    std::vector<OpenFilesCase> cases;
    for (const Shape shape : {Shape::kWide, Shape::kChain}) {
        for (const int limit : {16, 24, 40, 64}) {
            for (const int workers : {1, 8, 64}) cases.push_back({shape, limit, workers});
        }
    }
    // Past 256 the free numbers among the first ones may settle the count, or be too few.
    for (const Shape shape : {Shape::kWide, Shape::kChain}) {
        cases.push_back({shape, 300, 64, 240});
        cases.push_back({shape, 1000, 64, 250});
    }
    return cases;
}

// With a handful of descriptors free, a folder is never reported for want of the ones the
// walk's own open folders hold, whatever the number of workers.
class OpenFiles : public testing::TestWithParam<OpenFilesCase> {};

TEST_P(OpenFiles, CostSpeedNotTheRecord) {
    if (Skipped()) GTEST_SKIP() << "the native walk, its own workers";
    if (!testsupport::AllowOpenFiles(10100)) GTEST_SKIP() << "a deep fixture needs many handles";
    const OpenFilesCase& c = GetParam();
    Fixture fixture(Tree(c.shape));
    std::string limit = "-n " + std::to_string(c.limit);
    if (c.openBefore > 0) {
        limit += " && for n in $(seq " + std::to_string(c.openBefore) +
                 "); do exec {open}</dev/null; done";
    }
    ExpectUnlimitedRecord(fixture, limit, c.workers);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFiles, testing::ValuesIn(OpenFilesCases()), CaseName);

// The lines of `record` but those of the folder `below` (and below it) and the totals.
std::vector<std::string> LinesNotBelow(const std::string& record, const std::string& below) {
    std::vector<std::string> lines;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);) {
        const bool belowIt = line.find(below) != std::string::npos;
        if (!belowIt && line.rfind("Total files", 0) != 0 && line.rfind("Program is", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A folder the walk let go of for want of descriptors is swapped for a link to a folder outside
// the tree, or for that folder itself, just before the walk opens it again (FaultShim.c, at the
// worst moment): the walk never enters the link nor the other folder, and goes on either in
// the folder it let go of, which it knows by device and inode wherever it went, or not at all
// ("Error listing"). Every level of the chains holds a match, which waits, its folder held
// open, while the first line of the record is still to come: so the workers run out of
// descriptors and let go of folders.
struct ReopenSwapCase {
    int workers;
    bool reportOnly;
    bool folder;  // the folder outside moved into its place, not a link to it
};

std::string ReopenSwapName(const ReopenSwapCase& c) {
    return std::string(c.folder ? "Folder" : "Link") + (c.reportOnly ? "Report" : "Delete") +
           "With" + std::to_string(c.workers);
}

void PrintTo(const ReopenSwapCase& c, std::ostream* os) {
    *os << ReopenSwapName(c);
}

// One run on a fresh tree; false when no folder at or below the one to swap was let go and
// opened again, so the shim had nothing to swap.
bool RunsSwapped(const ReopenSwapCase& c) {
    // The folder outside holds what the one let go of held: a walk that took the one for the
    // other would find its files there.
    std::vector<std::string> tree = {"a.obj", "z/y.obj"};
    const std::string longName(200, 'n');
    for (const std::string folder : {"letgo/", "../outside/"}) {
        tree.push_back(folder + "x.obj");
        for (int chain = 0; chain < 4; ++chain) {
            std::string path = folder + "c" + std::to_string(chain) + "/";
            for (int level = 0; level < 16; ++level, path += longName + "/") {
                tree.push_back(path + "x" + std::to_string(level) + ".obj");
            }
        }
    }
    Fixture fixture(tree);
    const std::string outside = fixture.Base() + "/outside";
    const std::string letGo = fixture.Root() + "/letgo";
    Node outsideBefore;
    Node letGoBefore;
    EXPECT_TRUE(testsupport::ReadTree(outside, outsideBefore));
    EXPECT_TRUE(testsupport::ReadTree(letGo, letGoBefore));
    const std::string report = Unlimited(fixture);
    const std::string expected = c.reportOnly ? report : DeleteRecordOf(report);

    std::vector<std::string> settings = {"EXTSWEEP_SHIM_RESWAP=letgo",
                                         "EXTSWEEP_SHIM_SWAP_TARGET=" + outside};
    if (c.folder) settings.push_back("EXTSWEEP_SHIM_RESWAP_FOLDER=1");
    std::vector<std::string> args = {"-ext", "obj", "-path", fixture.Root()};
    if (c.reportOnly) args.push_back("-test");
    const auto result = RunLimited("-n 16", c.workers, testsupport::WithShim(settings), args);
    struct stat swapped;
    if (lstat((outside + ".swapped").c_str(), &swapped) != 0) return false;
    EXPECT_EQ(fixture.KindOf("letgo"), c.folder ? 'd' : 'l');

    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.status == 0 || result.status == 2) << result.status;
    Node outsideAfter;
    EXPECT_TRUE(testsupport::ReadTree(c.folder ? letGo : outside, outsideAfter));
    EXPECT_EQ(testsupport::Describe(outsideAfter), testsupport::Describe(outsideBefore));
    EXPECT_EQ(LinesNotBelow(result.out, letGo), LinesNotBelow(expected, letGo));
    // The folder let go, where it went: a file is gone exactly when the record says so.
    Node moved;
    EXPECT_TRUE(testsupport::ReadTree(outside + ".swapped", moved));
    const std::set<std::string> left = testsupport::Describe(moved);
    for (const std::string& entry : testsupport::Describe(letGoBefore)) {
        const std::string name = entry.substr(0, entry.find(' '));
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".obj") != 0) continue;
        const bool deleted =
            result.out.find("Deleted: " + letGo + "/" + name + "\n") != std::string::npos;
        EXPECT_EQ(left.count(entry), deleted ? 0u : 1u) << name;
    }
    return true;
}

class ReopenSwap : public testing::TestWithParam<ReopenSwapCase> {};

// One worker lets go of folders the same way every time; the workers as the timing goes, so
// their case tries a few times for a run in which a folder is let go and opened again.
TEST_P(ReopenSwap, NothingOutsideIsTouched) {
    if (Skipped()) GTEST_SKIP() << "the native walk, its own workers";
    const ReopenSwapCase& c = GetParam();
    const int tries = c.workers == 1 ? 1 : 10;
    for (int run = 0; run < tries; ++run) {
        if (RunsSwapped(c)) return;
        if (HasFailure()) return;
    }
    if (c.workers == 1) FAIL() << "the shim did not swap";
    GTEST_SKIP() << "no folder was let go and opened again in " << tries << " runs";
}

std::vector<ReopenSwapCase> ReopenSwapCases() {
    std::vector<ReopenSwapCase> cases;
    for (const bool folder : {false, true}) {
        for (const bool reportOnly : {false, true}) {
            for (const int workers : {1, 8}) cases.push_back({workers, reportOnly, folder});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReopenSwap, testing::ValuesIn(ReopenSwapCases()),
                         [](const testing::TestParamInfo<ReopenSwapCase>& info) {
                             return ReopenSwapName(info.param);
                         });

// A worker thread the system will not start (too many processes for the user, too little
// address space for its stack) costs speed: the walk goes on with those that started.
struct ThreadsCase {
    const char* name;
    std::string limit;
    int workers;        // 0: the default, which grows when folders are slow to open
    bool unprivileged;  // root is exempt from the limit of processes
    bool slow = false;  // every folder waits to open, so workers join the walk
};

void PrintTo(const ThreadsCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkerThreads : public testing::TestWithParam<ThreadsCase> {};

TEST_P(WorkerThreads, ThatCannotStartCostSpeedNotTheRecord) {
    if (Skipped()) GTEST_SKIP() << "the native walk, its own workers";
    const ThreadsCase& c = GetParam();
    // The sanitizers' runtime needs memory of its own (shadow), and LeakSanitizer a process.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more than the limit leaves";
#elif defined(__SANITIZE_THREAD__)
    if (c.limit.rfind("-v", 0) == 0) GTEST_SKIP() << "ThreadSanitizer's shadow memory needs more";
#endif
    Fixture fixture(Tree(Shape::kWide));
    std::vector<std::string> before;
    if (c.unprivileged) {
        if (geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
        before = testsupport::Unprivileged(fixture);
    }
    if (c.slow) {
        for (const std::string& part : testsupport::WithShim({"EXTSWEEP_SHIM_OPEN_DELAY_US=200"})) {
            before.push_back(part);
        }
    }
    ExpectUnlimitedRecord(fixture, c.limit, c.workers, before);
}

const ThreadsCase kThreadsCases[] = {
    {"ProcessLimit", "-u 6", 8, true},
    {"ProcessLimitManyWorkers", "-u 6", 64, true},
    {"AddressSpace", "-v 200000", 64, false},
    {"ProcessLimitWorkersJoiningASlowWalk", "-u 6", 0, true, true},
    {"AddressSpaceWorkersJoiningASlowWalk", "-v 200000", 0, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, WorkerThreads, testing::ValuesIn(kThreadsCases),
                         [](const testing::TestParamInfo<ThreadsCase>& info) {
                             return info.param.name;
                         });

// Under a limit of address space, or of data (which counts the stacks too), the workers' stacks
// must leave the walk its memory, whatever the limit: started while the system let them, they
// took it all at some limits and not at others (on the 200k-file benchmark tree, 14 of 65
// limits of address space from 120,000 to 696,000 KiB, and 10 of 35 of data), and the first
// worker that then needed memory for a line ended the run with std::bad_alloc.
TEST(WorkerThreads, LeaveTheWalkItsMemoryAtEveryLimitOfWhatItMaps) {
    if (Skipped()) GTEST_SKIP() << "the native walk, its own workers";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more than the limits leave";
#endif
    Fixture fixture(Tree(Shape::kWide));
    const std::string expected = Unlimited(fixture);
    for (const char* limit : {"-v ", "-d "}) {
        for (int kib = 100000; kib <= 700000; kib += 20000) {
            const std::string ulimit = limit + std::to_string(kib);
            SCOPED_TRACE("ulimit " + ulimit);
            ExpectUnlimitedReport(fixture, ulimit, 64, {}, expected);
        }
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A log that may grow only so far: the write past the limit fails rather than killing the
// run (SIGXFSZ), which stops with status 3 and the start of its record in the log; every file
// the log names as deleted is gone.
class FileSizeLimit : public testing::TestWithParam<int> {};

TEST_P(FileSizeLimit, StopsTheRunWithItsRecord) {
    if (Skipped()) GTEST_SKIP() << "the native walk, its own workers";
    Fixture fixture(Tree(Shape::kWide));
    const std::string expected = DeleteRecordOf(Unlimited(fixture));
    const std::string log = fixture.Base() + "/sweep.log";
    const auto result =
        RunLimited("-f 100", GetParam(), {}, {"-ext", "obj", "-path", fixture.Root()}, " > " + log);
    EXPECT_EQ(result.status, 3);
    const std::string written = ReadFile(log);
    EXPECT_GT(written.size(), 0u);
    EXPECT_EQ(expected.compare(0, written.size(), written), 0) << "not the start of the record";
    std::istringstream lines(written);
    const std::string deleted = "Deleted: " + fixture.Root() + "/";
    for (std::string line; std::getline(lines, line) && !lines.eof();) {
        ASSERT_EQ(line.rfind(deleted, 0), 0u) << line;
        EXPECT_EQ(fixture.KindOf(line.substr(deleted.size())), 0) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, FileSizeLimit, testing::Values(1, 8),
                         [](const testing::TestParamInfo<int>& info) {
                             return "With" + std::to_string(info.param);
                         });

}  // namespace
