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
        if (spares_.size() < kMaxSpares) spares_.push_back(std::move(lines));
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
        spares_.push_back(std::move(stretch));
    }
    stretches_.clear();
    bytes_ = 0;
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
