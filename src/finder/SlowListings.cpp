#include "finder/SlowListings.h"

#include <system_error>

namespace extsweep {

void SlowListings::Opened(std::chrono::steady_clock::duration took) {
    if (room_ == 0 || joined_.load(std::memory_order_relaxed)) return;
    if (took >= kWait && waited_.fetch_add(1, std::memory_order_relaxed) + 1 >= kWaited &&
        !joined_.exchange(true)) {
        StartTwo();
    }
    // Counted without a lock: a wait counted in the window next to its own changes nothing.
    if ((opened_.fetch_add(1, std::memory_order_relaxed) + 1) % kWindow == 0) waited_ = 0;
}

void SlowListings::StartTwo() {
    for (int i = 0; i < 2 && left_.fetch_sub(1) > 0; ++i) {
        try {
            std::thread thread([this] {
                StartTwo();
                work_();
            });
            const MutexLock lock(mutex_);
            threads_.push_back(std::move(thread));
        } catch (const std::system_error&) {
            left_ = 0;
        }
    }
}

// A worker starts the ones it starts before it ends, so once every worker taken from the list
// has ended, the list holds all that are left.
void SlowListings::Join() {
    for (;;) {
        std::vector<std::thread> started;
        {
            const MutexLock lock(mutex_);
            started.swap(threads_);
        }
        if (started.empty()) return;
        for (std::thread& thread : started) thread.join();
    }
}

}  // namespace extsweep
