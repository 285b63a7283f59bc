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

void StretchList::Add(std::unique_ptr<HeldLines> lines) {
    const std::size_t size = lines->Text().size();
    if (size < kCopyBelow) {
        Add(*lines);
        Keep(std::move(lines));
        return;
    }
    bytes_ += size;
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

void StretchList::Clear() {
    for (std::unique_ptr<HeldLines>& stretch : stretches_) {
        if (spares_.size() == kMaxSpares) break;
        stretch->Clear();
        Keep(std::move(stretch));
    }
    stretches_.clear();
    bytes_ = 0;
}

// Only a buffer with room for a whole stretch is kept: a smaller one (a held stretch made to
// the size of its lines, a worker's first buffer) handed to a worker would grow, a copy and a
// trip to the common heap at a time, while the worker gathers its lines.
void StretchList::Keep(std::unique_ptr<HeldLines> emptied) {
    if (spares_.size() < kMaxSpares && emptied->Room() >= kRoom)
        spares_.push_back(std::move(emptied));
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
