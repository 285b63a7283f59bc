// Puts the lines of a walk that runs on several threads in the order of the one-thread walk.
// Each folder's part of the record is a row of stretches of lines and places of sub-folders, in
// the order its listing delivered them; the writer goes through the tree depth-first and makes
// every stretch ready once everything before it is; the one thread that writes the record takes
// the ready lines (TakeReady) and writes them. A stretch of a few KiB or more is passed on as the
// buffer it was gathered in, never copied. Not thread-safe: the scheduler calls it under its
// lock.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "RecordLines.h"
#include "StretchList.h"

namespace extsweep {

class ShortBuffers;

class OrderedWriter {
  public:
    struct Part;

    // `buffers`: where the buffers for lines it copies come from, when given (see Packed).
    explicit OrderedWriter(ShortBuffers* buffers = nullptr);
    ~OrderedWriter();
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    // The root folder's part.
    Part* Root() const { return root_.get(); }
    // A new part at the end of `parent`'s part so far: a sub-folder's, or the rest of a folder
    // put aside.
    Part* AddPart(Part* parent);
    // Moves `lines` to the end of the folder's part, and makes ready whatever is then in order.
    void AddLines(Part* part, HeldLines& lines);
    // The same for lines already in a buffer of their own (Packed), kept as they are, ready at
    // once or not: the writing thread copies them, not the holder of the lock.
    void AddLines(Part* part, std::unique_ptr<HeldLines>& lines);
    // A buffer of about the size of `lines`, which move to it: what AddLines keeps of lines
    // shorter than a stretch, made by the caller before it takes the lock that guards the
    // writer, from a buffer given back to `buffers` where one is.
    static std::unique_ptr<HeldLines> Packed(HeldLines& lines, ShortBuffers& buffers);
    // An empty buffer whose room is `room`, from `buffers` where one was given back.
    static std::unique_ptr<HeldLines> Buffer(std::size_t room, ShortBuffers* buffers);
    // The folder's part is complete.
    void Finish(Part* part);

    // True when everything before the end of the folder's part so far is ready, so lines added
    // to it are ready at once.
    bool IsHead(const Part* part) const;
    // Bytes of lines not yet taken (ready or held back), and parts finished but not yet made
    // ready.
    std::size_t HeldBytes() const { return heldBytes_; }
    std::size_t HeldParts() const { return heldParts_; }

    // Whether some part after `part` in walk order holds lines back: lines of `part` would be
    // made ready before those.
    bool HoldsLinesAfter(const Part* part) const {
        return lastHeld_ != nullptr && ComesFirst(part, lastHeld_);
    }

    // Whether the writer is inside the part that holds `part` (the folder a sub-folder was met
    // in, or whose rest was put aside): not everything of it before `part` is ready yet.
    bool IsInParentOf(const Part* part) const;

    // Bytes of lines ready to be taken.
    std::size_t ReadyBytes() const { return ready_.Bytes(); }
    // Moves the lines that are ready, in walk order, to `out`, which holds none; its spare
    // buffers come here, for the workers to fill again. False when none are ready.
    bool TakeReady(StretchList& out);
    // Whether any line was ever made ready.
    bool MadeReady() const { return madeReady_; }

    // Makes every line still held ready, in walk order, passing over the parts that were never
    // finished: what a stopped walk did.
    void ReadyAll();

    // Whether part `a` comes before part `b` in the depth-first walk.
    static bool ComesFirst(const Part* a, const Part* b);

    // Lines are handed over and held in stretches of about this size.
    static constexpr std::size_t kStretch = 16 << 10;

  private:
    std::unique_ptr<Part> NewPart();
    void Recycle(std::unique_ptr<Part> part);
    // The parts kept, each with room for kSpareSegments segments at most: some 90 KiB in all.
    static constexpr std::size_t kSpareParts = 256;
    static constexpr std::size_t kSpareSegments = 16;
    void Advance(bool all);
    void NoteHeld(Part* part);
    ShortBuffers* const buffers_;
    StretchList ready_;
    bool madeReady_ = false;
    std::unique_ptr<Part> root_;
    std::vector<std::pair<Part*, std::size_t>> cursor_;  // the parts being made ready
    std::size_t heldBytes_ = 0;
    Part* lastHeld_ = nullptr;  // the last part in walk order to hold lines back, until reached
    std::size_t heldParts_ = 0;
    std::vector<std::unique_ptr<Part>> spareParts_;
};

}  // namespace extsweep
