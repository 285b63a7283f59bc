// The walk on several threads hands every match to a handler exactly once, however often its
// folder is put aside: here the folder that comes first in walk order is slow, so the others
// meet their matches before the record's first line is out (their folders are put aside with
// the match in hand) and then run past the cap on lines held ahead of the writer (put aside
// again, after that match was handled).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "RecordLines.h"
#include "RunRecord.h"
#include "finder/ExtensionFinder.h"
#include "finder/FoundHandler.h"
#include "platform/Platform.h"

namespace {

using namespace extsweep;

struct Handled {
    std::mutex mutex;
    std::map<std::string, int> times;
    std::string slowFolder;  // its files take a while each
};

class CountingHandler : public FoundHandler {
  public:
    CountingHandler(RecordLines& lines, Handled& handled) : lines_(lines), handled_(handled) {}

    bool OnFound(const FoundFile& file) override {
        const std::string path = file.path;
        if (path.compare(0, handled_.slowFolder.size(), handled_.slowFolder) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        {
            const std::lock_guard<std::mutex> lock(handled_.mutex);
            ++handled_.times[path];
        }
        return lines_.MarkedForDelete(path);
    }
    bool OnNotListed(const char* path) override { return lines_.NotListed(path); }

  private:
    RecordLines& lines_;
    Handled& handled_;
};

void MakeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

TEST(ParallelWalk, HandlesEveryMatchOnce) {
    char base[] = "/tmp/extsweep-walk-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string root = base;
    int files = 0;
    for (const char* folder : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        ASSERT_EQ(mkdir((root + "/" + folder).c_str(), 0755), 0);
        for (int i = 0; i < 300; ++i) {
            MakeFile(root + "/" + folder + "/" + std::string(200, 'x') + std::to_string(i) +
                     ".obj");
            ++files;
        }
    }
    // The folder the walk meets first is the slow one.
    DIR* listing = opendir(root.c_str());
    ASSERT_NE(listing, nullptr);
    Handled handled;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        handled.slowFolder = root + "/" + entry->d_name + "/";
        break;
    }
    closedir(listing);

    // The record goes nowhere; what counts is what the handlers were given.
    const int saved = dup(STDOUT_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(nowhere, STDOUT_FILENO);
    {
        RunRecord record;
        ExtensionFinder finder;
        finder.SetRootPath(root);
        finder.AddExtensions("obj");
        finder.SearchInParallel(8, record, [&](RecordLines& lines) {
            return std::unique_ptr<FoundHandler>(new CountingHandler(lines, handled));
        });
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(nowhere);

    EXPECT_EQ(static_cast<int>(handled.times.size()), files);
    for (const auto& [path, times] : handled.times) EXPECT_EQ(times, 1) << path;
    EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

// Under a limit of address space that leaves the walk no room for one more thread's stack, no
// worker starts: the walk is the one-thread walk, whose one handler writes into the record
// itself. Run in a child, which the limit would not let go on.
TEST(ParallelWalk, WithNoRoomForAThreadIsTheOneThreadWalk) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more than the limit leaves";
#endif
    char base[] = "/tmp/extsweep-walk-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string root = base;
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    MakeFile(root + "/a.obj");
    MakeFile(root + "/sub/b.obj");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What the process maps now, and the 64 MiB the walk keeps for itself, and less than
        // any stack beside them.
        unsigned long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "re");
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(2);
        std::fclose(statm);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur =
            pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20) + (16u << 10);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(nowhere, STDOUT_FILENO);
        bool onRecord = false;
        bool onLines = false;
        Handled handled;
        {
            RunRecord record;
            ExtensionFinder finder;
            finder.SetRootPath(root);
            finder.AddExtensions("obj");
            finder.SearchInParallel(8, record, [&](RecordLines& lines) {
                (&lines == &record ? onRecord : onLines) = true;
                return std::unique_ptr<FoundHandler>(new CountingHandler(lines, handled));
            });
        }
        _exit(onRecord && !onLines && handled.times.size() == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a worker walked, or the walk did not find both files";
    EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

// Readying the process for workers grows its table of descriptors with a descriptor it takes
// and closes at once: afterwards every descriptor that was free is free still.
TEST(PrepareForWorkers, LeavesNoDescriptorOpen) {
    const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    close(lowest);
    PrepareForWorkers();
    const int again = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(again, lowest);
    close(again);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int top = static_cast<int>(limit.rlim_cur < 1024 ? limit.rlim_cur : 1024) - 1;
    EXPECT_EQ(fcntl(top, F_GETFD), -1) << "descriptor " << top << " left open";
}

// The numbers free below the soft limit, each tried on its own: what HandlesLeft finds.
long FreeBelowTheLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    long free = 0;
    for (rlim_t fd = 0; fd < limit.rlim_cur; ++fd)
        free += fcntl(static_cast<int>(fd), F_GETFD) == -1;
    return free;
}

struct HandlesCase {
    const char* name;
    int limit;       // soft and hard
    int openBelow;   // descriptors opened besides the test's own
    bool openAbove;  // one open past the limit, from before it was set
    long enough;
    bool exact;  // else any number from `enough` up to the free ones
};

const HandlesCase kHandlesCases[] = {
    {"SmallLimit", 16, 3, false, 192, true},
    {"DescriptorPastTheLimit", 64, 2, true, 192, true},
    {"PlentyFreeAmongTheFirst", 1000, 3, false, 192, false},
    {"FewFreeAmongTheFirst", 1000, 200, false, 192, true},
    {"MoreWantedThanTheFirstHold", 1000, 3, false, 500, true},
    {"LimitAsLargeAsTheFirst", 256, 100, true, 192, true},
};

void PrintTo(const HandlesCase& c, std::ostream* out) {
    *out << c.name;
}

class HandlesLeftAt : public testing::TestWithParam<HandlesCase> {};

// Each case in a process of its own: the limit set there cannot be raised again.
TEST_P(HandlesLeftAt, TheNumbersFreeBelowTheLimit) {
    const HandlesCase& c = GetParam();
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < static_cast<rlim_t>(c.limit) + 8)
        GTEST_SKIP() << "the hard limit is lower";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        if (c.openAbove) dup2(STDERR_FILENO, c.limit + 5);
        const rlimit set{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
        if (setrlimit(RLIMIT_NOFILE, &set) != 0) _exit(2);
        for (int n = 0; n < c.openBelow; ++n) {
            if (open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) _exit(3);
        }
        const long counts[2] = {HandlesLeft(c.enough), FreeBelowTheLimit()};
        _exit(write(pipeEnds[1], counts, sizeof counts) == sizeof counts ? 0 : 4);
    }
    close(pipeEnds[1]);
    long counts[2] = {-1, -1};
    const ssize_t got = read(pipeEnds[0], counts, sizeof counts);
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof counts));
    const long found = counts[0];
    const long free = counts[1];
    if (c.exact) {
        EXPECT_EQ(found, free);
    } else {
        EXPECT_GE(found, c.enough);
        EXPECT_LE(found, free);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HandlesLeftAt, testing::ValuesIn(kHandlesCases),
                         [](const testing::TestParamInfo<HandlesCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
