#include "finder/StartedThreads.h"

#include <utility>

namespace extsweep {

// The thread is made with the list held, so one that Join has not seen yet is always one it
// will see: a thread started while Join takes the list from the others waits for the lock. The
// list has room for it before it starts, so a thread started is never left off it.
bool StartedThreads::Start(std::function<void()> work) {
    const MutexLock lock(mutex_);
    threads_.reserve(threads_.size() + 1);
    StartedThread* const thread = StartThread(std::move(work));
    if (thread == nullptr) return false;
    threads_.push_back(thread);
    return true;
}

// A thread starts the ones it starts before it ends, so once every thread taken from the list
// has ended, the list holds all that are left.
void StartedThreads::Join() {
    for (;;) {
        std::vector<StartedThread*> started;
        {
            const MutexLock lock(mutex_);
            started.swap(threads_);
        }
        if (started.empty()) return;
        for (StartedThread* thread : started) JoinThread(thread);
    }
}

}  // namespace extsweep
