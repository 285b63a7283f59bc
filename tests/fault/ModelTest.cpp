// Random trees and random command lines, with a fixed seed: each run of the built tool must
// give exactly what the reference model (TreeModel.h, and the command-line rules below) says:
// the output, the status, and which entries are gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fault/Runs.h"
#include "fault/TreeModel.h"
#include "support/Fixture.h"
#include "support/Process.h"
#include "support/Target.h"

using testsupport::CurrentTarget;
using testsupport::Fixture;

namespace {

constexpr int kCases = 300;
constexpr unsigned kSeed = 20260314;

using Random = std::mt19937;

template <size_t N>
const char* Pick(Random& random, const char* const (&choices)[N]) {
    return choices[random() % N];
}

bool Chance(Random& random, int percent) {
    return static_cast<int>(random() % 100) < percent;
}

const char* const kBases[] = {"a", "B", "c d", ".h", "x.y", "%s", "caf\xc3\xa9", "obj", "-5"};
const char* const kExtensions[] = {"obj", "obj", "OBJ", "Obj", "pch", "txt", "gz", "o bj", "", "."};

// A folder of the tree: up to eight entries, folders up to three levels down. Links point at
// a sibling, up, at the folder itself, out of the root, at the root, or nowhere.
void MakeFolder(Random& random, const std::string& prefix, int depth,
                std::vector<std::string>& tree, std::vector<std::string>& folders,
                std::vector<std::string>& files) {
    std::vector<std::string> names;
    const int count = static_cast<int>(depth == 0 ? 3 + random() % 6 : random() % 6);
    for (int i = 0; i < count; ++i) {
        std::string name = Pick(random, kBases);
        const std::string extension = Pick(random, kExtensions);
        if (!extension.empty()) name += extension == "." ? "." : "." + extension;
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
        const std::string path = prefix + name;
        const int kind = static_cast<int>(random() % 100);
        if (kind < 25 && depth < 3) {
            tree.push_back(path + "/");
            folders.push_back(path);
            MakeFolder(random, path + "/", depth + 1, tree, folders, files);
        } else if (kind < 35) {
            const char* const targets[] = {
                "..",     ".",       "{base}/outside",     "{base}/outside/o.obj",
                "{root}", "nowhere", names.front().c_str()};
            tree.push_back(path + "@" + Pick(random, targets));
            files.push_back(path);
        } else {
            tree.push_back(path);
            files.push_back(path);
        }
    }
}

struct RandomRun {
    std::vector<std::string> tree;
    std::vector<std::string> args;  // "{root}" stands for the fixture's root
};

RandomRun MakeRun(Random& random) {
    RandomRun run;
    run.tree = {"../outside/o.obj", "../outside/p.txt"};
    std::vector<std::string> folders;
    std::vector<std::string> files;
    MakeFolder(random, "", 0, run.tree, folders, files);

    const auto pathValue = [&]() -> std::string {
        switch (random() % 8) {
            case 0:
                return "{root}";
            case 1:
                return "{root}/";
            case 2:
                return ".";
            case 3:
                return "{root}/missing";
            case 4:
                return folders.empty() ? "{root}" : folders[random() % folders.size()];
            case 5:
                return folders.empty() ? "." : "{root}/" + folders[random() % folders.size()] + "/";
            case 6:
                return files.empty() ? "{root}/none" : "{root}/" + files[random() % files.size()];
            default:
                return "";
        }
    };
    const auto extList = [&] {
        const char* const items[] = {"obj", "OBJ", "pch",  "*",    "",
                                     "txt", "gz",  "o bj", ".obj", "h"};
        std::string list;
        const int count = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::string(Pick(random, items));
        if (Chance(random, 10)) list += ",";
        return list;
    };
    std::vector<std::vector<std::string>> groups;
    if (Chance(random, 90)) groups.push_back({"-ext", extList()});
    if (Chance(random, 5)) groups.push_back({"-ext"});
    if (Chance(random, 40)) groups.push_back({"-test"});
    if (Chance(random, 60)) groups.push_back({"-path", pathValue()});
    if (Chance(random, 10)) groups.push_back({"-path:" + pathValue()});
    if (Chance(random, 10)) groups.push_back({"-path"});
    if (Chance(random, 8))
        groups.push_back({Pick(random, {"-Test", "--test", "-x", "--", "-path=", "-ext:obj"})});
    if (Chance(random, 15)) groups.push_back({Pick(random, {"obj", "-5", "-", "", "{root}"})});
    const auto excludeList = [&] {
        std::string list;
        const int count = 1 + static_cast<int>(random() % 2);
        for (int i = 0; i < count; ++i) {
            std::string item = Pick(random, {"", "a/b", "A", "obj", "x.y", "c d.OBJ"});
            if (!folders.empty() && Chance(random, 60)) {
                const std::string& folder = folders[random() % folders.size()];
                item = folder.substr(folder.rfind('/') + 1);
            }
            list += (i ? "," : "") + item;
        }
        return list;
    };
    if (Chance(random, 15)) groups.push_back({"-exclude", excludeList()});
    if (Chance(random, 2)) groups.push_back({Pick(random, {"-h", "/?", "--help", "--version"})});
    std::shuffle(groups.begin(), groups.end(), random);
    for (const auto& group : groups) run.args.insert(run.args.end(), group.begin(), group.end());
    return run;
}

// The command-line rules, written out. A switch is "-" and a character that is not a digit;
// a switch's value is the token after it unless that is a switch; a repeated switch keeps its
// first value.
bool IsSwitch(const std::string& token) {
    return token.size() >= 2 && token[0] == '-' && !(token[1] >= '0' && token[1] <= '9');
}

// The first value of `name`: the token after its first occurrence, "" when that is a switch
// or missing; `present` says whether the switch occurs at all.
std::string FirstValue(const std::vector<std::string>& args, const std::string& name,
                       bool& present) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        present = true;
        return i + 1 < args.size() && !IsSwitch(args[i + 1]) ? args[i + 1] : "";
    }
    present = false;
    return "";
}

// The first token that no run uses, written out: of all values only the one right after the
// first "-ext", "-exclude" and "-path" are used, and of the folders named by
// that value and by "-path:<folder>" words only the first that is not empty, which becomes
// `root`: a second one is unused. `found` says whether there is such a token.
std::string FirstUnusedValue(const std::vector<std::string>& args, bool& found, std::string& root) {
    std::set<std::string> seen;
    std::string usedBy;  // the switch whose first value the token right after it is
    // Whether a folder named by `value` is one too many.
    const auto secondFolder = [&](const std::string& value) {
        if (value.empty()) return false;
        if (!root.empty()) return true;
        root = value;
        return false;
    };
    for (const std::string& token : args) {
        if (IsSwitch(token)) {
            const bool first = seen.insert(token).second;
            usedBy =
                first && (token == "-ext" || token == "-exclude" || token == "-path") ? token : "";
            if (token.rfind("-path:", 0) == 0 && secondFolder(token.substr(6))) {
                found = true;
                return token;
            }
            continue;
        }
        const std::string owner = usedBy;
        usedBy.clear();
        if (owner == "-ext" || owner == "-exclude" || (owner == "-path" && !secondFolder(token)))
            continue;
        found = true;
        return token;
    }
    found = false;
    return "";
}

struct Expected {
    std::string out;  // the exact output; for the usage text only its start
    int status;
    bool usageText = false;
    std::vector<testsupport::Report> reports;
    std::string walked;  // the walked folder's real path, links resolved
    bool warns = false;  // an item can never match (here: one with a dot), said on stderr
};

Expected ExpectRun(const std::vector<std::string>& args, const std::string& cwd) {
    if (args.empty()) return {"ExtSweep deletes files", 1, true, {}, ""};
    for (const std::string& token : args) {
        if (token == "-h" || token == "/?" || token == "--help")
            return {"ExtSweep deletes files", 0, true, {}, ""};
    }
    if (std::find(args.begin(), args.end(), "--version") != args.end())
        return {"extsweep 1.", 0, true, {}, ""};
    if (std::none_of(args.begin(), args.end(), IsSwitch)) return {"", 1, false, {}, ""};
    bool hasExt = false;
    const std::string list = FirstValue(args, "-ext", hasExt);
    if (!hasExt) return {"ExtSweep deletes files", 1, true, {}, ""};
    if (list.empty()) return {"\nPlease specify the extension(s).", 1, false, {}, ""};
    for (const std::string& token : args) {
        if (IsSwitch(token) && token != "-ext" && token != "-test" && token != "-path" &&
            token != "-exclude" && token.rfind("-path:", 0) != 0) {
            return {"\nUnknown switch: " + token, 1, false, {}, ""};
        }
    }
    bool unused = false;
    std::string root;
    const std::string stray = FirstUnusedValue(args, unused, root);
    if (unused) return {"\nUnexpected argument: " + stray, 1, false, {}, ""};
    bool hasExclude = false;
    const std::vector<std::string> excluded =
        testsupport::Items(FirstValue(args, "-exclude", hasExclude));
    if (hasExclude) {
        for (const std::string& name : excluded) {
            if (name.find('/') != std::string::npos)
                return {"\n-exclude takes folder names, not paths: " + name, 1, false, {}, ""};
        }
        if (std::all_of(excluded.begin(), excluded.end(), [](const auto& n) { return n.empty(); }))
            return {"\nPlease specify the folder name(s) to exclude.", 1, false, {}, ""};
    }
    testsupport::Sweep sweep;
    sweep.items = testsupport::Items(list);
    sweep.excluded = excluded;
    const bool warns = std::any_of(sweep.items.begin(), sweep.items.end(), [](const auto& item) {
        return item.find('.') != std::string::npos;
    });
    sweep.reportOnly = std::find(args.begin(), args.end(), "-test") != args.end();
    sweep.unprivileged = geteuid() != 0;
    if (root.empty()) root = cwd;
    testsupport::Node tree;
    const std::string host = root[0] == '/' ? root : cwd + "/" + root;
    const bool listable = testsupport::ReadTree(host, tree);
    Expected expected;
    if (char* real = realpath(host.c_str(), nullptr)) {
        expected.walked = real;
        std::free(real);
    }
    expected.reports = testsupport::Expect(listable ? &tree : nullptr, sweep);
    expected.out = testsupport::Render(expected.reports, root, sweep.reportOnly);
    const bool failed =
        std::any_of(expected.reports.begin(), expected.reports.end(),
                    [](const testsupport::Report& r) { return r.kind == 'E' || r.kind == 'L'; });
    expected.status = failed ? 2 : 0;
    expected.warns = warns;
    return expected;
}

TEST(Model, RandomTreesAndCommandLines) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "the model spells POSIX paths";
    Random random(kSeed);
    int sweeps = 0;
    for (int n = 0; n < kCases; ++n) {
        const RandomRun run = MakeRun(random);
        Fixture fixture(run.tree);
        std::vector<std::string> args;
        for (const std::string& arg : run.args) args.push_back(fixture.Expand(arg));
        std::string shown;
        for (const std::string& arg : run.args) shown += " '" + arg + "'";
        SCOPED_TRACE("case " + std::to_string(n) + ":" + shown);

        testsupport::Node before;
        ASSERT_TRUE(testsupport::ReadTree(fixture.Base(), before));
        const Expected expected = ExpectRun(args, fixture.Root());
        std::vector<std::string> command = {target.binary};
        command.insert(command.end(), args.begin(), args.end());
        const auto result = testsupport::RunProcess(command, fixture.Root());

        EXPECT_EQ(result.status, expected.status);
        EXPECT_EQ(result.err.empty(), !expected.warns) << result.err;
        if (expected.usageText) {
            EXPECT_EQ(result.out.rfind(expected.out, 0), 0u) << result.out;
        } else {
            EXPECT_EQ(testsupport::FirstDifference(result.out, expected.out), "");
        }
        // The reports name paths below the walked folder, which lies inside the fixture.
        std::set<std::string> removed;
        for (const testsupport::Report& report : expected.reports) {
            if (report.kind != 'D') continue;
            const std::string path = expected.walked + "/" + report.rel;
            ASSERT_EQ(path.rfind(fixture.Base() + "/", 0), 0u) << path;
            removed.insert(path.substr(fixture.Base().size() + 1));
        }
        testsupport::Node after;
        ASSERT_TRUE(testsupport::ReadTree(fixture.Base(), after));
        EXPECT_TRUE(testsupport::Describe(after) ==
                    testsupport::Without(testsupport::Describe(before), removed, ""))
            << "entries other than the deleted ones changed";
        sweeps += expected.status != 1;
        if (HasFailure()) break;
    }
    EXPECT_GT(sweeps, kCases / 2) << "too few runs reached the walk";
}

// The one-thread walk is the oracle for the workers: on the model's random trees, with links
// in every direction and folders left out by name, any number of workers writes its record
// byte for byte, in report mode and deleting.
TEST(Model, WorkersWriteTheOneThreadRecord) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "the model spells POSIX paths";
    Random random(kSeed + 1);
    for (int n = 0; n < kCases / 3; ++n) {
        std::vector<std::string> tree = {"../outside/o.obj", "../outside/p.txt"};
        std::vector<std::string> folders;
        std::vector<std::string> files;
        MakeFolder(random, "", 0, tree, folders, files);
        Fixture fixture(tree);
        std::vector<std::string> args = {"-ext", Pick(random, {"obj", "OBJ,pch", "*", ",gz"}),
                                         "-test", "-path", fixture.Root()};
        if (!folders.empty() && Chance(random, 30)) {
            const std::string& folder = folders[random() % folders.size()];
            args.insert(args.end(), {"-exclude", folder.substr(folder.rfind('/') + 1)});
        }
        SCOPED_TRACE("case " + std::to_string(n) + ": -ext " + args[1]);
        const auto one = testsupport::RunOnWorkers(args, 1);
        for (const int workers : {2, 64}) {
            const auto many = testsupport::RunOnWorkers(args, workers);
            EXPECT_EQ(many.status, one.status) << workers << " workers";
            EXPECT_EQ(testsupport::FirstDifference(many.out, one.out), "") << workers << " workers";
        }
        args.erase(args.begin() + 2);
        const auto deleted = testsupport::RunOnWorkers(args, 64);
        EXPECT_EQ(deleted.status, one.status);
        EXPECT_EQ(testsupport::FirstDifference(deleted.out, testsupport::DeleteRecordOf(one.out)),
                  "");
        if (HasFailure()) break;
    }
}

// A walk whose folders wait to open (a cold disk, a network share) grows beyond its default
// workers to 64 as it goes, each worker that joins taking folders at once: the records are
// still those of the one-thread walk, on the model's random trees beside a dozen folders that
// make the walk count as slow, in report mode and deleting.
TEST(Model, WorkersJoiningASlowWalkWriteTheOneThreadRecord) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "the model spells POSIX paths; the shim is POSIX";
    Random random(kSeed + 2);
    for (int n = 0; n < kCases / 15; ++n) {
        std::vector<std::string> tree = {"../outside/o.obj", "../outside/p.txt"};
        for (int i = 0; i < 12; ++i) tree.push_back("slow" + std::to_string(i) + "/f.obj");
        std::vector<std::string> folders;
        std::vector<std::string> files;
        MakeFolder(random, "", 0, tree, folders, files);
        Fixture fixture(tree);
        std::vector<std::string> args = {"-ext", Pick(random, {"obj", "OBJ,pch", "*", ",gz"}),
                                         "-test", "-path", fixture.Root()};
        SCOPED_TRACE("case " + std::to_string(n) + ": -ext " + args[1]);
        const auto one = testsupport::RunOnWorkers(args, 1);
        const std::string counted = fixture.Base() + "/threads";
        std::vector<std::string> command = {"env", "-u", "EXTSWEEP_THREADS"};
        for (const std::string& part :
             testsupport::WithShim({"EXTSWEEP_SHIM_OPEN_DELAY_US=200",
                                    "EXTSWEEP_SHIM_THREADS_TO=" + counted, target.binary})) {
            command.push_back(part);
        }
        command.insert(command.end(), args.begin(), args.end());
        const auto slow = testsupport::RunProcess(command);
        EXPECT_EQ(slow.status, one.status);
        EXPECT_EQ(testsupport::FirstDifference(slow.out, one.out), "");
        int threads = 0;
        std::ifstream(counted) >> threads;
        // Every worker that may join did; of the 16 at most that the walk starts with, one at
        // once and the others as it found folders for them.
        EXPECT_GE(threads, 64 - 16 + 1) << "workers the walk started";
        EXPECT_LE(threads, 64) << "workers the walk started";
        command.erase(command.end() - 3);
        const auto deleted = testsupport::RunProcess(command);
        EXPECT_EQ(deleted.status, one.status);
        EXPECT_EQ(testsupport::FirstDifference(deleted.out, testsupport::DeleteRecordOf(one.out)),
                  "");
        if (HasFailure()) break;
    }
}

}  // namespace
