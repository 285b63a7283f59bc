#include "finder/SlowListings.h"

namespace extsweep {

void SlowListings::Opened(std::chrono::steady_clock::duration took) {
    if (room_.load(std::memory_order_relaxed) == 0 || joined_.load(std::memory_order_relaxed))
        return;
    if (took >= kWait && waited_.fetch_add(1, std::memory_order_relaxed) + 1 >= kWaited &&
        !joined_.exchange(true)) {
        StartTwo();
    }
    // Counted without a lock: a wait counted in the window next to its own changes nothing.
    if ((opened_.fetch_add(1, std::memory_order_relaxed) + 1) % kWindow == 0) waited_ = 0;
}

void SlowListings::StartTwo() {
    for (int i = 0; i < 2 && left_.fetch_sub(1) > 0; ++i) {
        if (!threads_.Start([this] {
                StartTwo();
                work_();
            })) {
            left_ = 0;
        }
    }
}

}  // namespace extsweep
