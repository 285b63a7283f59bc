// Another process removes and adds files and folders, and swaps folders for links, while the
// tool walks a big tree. Nothing can be exact, but every line must be true when written, the
// totals must agree with the lines, the part nobody else touched must be swept completely, and
// nothing outside the root may be touched.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fault/TreeModel.h"
#include "support/Fixture.h"
#include "support/Process.h"
#include "support/Target.h"

using testsupport::CurrentTarget;
using testsupport::Fixture;
using testsupport::RunProcess;

namespace {

// Together these give 10 * 400 = 4000 stable files and 10 * 10 * 40 = 4000 volatile ones, half of
// each ending in ".obj".
constexpr int kStableFolders = 10;
constexpr int kStableFiles = 400;
constexpr int kVolatileFolders = 10;
constexpr int kVolatileSubs = 10;
constexpr int kVolatileFiles = 40;
constexpr int kRacers = 3;

// The parity of `file` picks the extension: Stable(3, 4) is "stable3/s4.obj" and Stable(3, 5) is
// "stable3/s5.txt". The final check of the stable folders relies on the same parity, so the two
// must change together.
std::string Stable(int folder, int file) {
    return "stable" + std::to_string(folder) + "/s" + std::to_string(file) +
           (file % 2 ? ".txt" : ".obj");
}

std::string VolatileSub(int folder, int sub) {
    return "vol" + std::to_string(folder) + "/sub" + std::to_string(sub);
}

std::string Volatile(int folder, int sub, int file) {
    return VolatileSub(folder, sub) + "/v" + std::to_string(file) + (file % 2 ? ".txt" : ".obj");
}

// The "../outside" entries land beside the root. Both end in ".obj", so a walk that followed a
// swapped link would match them and show up in the checks. The list names files but no folders,
// which matters where reported paths are looked up in it.
std::vector<std::string> RaceTree() {
    std::vector<std::string> tree = {"../outside/x.obj", "../outside/in/y.obj"};
    for (int folder = 0; folder < kStableFolders; ++folder) {
        for (int file = 0; file < kStableFiles; ++file) tree.push_back(Stable(folder, file));
    }
    for (int folder = 0; folder < kVolatileFolders; ++folder) {
        for (int sub = 0; sub < kVolatileSubs; ++sub) {
            for (int file = 0; file < kVolatileFiles; ++file)
                tree.push_back(Volatile(folder, sub, file));
        }
    }
    return tree;
}

// Removes a file, a link or a whole folder below the handle `parent`. O_NOFOLLOW makes the open
// fail on a link, so the else branch unlinks the link itself and its target's contents stay. A
// plain file fails on O_DIRECTORY and takes the same branch; a missing name ends there too, with a
// harmless failed unlink.
void RemoveAll(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // closedir closes the descriptor that the stream was given, so the stream gets a duplicate
        // and `fd` stays open for the recursion. The names are gathered before anything is
        // removed, so the listing is not read while this call changes it.
        if (DIR* dir = fdopendir(dup(fd))) {
            std::vector<std::string> names;
            while (const dirent* item = readdir(dir)) names.emplace_back(item->d_name);
            closedir(dir);
            for (const std::string& child : names) {
                if (child != "." && child != "..") RemoveAll(fd, child.c_str());
            }
        }
        close(fd);
        // Fails if another racer has added an entry since the listing. The folder then stays, with
        // whatever was added to it.
        unlinkat(parent, name, AT_REMOVEDIR);
    } else {
        unlinkat(parent, name, 0);
    }
}

// One of the other processes: until it is killed, removes files and whole sub-folders of the
// volatile part, swaps sub-folders for links to the outside folder, and adds files ("new<n>.obj")
// and folders ("newdir<n>") anywhere. No added name is used twice. `ops` counts its changes.
[[noreturn]] void Race(const Fixture& fixture, int seed, std::atomic<long>* ops) {
    const int root = open(fixture.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string outside = fixture.Base() + "/outside";
    std::mt19937 random(static_cast<unsigned>(seed));
    // The start value keeps the racers' names apart: seed 1 counts from 100000000 and seed 2 from
    // 200000000, so they cannot meet unless one racer makes a hundred million rounds.
    for (long n = seed * 100000000L;; ++n) {
        const int folder = static_cast<int>(random() % kVolatileFolders);
        const int sub = static_cast<int>(random() % kVolatileSubs);
        const std::string subPath = VolatileSub(folder, sub);
        switch (random() % 6) {
            case 0:
            case 1:
                // The sub-folder may be a link by now, and this path would lead through it. The
                // outside folder holds no "v<n>" names, so the call then finds nothing to remove.
                unlinkat(root,
                         Volatile(folder, sub, static_cast<int>(random() % kVolatileFiles)).c_str(),
                         0);
                break;
            case 2:
                RemoveAll(root, subPath.c_str());
                // The link takes the sub-folder's old name. If the removal left the folder in
                // place, the name is still taken and this call fails, leaving a real folder there.
                if (random() % 2) symlinkat(outside.c_str(), root, subPath.c_str());
                break;
            case 3: {
                // Through a handle opened without following links: a swapped sub-folder is
                // a link to the outside, which must stay as it was.
                const std::string where =
                    random() % 2 ? subPath : "stable" + std::to_string(random() % kStableFolders);
                const int folderFd =
                    openat(root, where.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (folderFd < 0) break;
                // Created relative to the open handle, not by path: if the name is swapped for a
                // link after the open, the file still cannot land outside.
                const int fd = openat(folderFd, ("new" + std::to_string(n) + ".obj").c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) close(fd);
                close(folderFd);
                break;
            }
            case 4: {
                const std::string dir =
                    "vol" + std::to_string(folder) + "/newdir" + std::to_string(n);
                mkdirat(root, dir.c_str(), 0755);
                const int fd = openat(root, (dir + "/new" + std::to_string(n) + ".obj").c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) close(fd);
                break;
            }
            default:
                // Aims at a folder from one of the 50 rounds before this one: with n = 100000120
                // and a draw of 7 it is "newdir100000112". Many draws name a folder that was not
                // made, or was made under another "vol" folder, and then nothing happens.
                RemoveAll(root, ("vol" + std::to_string(folder) + "/newdir" +
                                 std::to_string(n - 1 - random() % 50))
                                    .c_str());
                break;
        }
        // Rounds whose calls found nothing to change are counted as well, since the breaks above
        // leave the switch and not the loop.
        ops->fetch_add(1);
    }
}

// Uses lstat so that a link counts as an entry itself, even when its target is missing.
bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// One parsed output line above the totals: D is a deleted file, M one marked in report mode, E a
// failed delete and L a folder that could not be listed.
struct Line {
    char kind;        // D M E L
    std::string rel;  // relative to the root
};

// The parameter is true for report mode and false for a deleting run.
class Races : public testing::TestWithParam<bool> {};

TEST_P(Races, EveryLineIsTrueAndTheQuietPartIsSwept) {
    const bool reportOnly = GetParam();
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "POSIX processes";
    Fixture fixture(RaceTree());
    testsupport::Node outsideBefore;
    ASSERT_TRUE(testsupport::ReadTree(fixture.Base() + "/outside", outsideBefore));
    const std::set<std::string> initial = [&] {
        std::set<std::string> paths;
        for (const std::string& entry : RaceTree()) paths.insert(entry);
        return paths;
    }();

    // The counter lives in a shared mapping because ordinary memory is private to each process
    // after fork: the parent would not see the racers' increments. It has to be mapped and
    // constructed before the first fork.
    auto* ops = static_cast<std::atomic<long>*>(mmap(nullptr, sizeof(std::atomic<long>),
                                                     PROT_READ | PROT_WRITE,
                                                     MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(ops, MAP_FAILED);
    new (ops) std::atomic<long>(0);
    std::vector<pid_t> racers;
    for (int seed = 1; seed <= kRacers; ++seed) {
        const pid_t racer = fork();
        // Race does not return, so a child cannot go on to fork more racers, run the checks or
        // destroy its copy of the fixture.
        if (racer == 0) Race(fixture, seed, ops);
        racers.push_back(racer);
    }
    while (ops->load() < 100) usleep(100);

    // At least 100 rounds have passed by now, so the tree is already changing when the tool
    // starts.
    const long opsBefore = ops->load();
    std::vector<std::string> command = {target.binary, "-ext", "obj", "-path", fixture.Root()};
    if (reportOnly) command.push_back("-test");
    const auto result = RunProcess(command);
    const long opsDuring = ops->load() - opsBefore;
    // Waiting for each killed racer means the tree has settled before the checks below look at the
    // disk, and that no racer still uses the counter when it is unmapped.
    for (const pid_t racer : racers) {
        kill(racer, SIGKILL);
        waitpid(racer, nullptr, 0);
    }
    munmap(ops, sizeof(std::atomic<long>));

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err, "");
    EXPECT_GT(opsDuring, 0) << "the other process did nothing while the walk ran";

    // Take the output apart: lines, then the totals (and the notice).
    const std::string prefix = fixture.Root() + "/";
    const std::string notice = reportOnly ? "\nProgram is running in test (report) mode." : "";
    std::vector<Line> lines;
    std::string::size_type at = 0;
    // `at` must end up at the start of the totals. In a deleting run they have no newline after
    // them, so the search simply runs out there. In report mode the notice begins with a newline,
    // so the totals look like one more line and are recognised by exactly the notice's length
    // remaining after them.
    for (std::string::size_type end; (end = result.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
        std::string text = result.out.substr(at, end - at);
        Line line{0, ""};
        // Sets `line` to what lies between `head` and `tail`. The length test comes first so that
        // the two cannot overlap and the subtractions cannot wrap below zero.
        const auto strip = [&](const std::string& head, const std::string& tail, char kind) {
            if (text.size() < head.size() + tail.size() ||
                text.compare(0, head.size(), head) != 0 ||
                text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
                return false;
            }
            line = {kind, text.substr(head.size(), text.size() - head.size() - tail.size())};
            return true;
        };
        if (strip("Deleted: " + prefix, "", 'D') || strip(prefix, " marked for delete.", 'M') ||
            strip("Error deleteing: " + prefix, "", 'E') ||
            strip("Error listing: " + prefix, "", 'L')) {
            lines.push_back(line);
        } else if (!notice.empty() && at + text.size() + notice.size() == result.out.size()) {
            break;  // the totals line, before the notice
        } else {
            ADD_FAILURE() << "a line of unknown form: " << text;
        }
    }
    // Indexed by the character code of the kind. The four letters that `strip` is given all lie
    // below 128.
    long counted[128] = {};
    std::set<std::string> reported;
    bool failed = false;
    for (const Line& line : lines) {
        ++counted[static_cast<int>(line.kind)];
        EXPECT_TRUE(reported.insert(line.rel).second) << line.rel << " is reported twice";
        const std::string name = line.rel.substr(line.rel.rfind('/') + 1);
        const bool added = name.rfind("new", 0) == 0;
        // A path is plausible if it was in the first tree, if it is a file a racer added, or if it
        // is a listing error in the volatile part. A match reached through a swapped link, such as
        // "vol3/sub7/x.obj", fits none of these and fails here.
        EXPECT_TRUE(initial.count(line.rel) != 0 || (added && line.kind != 'L') ||
                    (line.kind == 'L' && line.rel.find("/newdir") != std::string::npos) ||
                    (line.kind == 'L' && line.rel.rfind("vol", 0) == 0))
            << line.kind << " " << line.rel << " never existed";
        if (line.kind == 'D' || line.kind == 'M' || line.kind == 'E') {
            EXPECT_EQ(line.rel.substr(line.rel.size() - 4), ".obj")
                << line.rel << " does not match";
        }
        if (line.kind == 'D') {
            EXPECT_FALSE(reportOnly);
            // Holds although racers kept adding files after the delete, because a removed name is
            // not made again.
            EXPECT_FALSE(Exists(prefix + line.rel)) << line.rel << " was deleted, yet is there";
        }
        EXPECT_TRUE(line.kind != 'M' || reportOnly) << line.rel << " marked in a deleting run";
        if (line.kind == 'E' || line.kind == 'L') {
            failed = true;
            // A file or folder can vanish between being found and being used only below "vol";
            // elsewhere the racers just add files, which gives no cause for an error.
            EXPECT_EQ(line.rel.rfind("vol", 0), 0u)
                << line.rel << ": an error where nothing changed";
        }
    }
    // Failed deletes count as found but not as deleted: 2500 D lines and 3 E lines must give 2503
    // found and 2500 deleted. Listing errors concern folders and stay out of both totals.
    const long found = counted['D'] + counted['M'] + counted['E'];
    const std::string totals = "Total files found: " + std::to_string(found) +
                               ", Total files deleted: " + std::to_string(counted['D']) + notice;
    EXPECT_EQ(result.out.substr(at), totals);
    EXPECT_EQ(result.status, failed ? 2 : 0);

    // The stable folders saw only additions: each of their own files was met exactly once.
    for (int folder = 0; folder < kStableFolders; ++folder) {
        for (int file = 0; file < kStableFiles; ++file) {
            const std::string rel = Stable(folder, file);
            const bool matches = file % 2 == 0;
            // With the check for repeated paths above, being present here means being reported
            // exactly once.
            EXPECT_EQ(reported.count(rel) != 0, matches) << rel;
            // The ".txt" files must remain in both modes, the ".obj" files only in report mode.
            EXPECT_EQ(Exists(prefix + rel), !matches || reportOnly) << rel;
        }
    }
    testsupport::Node outsideAfter;
    ASSERT_TRUE(testsupport::ReadTree(fixture.Base() + "/outside", outsideAfter));
    EXPECT_EQ(testsupport::Describe(outsideAfter), testsupport::Describe(outsideBefore));
}

INSTANTIATE_TEST_SUITE_P(Modes, Races, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ReportOnly" : "Deleting";
                         });

}  // namespace
