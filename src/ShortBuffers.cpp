#include "ShortBuffers.h"

#include <algorithm>
#include <utility>

namespace extsweep {

std::size_t ShortBuffers::Room(std::size_t size) {
    std::size_t room = 64;
    while (room <= size) room *= 2;
    if (room > kFinerAbove) {
        const std::size_t step = room / 8;
        std::size_t finer = room / 2 + step;
        while (finer <= size) finer += step;
        room = finer;
    }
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

// The writing thread gives back what it wrote from, so the buffers are in its own cache, and
// sorts them out before it takes the lock, which a worker may wait for while it holds the
// scheduler's (OrderedWriter): the hold is a few pointer moves. Past the bounds the oldest go,
// not the newest: kept the other way, rooms no worker asked for any more filled the store for
// good, and of the buffers asked for on the 200k tree two in three came from the heap again.
void ShortBuffers::GiveBack(std::vector<std::unique_ptr<HeldLines>>& emptied) {
    std::vector<Kept> kept;
    for (std::unique_ptr<HeldLines>& buffer : emptied) {
        const std::size_t room = buffer->Text().capacity();
        if (room > kLargest || Room(room) != room) continue;
        buffer->Clear();
        kept.push_back({room, std::move(buffer)});
    }
    emptied.erase(std::remove(emptied.begin(), emptied.end(), nullptr), emptied.end());
    const MutexLock lock(mutex_);
    for (Kept& buffer : kept) {
        keptBytes_ += buffer.room;
        kept_.push_back(std::move(buffer));
    }
    std::size_t dropped = 0;
    while (kept_.size() - dropped > kMost || keptBytes_ > kMostBytes) {
        keptBytes_ -= kept_[dropped].room;
        emptied.push_back(std::move(kept_[dropped].buffer));
        ++dropped;
    }
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(dropped));
}

}  // namespace extsweep
