#include "ShortBuffers.h"

#include <utility>

namespace extsweep {

std::size_t ShortBuffers::Room(std::size_t size) {
    std::size_t room = 64;
    while (room <= size) room *= 2;
    return room - 1;  // and the string's terminating NUL
}

// The last kept comes first: its memory is the likeliest still in a cache.
std::unique_ptr<HeldLines> ShortBuffers::Take(std::size_t room) {
    const MutexLock lock(mutex_);
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->room != room) continue;
        std::unique_ptr<HeldLines> buffer = std::move(it->buffer);
        kept_.erase(std::next(it).base());
        return buffer;
    }
    return nullptr;
}

// The buffers are looked at and emptied before the lock is taken: the writing thread read
// them last, the workers that take them wait for the lock meanwhile.
void ShortBuffers::GiveBack(std::vector<std::unique_ptr<HeldLines>>& emptied) {
    std::vector<Kept> fit;
    std::vector<std::unique_ptr<HeldLines>> rest;
    for (std::unique_ptr<HeldLines>& buffer : emptied) {
        const std::size_t room = buffer->Text().capacity();
        if (room <= kLargest && Room(room) == room) {
            buffer->Clear();
            fit.push_back({room, std::move(buffer)});
        } else {
            rest.push_back(std::move(buffer));
        }
    }
    {
        const MutexLock lock(mutex_);
        for (Kept& kept : fit) {
            if (kept_.size() == kMost) break;
            kept_.push_back(std::move(kept));
        }
    }
    for (Kept& kept : fit) {
        if (kept.buffer != nullptr) rest.push_back(std::move(kept.buffer));
    }
    emptied.swap(rest);
}

}  // namespace extsweep
