// Buffers of less than a stretch that held lines go round in. A worker packs the lines it hands
// over into one of the room they need (OrderedWriter::Packed); the writing thread writes them
// out and gives the emptied buffer back here, and the next worker to pack lines that need that
// room takes it again. Freed instead, each went back to a heap the threads share and came out
// of one again, under the heap's lock each time, once per folder in each direction.
// Thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "RecordLines.h"
#include "ThreadSafety.h"

namespace extsweep {

class ShortBuffers {
  public:
    // The room a buffer for `size` bytes of lines gets (less the string's NUL): a power of two
    // up to kFinerAbove, and past it one of four even steps to the next power of two, so that
    // lines of every length come in a few sizes of buffer, which come round again, and no
    // buffer is more than a quarter larger than its lines. Rooms of twice their lines cost a
    // report of 1,000,000 files 110 KiB of its peak, more where its paths are longer: the
    // lines of a folder were just past a power of two more often.
    static std::size_t Room(std::size_t size);
    static constexpr std::size_t kFinerAbove = 256;

    // An empty buffer whose room is `room` exactly, if one was given back.
    std::unique_ptr<HeldLines> Take(std::size_t room);
    // Keeps the buffers of `emptied` whose room Room gives, up to kLargest, emptied, and of all
    // it keeps the last kMost and kMostBytes at most; the others are left in `emptied`, for the
    // caller to free without the lock held.
    void GiveBack(std::vector<std::unique_ptr<HeldLines>>& emptied);

    // What the store keeps is what one writing of the record gives back at once, which the
    // workers take again while the next is written: all the lines ready then, up to the cap on
    // what is held (256 KiB), in rooms of up to a quarter more than their size. Kept for less,
    // the workers took the rest of what they needed from the heap, which the writing thread
    // must lock to free it.
    static constexpr std::size_t kMost = 128;
    // Lines of a stretch or more go on in the buffer they were gathered in (StretchList), so
    // the largest room lines are packed in is the one below.
    static constexpr std::size_t kLargest = (16 << 10) - 1;
    static constexpr std::size_t kMostBytes = 512 << 10;

  private:
    struct Kept {
        std::size_t room;
        std::unique_ptr<HeldLines> buffer;
    };
    Mutex mutex_;
    std::vector<Kept> kept_ GUARDED_BY(mutex_);
    std::size_t keptBytes_ GUARDED_BY(mutex_) = 0;
};

}  // namespace extsweep
