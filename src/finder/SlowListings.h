// More workers for a walk whose listings wait on the system. On a cold disk or a network share
// a folder takes its time to open, however fast the processor, and the walk goes as fast as the
// folders it has in flight: many more than one per core pay there, while a walk of cached
// folders is bound by the processor and the one writer, and more workers only contend
// (bench/RESULTS.md). So the workers time each open, and once enough of them have waited, more
// workers join the walk, once, up to the number it may grow to.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "finder/StartedThreads.h"

namespace extsweep {

class SlowListings {
  public:
    // `room`: how many workers may join beyond those the walk starts with (0: none).
    explicit SlowListings(int room = 0) { Allow(room); }
    ~SlowListings() { Join(); }
    SlowListings(const SlowListings&) = delete;
    SlowListings& operator=(const SlowListings&) = delete;

    // What each worker that joins runs; set before the walk starts.
    void WhenSlow(std::function<void()> work) { work_ = std::move(work); }
    // The room, as known once the walk is under way (the workers may be timing their opens
    // by then: the count of those to start is set before the room that lets them start).
    void Allow(int room) {
        left_ = room > 0 ? room : 0;
        room_ = left_.load();
    }

    // A worker opened a folder, which took `took`. The first time the walk counts as slow,
    // the workers that may join are started (a thread the system will not start leaves the
    // walk to those that did).
    void Opened(std::chrono::steady_clock::duration took);

    // The walk is slow once kWaited of the opens of one window of kWindow took kWait or
    // longer: so many that no busy machine letting a worker of a cached walk wait now and then
    // makes them, and counted afresh in each window, so a tree whose cold part comes after
    // many cached folders turns slow as soon as it is met.
    static constexpr std::chrono::microseconds kWait{100};
    static constexpr int kWaited = 8;
    static constexpr int kWindow = 32;

    // Waits for the workers that joined to end.
    void Join() { threads_.Join(); }

  private:
    // Starting a thread takes a while (its stack is mapped, the system clones the process),
    // dozens of them too long for the worker that found the walk slow, which has a folder in
    // hand: it starts two, and each worker that joins starts two more before it takes a folder.
    void StartTwo();

    std::atomic<int> room_{0};
    std::function<void()> work_;
    std::atomic<int> left_{0};  // workers still to start
    std::atomic<int> opened_{0};
    std::atomic<int> waited_{0};
    std::atomic<bool> joined_{false};
    StartedThreads threads_;
};

}  // namespace extsweep
