#include "StretchList.h"

#include <utility>

namespace extsweep {

void StretchList::Add(HeldLines& lines) {
    if (lines.Empty()) return;
    const std::size_t size = lines.Text().size();
    bytes_ += size;
    if (size < kCopyBelow) {
        if (stretches_.empty() || stretches_.back()->Room() < size) stretches_.push_back(Spare());
        stretches_.back()->Take(lines);
        return;
    }
    std::unique_ptr<HeldLines> stretch = Spare();
    stretch->Swap(lines);
    stretches_.push_back(std::move(stretch));
}

// Copying a short stretch here would be done under the scheduler's lock, and its bytes were
// written by another thread: each cache line of them a miss while every worker waits. The
// writing thread copies them instead, once, into its block.
void StretchList::Add(std::unique_ptr<HeldLines> lines) {
    if (lines->Empty()) return;
    bytes_ += lines->Text().size();
    stretches_.push_back(std::move(lines));
}

void StretchList::TakeAll(StretchList& other) {
    stretches_.swap(other.stretches_);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
    while (!spares_.empty() && other.spares_.size() < kMaxSpares) {
        other.spares_.push_back(std::move(spares_.back()));
        spares_.pop_back();
    }
}

// Only buffers with room for a stretch are spares: a small one handed out as a spare would
// grow again in the worker's hands. The short ones are all kept for TakeShort, whose taker
// bounds what it keeps (ShortBuffers): freed here, each went back to the heap of the worker
// that made it, under that heap's lock, while the worker took a new one from it.
void StretchList::Clear() {
    for (std::unique_ptr<HeldLines>& stretch : stretches_) {
        const bool whole = stretch->Text().capacity() >= kRoom;
        if (whole && spares_.size() == kMaxSpares) continue;
        stretch->Clear();
        (whole ? spares_ : short_).push_back(std::move(stretch));
    }
    stretches_.clear();
    bytes_ = 0;
}

std::vector<std::unique_ptr<HeldLines>> StretchList::TakeShort() {
    std::vector<std::unique_ptr<HeldLines>> taken;
    taken.swap(short_);
    return taken;
}

std::unique_ptr<HeldLines> StretchList::Spare() {
    if (spares_.empty()) {
        auto fresh = std::make_unique<HeldLines>();
        fresh->Reserve(kRoom);
        return fresh;
    }
    std::unique_ptr<HeldLines> spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
}

}  // namespace extsweep
