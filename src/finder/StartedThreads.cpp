#include "finder/StartedThreads.h"

#include <system_error>
#include <utility>

namespace extsweep {

// The thread is made with the list held, so one that Join has not seen yet is always one it
// will see: a thread started while Join takes the list from the others waits for the lock.
bool StartedThreads::Start(std::function<void()> work) {
    const MutexLock lock(mutex_);
    try {
        threads_.emplace_back(std::move(work));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// A thread starts the ones it starts before it ends, so once every thread taken from the list
// has ended, the list holds all that are left.
void StartedThreads::Join() {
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
