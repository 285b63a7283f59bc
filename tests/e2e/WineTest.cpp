// What only the Windows build can be tried with, under wine: folders swapped for links while it
// runs, names that wine makes from host names, a file another process holds open, and
// Ctrl+Break sent to the tool's process group.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixture.h"
#include "support/Process.h"
#include "support/Target.h"

using namespace testsupport;

namespace {

std::string Totals(int found, int deleted) {
    return "Total files found: " + std::to_string(found) +
           ", Total files deleted: " + std::to_string(deleted);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The attack as it is made: once the sweep has written its first line, every folder of the tree
// is moved out and a link to an outside folder put in its place. Whenever each swap falls, the
// tool must never list, open or delete through a link. (Wine itself removes a file by its host
// path when the last handle closes, so a file deleted in a folder swapped between its open and
// that close is looked for through the link: the outside files have other names than the
// inside ones, so that wine's own doing cannot touch them.)
class WineSwapRace : public testing::TestWithParam<int> {};

TEST_P(WineSwapRace, NothingOutsideChanges) {
    const auto& target = CurrentTarget();
    if (!target.wine) GTEST_SKIP() << "the POSIX walk races in RaceTest.cpp";
    constexpr int kFolders = 20;
    constexpr int kFiles = 300;
    std::vector<std::string> tree;
    for (int file = 0; file < kFiles; ++file) {
        tree.push_back("../outside/OUT" + std::to_string(file) + ".obj");
    }
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFiles; ++file) {
            tree.push_back("d" + std::to_string(folder) + "/f" + std::to_string(file) + ".obj");
        }
    }
    Fixture fixture(tree);
    const std::string log = fixture.Base() + "/sweep.log";
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    std::vector<std::string> command =
        target.Command({"-ext", "obj", "-path", target.ToolPath(fixture.Root())});
    command.insert(command.begin() + 1, "EXTSWEEP_THREADS=" + std::to_string(GetParam()));
    const int pid = StartProcess(command, out);
    close(out);
    struct stat info;
    for (int wait = 0; wait < 60000 && (stat(log.c_str(), &info) != 0 || info.st_size == 0);
         ++wait) {
        usleep(1000);
    }
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string name = "/d" + std::to_string(folder);
        const std::string inside = fixture.Root() + name;
        if (rename(inside.c_str(), (fixture.Base() + name).c_str()) == 0) {
            symlink((fixture.Base() + "/outside").c_str(), inside.c_str());
        }
    }
    const int status = WaitProcess(pid);

    const std::string record = ReadFile(log);
    EXPECT_NE(record.find(Totals(0, 0).substr(0, 18)), std::string::npos) << "no totals";
    EXPECT_EQ(record.find("OUT"), std::string::npos) << "the walk went through a link";
    EXPECT_TRUE(status == 0 || status == 2) << status;
    for (int file = 0; file < kFiles; ++file) {
        const std::string name = "../outside/OUT" + std::to_string(file) + ".obj";
        EXPECT_EQ(fixture.KindOf(name), 'f') << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, WineSwapRace, testing::Values(1, 8),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Workers";
                         });

// A host folder whose name is not UTF-8 is shown by wine with U+FFFD in place of the bad byte,
// the very name of the link beside it. The folder must not be reached through that name: the
// walk opens the link's target, sees that it is not the folder it listed, and reports it.
TEST(WineNames, LookAlikeOfAFolderLeadsNowhere) {
    const auto& target = CurrentTarget();
    if (!target.wine) GTEST_SKIP() << "names as wine shows them";
    const std::string lookAlike =
        "\xef\xbf\xbd"
        "dir";
    Fixture fixture(
        {"\xff"
         "dir/in.obj",
         lookAlike + "@{base}/outside", "../outside/in.obj", "../outside/out.obj"});
    const std::string root = target.ToolPath(fixture.Root());
    const auto result = RunProcess(target.Command({"-ext", "obj", "-path", root}));
    EXPECT_EQ(result.out,
              target.LineEnds("Error listing: " + root + "\\" + lookAlike + "\n") + Totals(0, 0));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(fixture.KindOf("../outside/in.obj"), 'f');
    EXPECT_EQ(fixture.KindOf("../outside/out.obj"), 'f');
    EXPECT_EQ(fixture.KindOf("\xff"
                             "dir/in.obj"),
              'f');
}

// Another process holds the file open without sharing its deletion: the delete is refused
// with a sharing violation, reported, and the sweep goes on.
TEST(WineSharing, FileHeldOpenIsReported) {
    const auto& target = CurrentTarget();
    if (!target.wine) GTEST_SKIP() << "Windows sharing modes";
    Fixture fixture({"held.obj", "sub/b.obj"});
    const std::string root = target.ToolPath(fixture.Root());
    std::vector<std::string> command = target.RawCommand(" -ext obj -path " + root);
    command.insert(command.begin() + 1, "EXTSWEEP_PROBE_HOLD=" + root + "\\held.obj");
    const auto result = RunProcess(command);
    std::string lines;
    for (const ListedName& name : target.List(fixture, "")) {
        lines += name.shown == "held.obj" ? "Error deleteing: " + root + "\\held.obj\n"
                                          : "Deleted: " + root + "\\sub\\b.obj\n";
    }
    EXPECT_EQ(result.out, target.LineEnds(lines) + Totals(2, 1));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(fixture.KindOf("held.obj"), 'f');
    EXPECT_EQ(fixture.KindOf("sub/b.obj"), 0);
}

// Ctrl+Break stops the sweep after the file in hand: the record names every file that went,
// ends with the totals, and the run ends with status 130.
TEST(WineInterrupt, CtrlBreakKeepsTheRecord) {
    const auto& target = CurrentTarget();
    if (!target.wine) GTEST_SKIP() << "a Windows console event";
    std::vector<std::string> tree;
    for (int folder = 0; folder < 20; ++folder) {
        for (int file = 0; file < 200; ++file) {
            tree.push_back("d" + std::to_string(folder) + "/f" + std::to_string(file) + ".obj");
        }
    }
    Fixture fixture(tree);
    const std::string log = fixture.Base() + "/sweep.log";
    std::vector<std::string> command =
        target.RawCommand(" -ext obj -path " + target.ToolPath(fixture.Root()));
    command.insert(command.begin() + 1, "EXTSWEEP_PROBE_BREAK=1");
    command.insert(command.begin() + 1, "EXTSWEEP_PROBE_OUTPUT=" + target.ToolPath(log));
    // 126: the probe could not start the tool (wine under load, now and then); tried again.
    auto result = RunProcess(command);
    for (int retry = 0; retry < 3 && result.status == 126; ++retry) result = RunProcess(command);
    if (result.status == 123) GTEST_SKIP() << "wine does not send the event: " << result.err;
    const std::string record = ReadFile(log);
    int deleted = 0;
    for (auto at = record.find("Deleted: "); at != std::string::npos;
         at = record.find("Deleted: ", at + 1)) {
        ++deleted;
    }
    EXPECT_EQ(result.status, 130);
    EXPECT_LT(deleted, 4000) << "the sweep was not stopped";
    const std::string totals = Totals(deleted, deleted);
    ASSERT_GE(record.size(), totals.size());
    EXPECT_EQ(record.substr(record.size() - totals.size()), totals);
}

}  // namespace
