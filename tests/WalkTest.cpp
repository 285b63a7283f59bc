// Both walks run one loop over a folder's listing. The one-thread walk, meeting a sub-folder,
// puts its folder aside and resumes it once the sub-folder is done: its matches come in the
// order of a plain recursive walk over the same listings. A handler that asks to stop ends
// either walk after the file in hand: no worker handles another file once it was told to stop.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RecordLines.h"
#include "RunRecord.h"
#include "finder/DeleteHandler.h"
#include "finder/ExtensionFinder.h"
#include "finder/FoundHandler.h"

namespace {

using namespace extsweep;

// Folders that hold files and sub-folders mixed, three levels down, so the listing of almost
// every folder goes on after a sub-folder of it.
class MixedTree {
  public:
    MixedTree() {
        char base[] = "/tmp/extsweep-walk-XXXXXX";
        EXPECT_NE(mkdtemp(base), nullptr);
        root_ = base;
        Fill(root_, 0);
    }
    ~MixedTree() { EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0); }
    const std::string& Root() const { return root_; }

  private:
    void Fill(const std::string& folder, int depth) {
        for (int i = 0; i < 12; ++i) {
            const std::string path = folder + "/e" + std::to_string(i);
            if (depth < 3 && i % 4 == 1) {
                EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
                Fill(path, depth + 1);
            } else {
                const int fd = open((path + (i % 3 ? ".obj" : ".txt")).c_str(),
                                    O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                EXPECT_GE(fd, 0);
                close(fd);
            }
        }
    }
    std::string root_;
};

// The oracle: depth-first by recursion, each folder in the order the system lists it.
void WalkByRecursion(const std::string& folder, std::vector<std::string>& matches) {
    DIR* listing = opendir(folder.c_str());
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    std::vector<bool> folders;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
        folders.push_back(entry->d_type == DT_DIR);
    }
    closedir(listing);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = folder + "/" + names[i];
        if (folders[i]) {
            WalkByRecursion(path, matches);
        } else if (path.size() > 4 && path.compare(path.size() - 4, 4, ".obj") == 0) {
            matches.push_back(path);
        }
    }
}

// Says "go on" to the first `goOn` matches and "stop" to every one after them.
class StoppingHandler : public FoundHandler {
  public:
    struct Calls {
        std::mutex mutex;
        int goOn = 0;
        std::vector<std::string> paths;
        int stopped = 0;  // calls answered "stop"
    };
    explicit StoppingHandler(Calls& calls) : calls_(calls) {}

    bool OnFound(const FoundFile& file) override {
        const std::lock_guard<std::mutex> lock(calls_.mutex);
        calls_.paths.push_back(file.path);
        const bool goOn = static_cast<int>(calls_.paths.size()) <= calls_.goOn;
        calls_.stopped += !goOn;
        return goOn;
    }
    bool OnNotListed(const char* path) override {
        ADD_FAILURE() << "not listed: " << path;
        return true;
    }

  private:
    Calls& calls_;
};

TEST(Walk, OneThreadResumesEachFolderAfterItsSubFolders) {
    const MixedTree tree;
    std::vector<std::string> expected;
    WalkByRecursion(tree.Root(), expected);
    StoppingHandler::Calls calls;
    calls.goOn = 1 << 30;
    StoppingHandler handler(calls);
    ExtensionFinder finder;
    finder.SetRootPath(tree.Root());
    finder.AddExtensions("obj");
    finder.SetHandler(&handler);
    finder.Search();
    EXPECT_EQ(calls.paths, expected);
    EXPECT_GT(expected.size(), 100u);
}

// 0 workers: the one-thread walk.
class StopResult : public testing::TestWithParam<int> {};

TEST_P(StopResult, EndsTheWalkAfterTheFileInHand) {
    const MixedTree tree;
    std::vector<std::string> all;
    WalkByRecursion(tree.Root(), all);
    const int workers = GetParam();
    StoppingHandler::Calls calls;
    calls.goOn = 5;
    ExtensionFinder finder;
    finder.SetRootPath(tree.Root());
    finder.AddExtensions("obj");
    if (workers == 0) {
        StoppingHandler handler(calls);
        finder.SetHandler(&handler);
        finder.Search();
    } else {
        // The record goes nowhere; what counts is what the handlers were given.
        const int saved = dup(STDOUT_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(nowhere, STDOUT_FILENO);
        {
            RunRecord record;
            finder.SearchInParallel(workers, record, [&](RecordLines&) {
                return std::unique_ptr<FoundHandler>(new StoppingHandler(calls));
            });
        }
        dup2(saved, STDOUT_FILENO);
        close(saved);
        close(nowhere);
    }
    // Each worker is told to stop once at most; the one thread exactly once.
    EXPECT_GE(calls.stopped, 1);
    EXPECT_LE(calls.stopped, workers == 0 ? 1 : workers);
    EXPECT_EQ(static_cast<int>(calls.paths.size()), calls.goOn + calls.stopped);
    if (workers == 0) {
        const std::vector<std::string> first(all.begin(), all.begin() + calls.goOn + 1);
        EXPECT_EQ(calls.paths, first);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, StopResult, testing::Values(0, 1, 2, 8),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("OneThread")
                                                    : std::to_string(info.param) + "Workers";
                         });

// The record of a sweep of `root`, as the run writes it: its lines and the totals line. With
// `workers`, the walk on several threads, handing over from this one at entry `handOverAt`
// (0: workers from the start), and with `early`, the others starting `after` that; else the
// one-thread walk.
std::string SweepRecord(const std::string& root, bool reportOnly, int workers = 0,
                        int handOverAt = 0, int early = 0,
                        std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
    char name[] = "/tmp/extsweep-record-XXXXXX";
    const int file = mkstemp(name);
    EXPECT_GE(file, 0);
    const int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    {
        RunRecord record;
        ExtensionFinder finder;
        finder.SetRootPath(root);
        finder.AddExtensions("obj");
        const auto makeHandler = [&](RecordLines& lines) {
            auto handler = std::make_unique<DeleteHandler>(lines);
            handler->SetReportOnly(reportOnly);
            return std::unique_ptr<FoundHandler>(std::move(handler));
        };
        if (workers == 0) {
            const std::unique_ptr<FoundHandler> handler = makeHandler(record);
            finder.SetHandler(handler.get());
            finder.Search();
        } else {
            finder.WalkAloneFirst(std::chrono::microseconds(0), handOverAt);
            if (early > 0) finder.StartLate(early, after);
            finder.SearchInParallel(workers, record, makeHandler);
        }
        record.Totals();
        record.Flush();
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    char buffer[4096];
    lseek(file, 0, SEEK_SET);
    for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(file);
    unlink(name);
    return text;
}

// The walk that begins on the calling thread hands the folders it has open to the workers
// wherever it stops: at the root's first entry, in the middle of a folder, at the end of one,
// three levels down with every folder above it part listed, or never (a place past the last
// entry). Each place gives the record of the one-thread walk, byte for byte, with 1, 2 and 8
// workers; and deleting from a place hands every file to the handler once, in the same order.
TEST(Walk, HandsOverAtEveryPlaceWithTheOneThreadRecord) {
    const MixedTree tree;
    const std::string expected = SweepRecord(tree.Root(), true);
    ASSERT_GT(expected.size(), 1000u);
    std::vector<int> places;
    for (int at = 1; at <= 64; ++at) places.push_back(at);
    for (int at = 65; at <= 600; at += 7) places.push_back(at);
    for (const int workers : {1, 2, 8}) {
        for (const int at : places) {
            ASSERT_EQ(SweepRecord(tree.Root(), true, workers, at), expected)
                << workers << " workers, handed over at entry " << at;
        }
    }
    // "X marked for delete." is "Deleted: X", and every file found is deleted.
    std::string deleted;
    for (std::string::size_type at = 0, end; (end = expected.find('\n', at)) != std::string::npos;
         at = end + 1) {
        const std::string line = expected.substr(at, end - at);
        deleted +=
            "Deleted: " + line.substr(0, line.size() - sizeof " marked for delete." + 1) + "\n";
    }
    const std::string totals = expected.substr(expected.rfind('\n') + 1);
    const std::string found = totals.substr(0, totals.find(','));
    deleted += found + ", Total files deleted: " + found.substr(found.rfind(' ') + 1);
    for (const int at : {1, 13, 40, 200}) {
        const MixedTree fresh;
        std::string record = SweepRecord(fresh.Root(), false, 8, at);
        for (std::string::size_type from = 0;
             (from = record.find(fresh.Root(), from)) != std::string::npos;) {
            record.replace(from, fresh.Root().size(), tree.Root());
        }
        EXPECT_EQ(record, deleted) << "handed over at entry " << at;
        std::vector<std::string> left;
        WalkByRecursion(fresh.Root(), left);
        EXPECT_TRUE(left.empty()) << left.size() << " files left, handed over at entry " << at;
    }
}

// Workers held back until later, whether they come before the walk is over or never, leave
// the record as it is.
TEST(Walk, WorkersThatStartLateOrNeverLeaveTheOneThreadRecord) {
    const MixedTree tree;
    const std::string expected = SweepRecord(tree.Root(), true);
    for (const int early : {1, 2}) {
        for (const auto after : {std::chrono::milliseconds(0), std::chrono::milliseconds(1),
                                 std::chrono::milliseconds(3600000)}) {
            for (const int at : {0, 1, 30, 200}) {
                EXPECT_EQ(SweepRecord(tree.Root(), true, 8, at, early, after), expected)
                    << early << " early, the rest after " << after.count()
                    << " ms, handed over at entry " << at;
            }
        }
    }
}

}  // namespace
