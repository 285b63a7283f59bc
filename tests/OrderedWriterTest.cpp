// The ordered writer against a plain depth-first concatenation: random legal sequences of
// lines, sub-folders, put-asides and finished parts, with the ready lines taken at random
// moments, must give exactly the lines of the tree in depth-first order.
#include "OrderedWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RecordLines.h"
#include "ShortBuffers.h"
#include "StretchList.h"

namespace {

using extsweep::HeldLines;
using extsweep::OrderedWriter;
using extsweep::ShortBuffers;
using extsweep::StretchList;

std::string Joined(const StretchList& list) {
    std::string text;
    for (const auto& stretch : list.Stretches()) text += stretch->Text();
    return text;
}

// The model: a part is a row of lines and sub-parts, in the order they were added.
struct ModelPart {
    std::vector<std::string> lines;  // a line, or "" where the sub-part of that index goes
    std::vector<std::unique_ptr<ModelPart>> parts;
    OrderedWriter::Part* part = nullptr;
    bool finished = false;
};

void Concatenate(const ModelPart& model, std::string& out) {
    std::size_t sub = 0;
    for (const std::string& line : model.lines) {
        if (line.empty()) {
            Concatenate(*model.parts[sub++], out);
        } else {
            out += line;
        }
    }
}

struct Walk {
    OrderedWriter writer;
    ModelPart root;
    std::vector<ModelPart*> open;  // parts not finished yet
    std::string taken;             // what the writer made ready, in order
    int made = 0;

    Walk() {
        root.part = writer.Root();
        open.push_back(&root);
    }

    ModelPart* AddPart(ModelPart& parent) {
        parent.parts.push_back(std::make_unique<ModelPart>());
        parent.lines.emplace_back();
        ModelPart* child = parent.parts.back().get();
        child->part = writer.AddPart(parent.part);
        return child;
    }

    void Take() {
        StretchList ready;
        if (writer.TakeReady(ready)) taken += Joined(ready);
    }
};

// One step of a walk on several threads, chosen at random among those that are legal now.
void Step(std::mt19937& random, Walk& walk) {
    ModelPart& model = *walk.open[random() % walk.open.size()];
    switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            // Some lines are long enough to be handed on as their own buffer.
            const std::size_t padding = random() % 4 == 0 ? StretchList::kCopyBelow : 0;
            const std::string text = "p" + std::to_string(walk.made++) + std::string(padding, 'x');
            model.lines.push_back(text + " marked for delete.\n");
            const bool head = walk.writer.IsHead(model.part);
            const std::size_t before = walk.writer.HeldBytes();
            HeldLines lines;
            lines.MarkedForDelete(text);
            walk.writer.AddLines(model.part, lines);
            EXPECT_TRUE(lines.Empty()) << "the lines are the writer's now";
            EXPECT_EQ(walk.writer.HeldBytes(), before + model.lines.back().size());
            if (head) {
                // The head's lines are ready at once.
                StretchList ready;
                ASSERT_TRUE(walk.writer.TakeReady(ready));
                walk.taken += Joined(ready);
            }
            break;
        }
        case 3:
        case 4:
            walk.open.push_back(walk.AddPart(model));
            break;
        case 5: {
            // Put aside: the rest of the folder becomes a part of its own, in its place.
            ModelPart* rest = walk.AddPart(model);
            walk.writer.Finish(model.part);
            model.finished = true;
            *std::find(walk.open.begin(), walk.open.end(), &model) = rest;
            break;
        }
        case 6:
            walk.writer.Finish(model.part);
            model.finished = true;
            walk.open.erase(std::find(walk.open.begin(), walk.open.end(), &model));
            break;
        case 7:
            walk.Take();
            break;
    }
}

TEST(OrderedWriter, GivesTheDepthFirstConcatenation) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        Walk walk;
        const int steps = 1 + static_cast<int>(random() % 400);
        for (int i = 0; i < steps && !walk.open.empty(); ++i) Step(random, walk);
        // The walk runs to its end, or stops with some parts never finished.
        const bool stopped = random() % 3 == 0;
        if (!stopped) {
            while (!walk.open.empty()) {
                walk.writer.Finish(walk.open.back()->part);
                walk.open.pop_back();
            }
        }
        walk.Take();
        if (!stopped) {
            EXPECT_EQ(walk.writer.HeldParts(), 0u);
        }
        walk.writer.ReadyAll();
        walk.Take();
        std::string expected;
        Concatenate(walk.root, expected);
        ASSERT_EQ(walk.taken, expected);
        EXPECT_EQ(walk.writer.HeldBytes(), 0u);
        EXPECT_EQ(walk.writer.MadeReady(), !expected.empty());
    }
}

// Only what comes before a part in the depth-first order comes first.
TEST(OrderedWriter, ComesFirstIsTheDepthFirstOrder) {
    OrderedWriter writer;
    OrderedWriter::Part* root = writer.Root();
    OrderedWriter::Part* a = writer.AddPart(root);
    OrderedWriter::Part* a1 = writer.AddPart(a);
    OrderedWriter::Part* b = writer.AddPart(root);
    const std::vector<OrderedWriter::Part*> order = {root, a, a1, b};
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (std::size_t j = 0; j < order.size(); ++j) {
            EXPECT_EQ(OrderedWriter::ComesFirst(order[i], order[j]), i < j) << i << " " << j;
        }
    }
}

// On trees deeper than the parts linked directly: chains of up to 400 levels with side
// branches, made in depth-first order, so the order of making is the walk order.
TEST(OrderedWriter, ComesFirstIsTheDepthFirstOrderInDeepTrees) {
    std::mt19937 random(7);
    for (int tree = 0; tree < 20; ++tree) {
        OrderedWriter writer;
        std::vector<OrderedWriter::Part*> order = {writer.Root()};
        std::vector<OrderedWriter::Part*> open = {writer.Root()};
        while (order.size() < 1500 && !open.empty()) {
            // Mostly down, at times back up some levels: long chains that branch.
            if (random() % 8 == 0) open.resize(open.size() - 1 - random() % open.size() / 4);
            if (open.empty() || open.size() > 400) continue;
            open.push_back(writer.AddPart(open.back()));
            order.push_back(open.back());
        }
        for (int pair = 0; pair < 20000; ++pair) {
            const std::size_t i = random() % order.size();
            const std::size_t j = random() % order.size();
            ASSERT_EQ(OrderedWriter::ComesFirst(order[i], order[j]), i < j) << i << " " << j;
        }
    }
}

// Lines held back are those of parts the writer has not reached; the last of them in walk
// order tells which parts come before some, until the writer has passed it (a part it passed
// is freed: under the address sanitizer, a look at it would be caught).
TEST(OrderedWriter, KnowsWhetherLinesAreHeldAfterAPart) {
    OrderedWriter writer;
    OrderedWriter::Part* root = writer.Root();
    OrderedWriter::Part* first = writer.AddPart(root);
    OrderedWriter::Part* second = writer.AddPart(root);
    OrderedWriter::Part* inSecond = writer.AddPart(second);
    OrderedWriter::Part* third = writer.AddPart(root);
    OrderedWriter::Part* fourth = writer.AddPart(root);
    HeldLines lines;
    lines.MarkedForDelete("r/f.obj");
    writer.AddLines(first, lines);  // the head's lines are ready, not held
    EXPECT_FALSE(writer.HoldsLinesAfter(first));
    lines.MarkedForDelete("r/c/f.obj");
    writer.AddLines(third, lines);
    OrderedWriter::Part* inThird = writer.AddPart(third);  // after those lines
    const struct {
        OrderedWriter::Part* part;
        bool before;
    } cases[] = {{first, true},  {second, true},   {inSecond, true},
                 {third, false}, {inThird, false}, {fourth, false}};
    for (const auto& c : cases) EXPECT_EQ(writer.HoldsLinesAfter(c.part), c.before);
    for (OrderedWriter::Part* part : {first, inSecond, second, inThird, third}) writer.Finish(part);
    StretchList ready;
    EXPECT_TRUE(writer.TakeReady(ready));
    EXPECT_EQ(Joined(ready), "r/f.obj marked for delete.\nr/c/f.obj marked for delete.\n");
    EXPECT_FALSE(writer.HoldsLinesAfter(fourth)) << "lines made ready still counted as held";
}

// The writer is inside the parts on its way from the root to where it is, and only in those.
TEST(OrderedWriter, KnowsTheFoldersItIsIn) {
    OrderedWriter writer;
    OrderedWriter::Part* root = writer.Root();
    OrderedWriter::Part* above = writer.AddPart(root);
    OrderedWriter::Part* head = writer.AddPart(above);
    OrderedWriter::Part* later = writer.AddPart(root);
    OrderedWriter::Part* inLater = writer.AddPart(later);
    OrderedWriter::Part* restOfAbove = writer.AddPart(above);
    const struct {
        OrderedWriter::Part* part;
        bool in;
    } cases[] = {{root, false}, {above, true},    {head, true},
                 {later, true}, {inLater, false}, {restOfAbove, true}};
    for (const auto& c : cases) EXPECT_EQ(writer.IsInParentOf(c.part), c.in) << c.part;
    for (OrderedWriter::Part* part : {head, restOfAbove, above}) writer.Finish(part);
    EXPECT_TRUE(writer.IsInParentOf(inLater)) << "the writer did not go on into the next folder";
}

// Short lines held back are copied into a buffer that the writing thread wrote from before,
// when one of their room was given back, not into one made afresh.
TEST(OrderedWriter, CopiesHeldLinesIntoBuffersGivenBack) {
    ShortBuffers buffers;
    OrderedWriter writer(&buffers);
    OrderedWriter::Part* head = writer.AddPart(writer.Root());
    OrderedWriter::Part* later = writer.AddPart(writer.Root());
    HeldLines lines;
    lines.MarkedForDelete("r/b/f.obj");
    std::vector<std::unique_ptr<HeldLines>> written;
    written.push_back(std::make_unique<HeldLines>());
    written.back()->Reserve(ShortBuffers::Room(lines.Text().size()));
    const HeldLines* const givenBack = written.back().get();
    buffers.GiveBack(written);
    writer.AddLines(later, lines);  // held: the head comes first
    writer.Finish(head);
    writer.Finish(later);
    StretchList ready;
    ASSERT_TRUE(writer.TakeReady(ready));
    ASSERT_EQ(ready.Stretches().size(), 1u);
    EXPECT_EQ(ready.Stretches()[0].get(), givenBack);
    EXPECT_EQ(Joined(ready), "r/b/f.obj marked for delete.\n");
}

}  // namespace
