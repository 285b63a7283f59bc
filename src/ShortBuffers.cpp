#include "ShortBuffers.h"

#include <algorithm>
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
        keptBytes_ -= room;
        kept_.erase(std::next(it).base());
        return buffer;
    }
    return nullptr;
}

// The writing thread gives back what it wrote from, so the buffers are in its own cache: the
// hold is a few pointer moves.
void ShortBuffers::GiveBack(std::vector<std::unique_ptr<HeldLines>>& emptied) {
    {
        const MutexLock lock(mutex_);
        for (std::unique_ptr<HeldLines>& buffer : emptied) {
            const std::size_t room = buffer->Text().capacity();
            if (kept_.size() == kMost || room > kLargest || Room(room) != room) continue;
            if (keptBytes_ + room > kMostBytes) continue;
            keptBytes_ += room;
            buffer->Clear();
            kept_.push_back({room, std::move(buffer)});
        }
    }
    emptied.erase(std::remove(emptied.begin(), emptied.end(), nullptr), emptied.end());
}

}  // namespace extsweep
