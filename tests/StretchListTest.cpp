// The list of stretches against the plain concatenation of what went in: random sequences of
// short and long lines, handed on by their filler or by a holder done with them, taken by
// another list and cleared, must give back exactly those bytes in order.
#include "StretchList.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RecordLines.h"

namespace {

using extsweep::HeldLines;
using extsweep::StretchList;

std::string Joined(const StretchList& list) {
    std::string text;
    for (const auto& stretch : list.Stretches()) text += stretch->Text();
    return text;
}

// Lines of a few bytes up to past the size that is handed on whole.
void Fill(std::mt19937& random, HeldLines& lines, std::string& expected) {
    const int count = 1 + static_cast<int>(random() % 20);
    for (int i = 0; i < count; ++i) {
        const std::size_t length = random() % 4 == 0 ? 2000 + random() % 3000 : random() % 80;
        const std::string path(length, static_cast<char>('a' + random() % 26));
        lines.MarkedForDelete(path);
        expected += path + " marked for delete.\n";
    }
}

TEST(StretchList, GivesBackWhatWentInInOrder) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        StretchList list;
        StretchList writer;  // the writing thread's list
        HeldLines filler;    // a worker's lines, filled again after each hand-over
        std::string added;   // what the list holds now
        std::string written;
        std::string expected;
        for (int step = 0; step < 300; ++step) {
            switch (random() % 4) {
                case 0:
                case 1:
                    Fill(random, filler, added);
                    list.Add(filler);
                    EXPECT_TRUE(filler.Empty()) << "the filler's lines went to the list";
                    break;
                case 2: {
                    auto done = std::make_unique<HeldLines>();
                    Fill(random, *done, added);
                    list.Add(std::move(done));
                    break;
                }
                case 3: {
                    ASSERT_TRUE(writer.Stretches().empty());
                    const bool any = !list.Empty();
                    if (any) writer.TakeAll(list);
                    EXPECT_TRUE(list.Empty());
                    written += Joined(writer);
                    expected += added;
                    added.clear();
                    EXPECT_EQ(writer.Bytes(), any ? Joined(writer).size() : 0u);
                    writer.Clear();
                    break;
                }
            }
            ASSERT_EQ(Joined(list), added);
            ASSERT_EQ(list.Bytes(), added.size());
        }
        EXPECT_EQ(written, expected);
    }
}

// The buffers go round: a long stretch goes on as the filler's own buffer, and once the writer
// has written and cleared it, the filler gets that very buffer back to fill again.
TEST(StretchList, EmptiedBuffersComeBackToTheFiller) {
    StretchList list;
    StretchList writer;
    HeldLines filler;
    filler.Reserve(StretchList::kRoom);  // as every spare is
    filler.MarkedForDelete(std::string(StretchList::kCopyBelow, 'x'));
    const char* const filled = filler.Text().data();
    list.Add(filler);
    ASSERT_EQ(list.Stretches().back()->Text().data(), filled) << "copied, not handed on";
    writer.TakeAll(list);
    writer.Clear();
    writer.TakeAll(list);  // nothing to take; the writer's spares go to the list
    filler.MarkedForDelete(std::string(StretchList::kCopyBelow, 'y'));
    list.Add(filler);
    if (StretchList::kMaxSpares > 0) {
        EXPECT_EQ(filler.Text().data(), filled) << "the written buffer did not come back";
    }
}

// A short buffer is written from as it is, and not handed out again as a spare, where a
// worker's stretch would outgrow it: once written, it is kept apart, emptied, for TakeShort.
TEST(StretchList, ShortBuffersGoOnWholeAndAreNotKept) {
    StretchList list;
    StretchList writer;
    auto done = std::make_unique<HeldLines>();
    done->MarkedForDelete("a");
    const HeldLines* const held = done.get();
    list.Add(std::move(done));
    ASSERT_EQ(list.Stretches().size(), 1u);
    EXPECT_EQ(list.Stretches().back().get(), held) << "copied, not handed on";
    writer.TakeAll(list);
    writer.Clear();
    writer.TakeAll(list);
    EXPECT_GE(list.Spare()->Room(), StretchList::kRoom);
    const std::vector<std::unique_ptr<HeldLines>> written = writer.TakeShort();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].get(), held);
    EXPECT_TRUE(written[0]->Empty());
    EXPECT_TRUE(writer.TakeShort().empty());
}

// However many short buffers one writing took, every one is kept for TakeShort: the store they
// go to bounds what is kept, and one freed here goes back to the heap of the thread that made it.
TEST(StretchList, KeepsEveryShortBufferForTakeShort) {
    StretchList list;
    StretchList writer;
    const std::size_t count = StretchList::kMaxSpares * 2 + 1;
    for (std::size_t i = 0; i < count; ++i) {
        auto done = std::make_unique<HeldLines>();
        done->MarkedForDelete("a");
        list.Add(std::move(done));
    }
    writer.TakeAll(list);
    writer.Clear();
    EXPECT_EQ(writer.TakeShort().size(), count);
}

}  // namespace
