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

// Which trees the default workers leave to one thread: only one of few entries in few
// folders, listed quickly; the folders of it that the walk does not enter (links to folders,
// folders left out by name) count as entries, and their contents not at all. The bounds are
// checked with time enough for any build; the time alone with none.
TEST(Walk, OnlyAFewEntriesInAFewFoldersListedQuicklyAreASmallTree) {
    struct Case {
        const char* name;
        int files;    // in the root
        int folders;  // below the root, one level, each with `each` files
        int each;
        const char* beside;  // "link" to a folder, "left out": a folder of many files left out
        std::chrono::microseconds within;
        bool small;
    };
    const int few = ExtensionFinder::kSmallTreeEntries;
    const int folders = ExtensionFinder::kSmallTreeFolders;
    const std::chrono::microseconds ample{10'000'000};
    const std::chrono::microseconds none{0};
    const Case cases[] = {
        {"an empty folder", 0, 0, 0, "", ample, true},
        {"a few files", 10, 0, 0, "", ample, true},
        {"as many files as are few", few, 0, 0, "", ample, true},
        {"one file more", few + 1, 0, 0, "", ample, false},
        {"a few folders of a few files", 3, 3, 30, "", ample, true},
        {"as many entries as are few, in folders", few - 3 - 3 * 20, 3, 20, "", ample, true},
        {"one entry more, in folders", few - 3 - 3 * 20 + 1, 3, 20, "", ample, false},
        {"as many folders as are few", 0, folders - 1, 1, "", ample, true},
        {"one folder more", 0, folders, 1, "", ample, false},
        {"a link to a folder", 3, 0, 0, "link", ample, true},
        {"a folder of many files left out", 3, 0, 0, "left out", ample, true},
        {"a few files, but not listed in time", 3, 1, 3, "", none, false},
        {"a root that cannot be listed", -1, 0, 0, "", ample, true},
    };
    const auto touch = [](const std::string& path) {
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        close(fd);
        return fd >= 0;
    };
    for (const Case& c : cases) {
        char base[] = "/tmp/extsweep-small-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        const std::string root = std::string(base) + "/root";
        if (c.files >= 0) {
            ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        }
        for (int i = 0; i < c.files; ++i) {
            ASSERT_TRUE(touch(root + "/f" + std::to_string(i) + ".obj"));
        }
        for (int d = 0; d < c.folders; ++d) {
            const std::string folder = root + "/d" + std::to_string(d);
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            for (int i = 0; i < c.each; ++i) {
                ASSERT_TRUE(touch(folder + "/g" + std::to_string(i) + ".obj"));
            }
        }
        if (std::string(c.beside) == "link") {
            ASSERT_EQ(symlink(base, (root + "/z").c_str()), 0);
        }
        if (std::string(c.beside) == "left out") {
            ASSERT_EQ(mkdir((root + "/vendor").c_str(), 0755), 0);
            for (int i = 0; i <= few; ++i) {
                ASSERT_TRUE(touch(root + "/vendor/v" + std::to_string(i) + ".obj"));
            }
        }
        ExtensionFinder finder;
        finder.SetRootPath(root);
        finder.AddExtensions("obj");
        finder.ExcludeFolders("vendor");
        EXPECT_EQ(finder.TreeIsSmall(c.within), c.small) << c.name;
        EXPECT_EQ(std::system(("rm -rf '" + std::string(base) + "'").c_str()), 0);
    }
}

}  // namespace
