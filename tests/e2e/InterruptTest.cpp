// A sweep stopped half-way must still leave a true record: every "Deleted:" line names a file
// that is gone, every file that is gone has its line, and the totals agree with the lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixture.h"
#include "support/Process.h"
#include "support/Target.h"

using namespace testsupport;

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 1000;

// kFolders folders of kFilesPerFolder matching files each, and one file that never matches.
std::vector<std::string> BigTree() {
    std::vector<std::string> tree = {"keep.txt"};
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            tree.push_back("f" + std::to_string(folder) + "/file" + std::to_string(file) + ".obj");
        }
    }
    return tree;
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Checks a record against the tree it was made on; returns the number of files still there.
int CheckRecord(const Fixture& fixture, const std::vector<std::string>& tree,
                const std::string& out) {
    std::set<std::string> deleted;
    std::istringstream lines(out);
    std::string line;
    std::string totals;
    while (std::getline(lines, line)) {
        if (line.rfind("Deleted: ", 0) == 0) {
            const std::string path = line.substr(9);
            EXPECT_FALSE(Exists(path)) << "a line names a file that is still there: " << path;
            EXPECT_TRUE(deleted.insert(path).second) << "reported twice: " << path;
        } else if (line.rfind("Total files found: ", 0) == 0) {
            totals = line;
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    int left = 0;
    for (const std::string& entry : tree) {
        const std::string path = fixture.Root() + "/" + entry;
        if (Exists(path)) {
            ++left;
        } else {
            EXPECT_EQ(deleted.count(path), 1u) << "gone without its line: " << path;
        }
    }
    const std::string count = std::to_string(deleted.size());
    EXPECT_EQ(totals, "Total files found: " + count + ", Total files deleted: " + count);
    EXPECT_TRUE(!totals.empty() && out.size() >= totals.size() &&
                out.compare(out.size() - totals.size(), totals.size(), totals) == 0)
        << "the totals line must close the record";
    return left;
}

class Interrupt : public testing::TestWithParam<int> {};

TEST_P(Interrupt, RecordStaysTrue) {
    const int signal = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX signals";
    const std::vector<std::string> tree = BigTree();
    Fixture fixture(tree);
    // A SIGQUIT the tool does not catch would leave a core file behind.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The output is a pipe that is not read on until the signal is sent: the sweep then waits
    // for its reader with most of its files still there, however fast it has become, and the
    // signal lands while it is deleting.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int pid =
        StartProcess(target.Command({"-ext", "obj", "-path", fixture.Root()}), pipeFds[1]);
    close(pipeFds[1]);
    std::string record;
    char chunk[4096];
    ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
    ASSERT_GT(got, 0) << "the sweep wrote nothing";
    record.append(chunk, static_cast<size_t>(got));
    usleep(20000);  // let the workers run into the full pipe
    kill(pid, signal);
    while ((got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) {
        record.append(chunk, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    const int status = WaitProcess(pid);

    EXPECT_EQ(status, 128 + signal);
    const int left = CheckRecord(fixture, tree, record);
    EXPECT_GT(left, 1) << "the sweep did not stop";
}

// SIGHUP comes when the terminal closes or an ssh session drops; SIGQUIT from Ctrl+\; SIGXCPU
// when a soft limit of CPU time is reached.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU),
                         [](const testing::TestParamInfo<int>& info) -> std::string {
                             return std::string("SIG") + sigabbrev_np(info.param);
                         });

// When the reader of the output goes away, nobody can read what is deleted from then on: the
// sweep must stop and say so by its status.
TEST(ClosedOutput, StopsDeleting) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX pipes";
    const std::vector<std::string> tree = BigTree();
    Fixture fixture(tree);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int pid =
        StartProcess(target.Command({"-ext", "obj", "-path", fixture.Root()}), pipeFds[1]);
    close(pipeFds[1]);
    char first[64];
    ASSERT_GT(read(pipeFds[0], first, sizeof first), 0);
    close(pipeFds[0]);
    const int status = WaitProcess(pid);

    EXPECT_EQ(status, 3);
    int left = 0;
    for (const std::string& entry : tree) left += Exists(fixture.Root() + "/" + entry) ? 1 : 0;
    // One worker stops within its buffer and the pipe; many may also hold up to about a megabyte
    // of lines for the writer (see UnreadLines), about as much as this whole tree.
    const char* workers = std::getenv("EXTSWEEP_THREADS");
    const bool oneWorker = workers != nullptr && std::string(workers) == "1";
    EXPECT_GT(left, oneWorker ? kFolders * kFilesPerFolder / 2 : 0) << "it went on deleting";
}

}  // namespace

namespace {

// Lines that nobody will read can only be those in the tool's buffer and in the pipe, and with
// several workers those held back for the writer and ready for it: at most (the 64 KiB buffer +
// the pipe's capacity + 256 KiB held + 32 KiB per worker) / the shortest line, whatever the tree.
// A reader that reads the first line and goes away at once (`head -1`), and one that pauses
// first while the tool runs on, as far as it may, with the pipe full.
// And a walk whose folders wait to open (a cold disk, a network share: the fault shim's delay),
// which grows to 64 workers as it goes, with a cap on held lines grown for as many.
struct Reader {
    int workers;
    int pauseMs;
    bool slow = false;
};

class UnreadLines : public testing::TestWithParam<Reader> {};

// Long names make long lines, so a tree of 20,000 files holds several times the bound.
std::vector<std::string> LongNamedTree(int folders = kFolders, int files = kFilesPerFolder) {
    std::vector<std::string> tree = {"keep.txt"};
    for (int folder = 0; folder < folders; ++folder) {
        for (int file = 0; file < files; ++file) {
            tree.push_back("f" + std::to_string(folder) + "/" + std::string(200, 'n') +
                           std::to_string(file) + ".obj");
        }
    }
    return tree;
}

TEST_P(UnreadLines, AreBounded) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX pipes";
    const Reader reader = GetParam();
    const std::string saved =
        std::getenv("EXTSWEEP_THREADS") ? std::getenv("EXTSWEEP_THREADS") : "";
    setenv("EXTSWEEP_THREADS", std::to_string(reader.workers).c_str(), 1);
    // As many folders as the workers of a slow walk, so that all of them have one.
    const std::vector<std::string> tree = reader.slow          ? LongNamedTree(200, 100)
                                          : reader.pauseMs > 0 ? LongNamedTree()
                                                               : BigTree();
    Fixture fixture(tree);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const long capacity = fcntl(pipeFds[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    std::vector<std::string> command;
    if (reader.slow) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        command = {"env",
                   "-u",
                   "EXTSWEEP_THREADS",
                   std::string("LD_PRELOAD=") + EXTSWEEP_FAULT_SHIM,
                   "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                       ":verify_asan_link_order=0",
                   "EXTSWEEP_SHIM_OPEN_DELAY_US=200"};
    }
    for (const std::string& part : target.Command({"-ext", "obj", "-path", fixture.Root()})) {
        command.push_back(part);
    }
    const int pid = StartProcess(command, pipeFds[1]);
    close(pipeFds[1]);
    // Like `head -1`: read until the first line is in, then go away.
    std::string read;
    char chunk[4096];
    while (read.find('\n') == std::string::npos) {
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0) break;
        read.append(chunk, static_cast<size_t>(got));
    }
    if (reader.pauseMs > 0) usleep(static_cast<useconds_t>(reader.pauseMs) * 1000);
    close(pipeFds[0]);
    const int status = WaitProcess(pid);
    if (saved.empty()) {
        unsetenv("EXTSWEEP_THREADS");
    } else {
        setenv("EXTSWEEP_THREADS", saved.c_str(), 1);
    }

    EXPECT_EQ(status, 3);
    const long seen = std::count(read.begin(), read.end(), '\n');
    ASSERT_GE(seen, 1);
    long deleted = 0;
    size_t shortest = SIZE_MAX;
    for (const std::string& entry : tree) {
        const std::string path = fixture.Root() + "/" + entry;
        if (entry.size() < 4 || entry.compare(entry.size() - 4, 4, ".obj") != 0) continue;
        deleted += Exists(path) ? 0 : 1;
        shortest = std::min(shortest, ("Deleted: " + path + "\n").size());
    }
    // The line cut by the reader's last read is one more that nobody saw whole.
    // Beside the lines held for the writer, each worker may hold a stretch it gathers and one
    // it handed over last.
    const long held = reader.workers == 1 ? 0 : (256 << 10) + reader.workers * (32 << 10);
    const long bound = static_cast<long>((65536 + capacity + held) / shortest) + 1;
    EXPECT_LE(deleted - seen, bound)
        << deleted << " deleted, " << seen << " lines read, pipe of " << capacity << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Readers, UnreadLines,
                         testing::Values(Reader{1, 0}, Reader{8, 0}, Reader{1, 1000},
                                         Reader{8, 1000}, Reader{16, 1000}, Reader{64, 1000, true}),
                         [](const testing::TestParamInfo<Reader>& info) {
                             return "Workers" + std::to_string(info.param.workers) +
                                    (info.param.slow ? "JoinedSlowWalk" : "") +
                                    (info.param.pauseMs > 0 ? "SlowReader" : "");
                         });

}  // namespace
