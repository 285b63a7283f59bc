// The walk on many workers against the walk on one, on random trees: wide, deep and mixed. Each
// tree is swept in report mode by one worker and by eight, and then deleted by eight; the
// records must be equal byte for byte (the delete run's "Deleted:" lines being the report run's
// lines), and nothing that did not match may go.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fault/Runs.h"
#include "fault/TreeModel.h"
#include "support/Fixture.h"
#include "support/Target.h"

using testsupport::CurrentTarget;
using testsupport::Fixture;

namespace {

using Random = std::mt19937;

std::string Name(Random& random, const char* kind) {
    static const char* const extensions[] = {".obj", ".OBJ", ".pch", ".txt", "", ".o"};
    return kind + std::to_string(random() % 100000) +
           extensions[random() % (sizeof extensions / sizeof *extensions)];
}

enum class Parent { kRandom, kLast, kRoot };

// A tree of `folders` folders, each holding up to `files` files; each folder is the child of a
// random earlier one, of the last one (a chain), or of the root (one folder of many folders).
void Grow(Random& random, int folders, int files, Parent pick, std::vector<std::string>& tree) {
    std::vector<std::string> made = {""};
    for (int i = 0; i < folders; ++i) {
        const std::string& parent = pick == Parent::kLast   ? made.back()
                                    : pick == Parent::kRoot ? made.front()
                                                            : made[random() % made.size()];
        made.push_back(parent + "d" + std::to_string(i) + "/");
        tree.push_back(made.back());
    }
    for (const std::string& folder : made) {
        const int count = static_cast<int>(random() % static_cast<unsigned>(files + 1));
        for (int i = 0; i < count; ++i) tree.push_back(folder + Name(random, "f"));
    }
}

struct Shape {
    const char* name;
    int folders;
    int files;
    Parent parent;
};

const Shape kShapes[] = {
    {"Wide", 400, 12, Parent::kRandom},
    {"Deep", 600, 3, Parent::kLast},
    // Far more lines held below each level than the caps allow ahead of the writer.
    {"DeepWithManyMatches", 200, 30, Parent::kLast},
    {"Mixed", 150, 40, Parent::kRandom},
    {"OneBigFolder", 3, 3000, Parent::kRandom},
    {"FolderOfManyFolders", 2500, 1, Parent::kRoot},
};

std::string Sweep(const std::vector<std::string>& args, int workers, int& status) {
    const auto result = testsupport::RunOnWorkers(args, workers);
    status = result.status;
    EXPECT_EQ(result.err, "");
    return result.out;
}

class Stress : public testing::TestWithParam<Shape> {};

TEST_P(Stress, ManyWorkersWriteTheOneWorkerRecord) {
    if (CurrentTarget().wine) GTEST_SKIP() << "the native walk";
    const Shape& shape = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random(seed);
        std::vector<std::string> tree;
        Grow(random, shape.folders, shape.files, shape.parent, tree);
        Fixture fixture(tree);
        const std::vector<std::string> report = {"-ext", "obj,pch", "-test", "-path",
                                                 fixture.Root()};
        int oneStatus = -1;
        int manyStatus = -1;
        const std::string one = Sweep(report, 1, oneStatus);
        const std::string many = Sweep(report, 8, manyStatus);
        EXPECT_EQ(manyStatus, oneStatus);
        EXPECT_EQ(testsupport::FirstDifference(many, one), "");

        // The delete run's record is the report run's, line for line.
        const std::string expected = testsupport::DeleteRecordOf(one);
        int deleteStatus = -1;
        const std::string deleted =
            Sweep({"-ext", "obj,pch", "-path", fixture.Root()}, 8, deleteStatus);
        EXPECT_EQ(deleteStatus, oneStatus);
        EXPECT_EQ(testsupport::FirstDifference(deleted, expected), "");
        EXPECT_EQ(Sweep(report, 1, oneStatus),
                  "Total files found: 0, Total files deleted: 0\nProgram is running in test "
                  "(report) mode.");
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Stress, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& info) { return info.param.name; });

}  // namespace
