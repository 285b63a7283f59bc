// The short buffers that go round between the workers and the writing thread: what is given
// back comes out again for its own room only, emptied, and no more is kept than the bound.
#include "ShortBuffers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordLines.h"

namespace {

using extsweep::HeldLines;
using extsweep::ShortBuffers;

std::unique_ptr<HeldLines> Written(std::size_t room) {
    auto buffer = std::make_unique<HeldLines>();
    buffer->Reserve(room);
    buffer->MarkedForDelete("written");
    return buffer;
}

// Rooms are powers of two up to 256 bytes and quarter steps between powers of two past it; a
// room is its own room, and past 256 bytes no room is more than a quarter larger than the
// lines it was asked for.
TEST(ShortBuffers, RoomIsTheNextStepAboveTheSize) {
    struct Case {
        std::size_t size;
        std::size_t room;
    };
    for (const Case c :
         {Case{0, 63}, Case{63, 63}, Case{64, 127}, Case{255, 255}, Case{256, 319},
          Case{1000, 1023}, Case{1024, 1279}, Case{1279, 1279}, Case{1280, 1535}, Case{4095, 4095},
          Case{4096, 5119}, Case{4863, 5119}, Case{5120, 6143}, Case{14336, 16383},
          Case{ShortBuffers::kLargest, ShortBuffers::kLargest}}) {
        EXPECT_EQ(ShortBuffers::Room(c.size), c.room) << c.size;
    }
    for (std::size_t size = 0; size <= ShortBuffers::kLargest; ++size) {
        const std::size_t room = ShortBuffers::Room(size);
        ASSERT_GE(room, size);
        ASSERT_EQ(ShortBuffers::Room(room), room) << size;
        if (size >= ShortBuffers::kFinerAbove) {
            ASSERT_LE(4 * (room + 1), 5 * (size + 1)) << size;
        }
    }
}

TEST(ShortBuffers, ABufferGivenBackComesOutAgainForItsRoomEmptied) {
    ShortBuffers buffers;
    std::vector<std::unique_ptr<HeldLines>> emptied;
    emptied.push_back(Written(4095));
    emptied.push_back(Written(2047));
    const HeldLines* const big = emptied[0].get();
    const HeldLines* const small = emptied[1].get();
    buffers.GiveBack(emptied);
    EXPECT_TRUE(emptied.empty());
    EXPECT_EQ(buffers.Take(1023), nullptr) << "a buffer of another room came out";
    const std::unique_ptr<HeldLines> taken = buffers.Take(4095);
    ASSERT_EQ(taken.get(), big);
    EXPECT_TRUE(taken->Empty());
    EXPECT_EQ(taken->Text().capacity(), 4095u);
    EXPECT_EQ(buffers.Take(2047).get(), small);
    EXPECT_EQ(buffers.Take(4095), nullptr) << "a buffer came out twice";
}

// A buffer that grew as a string grows (a worker's own) fits no room packed lines ask for, nor
// does one past the largest they ask for; and past the bound the rest is left to the caller.
TEST(ShortBuffers, KeepsOnlyRoomsItHandsOutAndNoMoreThanItsBound) {
    ShortBuffers buffers;
    std::vector<std::unique_ptr<HeldLines>> emptied;
    emptied.push_back(Written(3840));
    emptied.push_back(Written(ShortBuffers::kLargest * 2 + 1));
    for (std::size_t i = 0; i < ShortBuffers::kMost + 3; ++i) emptied.push_back(Written(127));
    buffers.GiveBack(emptied);
    ASSERT_EQ(emptied.size(), 5u);
    EXPECT_EQ(emptied[0]->Text().capacity(), 3840u);
    EXPECT_EQ(emptied[1]->Text().capacity(), ShortBuffers::kLargest * 2 + 1);
    std::size_t taken = 0;
    while (buffers.Take(127) != nullptr) ++taken;
    EXPECT_EQ(taken, ShortBuffers::kMost);
}

// Past the bound the oldest go: a store full of rooms no worker asks for any more still keeps
// what is given back now, for the next worker that needs that room.
TEST(ShortBuffers, PastItsBoundKeepsTheNewest) {
    ShortBuffers buffers;
    std::vector<std::unique_ptr<HeldLines>> emptied;
    for (std::size_t i = 0; i < ShortBuffers::kMost; ++i) emptied.push_back(Written(127));
    const HeldLines* const oldest = emptied[0].get();
    buffers.GiveBack(emptied);
    ASSERT_TRUE(emptied.empty());
    emptied.push_back(Written(4095));
    const HeldLines* const newest = emptied[0].get();
    buffers.GiveBack(emptied);
    ASSERT_EQ(emptied.size(), 1u);
    EXPECT_EQ(emptied[0].get(), oldest) << "not the oldest went";
    EXPECT_EQ(buffers.Take(4095).get(), newest);
}

// The largest rooms count against a bound of bytes as well: a few of them are all it keeps.
TEST(ShortBuffers, KeepsNoMoreBytesThanItsBound) {
    ShortBuffers buffers;
    std::vector<std::unique_ptr<HeldLines>> emptied;
    const std::size_t fit = ShortBuffers::kMostBytes / ShortBuffers::kLargest;
    ASSERT_LT(fit, ShortBuffers::kMost);
    for (std::size_t i = 0; i < fit + 2; ++i) emptied.push_back(Written(ShortBuffers::kLargest));
    buffers.GiveBack(emptied);
    EXPECT_EQ(emptied.size(), 2u);
    std::size_t taken = 0;
    while (buffers.Take(ShortBuffers::kLargest) != nullptr) ++taken;
    EXPECT_EQ(taken, fit);
    // What came out may be kept again.
    buffers.GiveBack(emptied);
    EXPECT_TRUE(emptied.empty());
}

}  // namespace
