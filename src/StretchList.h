// Stretches of lines handed on whole, in order: the buffer a worker filled becomes the one the
// record writes from, with no copy between. The ordered writer keeps the ready lines in one of
// these and the record writes them all with one call; the emptied buffers come back as spares,
// which the workers fill again, so the buffers in flight are touched memory already. Not
// thread-safe: the scheduler's lock guards the writer's list, the writing thread owns its own.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "RecordLines.h"

namespace extsweep {

class StretchList {
  public:
    // Moves `lines` to the end. Lines shorter than kCopyBelow are copied behind the last
    // stretch, where they fit; longer ones go on as the buffer itself, and `lines` gets a spare
    // one, emptied, to go on with.
    void Add(HeldLines& lines);
    // The same for a stretch whose holder is done with it: never copied, however short.
    void Add(std::unique_ptr<HeldLines> lines);

    // Moves every stretch of `other` here, which holds none; this list's spares go to `other`.
    void TakeAll(StretchList& other);
    // Drops the stretches, keeping up to kMaxSpares of their buffers as spares, and every
    // shorter one, emptied, for TakeShort.
    void Clear();
    // The short buffers Clear kept: a worker's are too small to be its spare, but they may
    // take the lines of a folder again (see ShortBuffers).
    std::vector<std::unique_ptr<HeldLines>> TakeShort();
    // A spare buffer, or a new one with room for a stretch.
    std::unique_ptr<HeldLines> Spare();

    const std::vector<std::unique_ptr<HeldLines>>& Stretches() const { return stretches_; }
    std::size_t Bytes() const { return bytes_; }
    bool Empty() const { return bytes_ == 0; }

    // A stretch is handed on at about 16 KiB; its buffer has room for that and a long line.
    static constexpr std::size_t kCopyBelow = 4 << 10;
    static constexpr std::size_t kRoom = (32 << 10) - 1;
    static constexpr std::size_t kMaxSpares = 16;

  private:
    std::vector<std::unique_ptr<HeldLines>> stretches_;
    std::vector<std::unique_ptr<HeldLines>> spares_;
    std::vector<std::unique_ptr<HeldLines>> short_;
    std::size_t bytes_ = 0;
};

}  // namespace extsweep
