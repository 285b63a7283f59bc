// Threads started while a walk is under way, by whichever thread finds work for one more, and
// joined once it is over. Thread-safe.
#pragma once

#include <functional>
#include <vector>

#include "ThreadSafety.h"
#include "platform/Threads.h"

namespace extsweep {

class StartedThreads {
  public:
    StartedThreads() = default;
    ~StartedThreads() { Join(); }
    StartedThreads(const StartedThreads&) = delete;
    StartedThreads& operator=(const StartedThreads&) = delete;

    // Runs `work` on a thread of its own; false when the system will not start one (a limit of
    // processes or of memory).
    bool Start(std::function<void()> work) EXCLUDES(mutex_);

    // Waits for every thread started to end, those they started included.
    void Join() EXCLUDES(mutex_);

  private:
    Mutex mutex_;
    std::vector<StartedThread*> threads_ GUARDED_BY(mutex_);
};

}  // namespace extsweep
