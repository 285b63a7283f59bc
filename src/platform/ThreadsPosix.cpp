#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

#include "ThreadSafety.h"
#include "platform/Threads.h"

namespace extsweep {

namespace {

// A thread's stack, as the thread is given it. Below it lies a page left unmapped as its
// guard, so a thread that overruns its stack ends the process rather than writing over other
// memory.
struct Stack {
    void* low = nullptr;
    std::size_t bytes = 0;
};

// The stacks of threads joined, for the next ones; never unmapped. The list has room for every
// stack mapped, so giving one back never allocates.
Mutex stacksMutex;
std::vector<Stack> spareStacks GUARDED_BY(stacksMutex);
std::size_t stacksMapped GUARDED_BY(stacksMutex) = 0;

Stack MapStack() {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
    const std::size_t bytes = (ThreadStackBytes() + page - 1) / page * page;
    void* map =
        mmap(nullptr, page + bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return Stack();
    void* const low = static_cast<char*>(map) + page;
    if (mprotect(low, bytes, PROT_READ | PROT_WRITE) != 0) {
        munmap(map, page + bytes);
        return Stack();
    }
    return Stack{low, bytes};
}

bool TakeStack(Stack& stack) {
    {
        const MutexLock lock(stacksMutex);
        if (!spareStacks.empty()) {
            stack = spareStacks.back();
            spareStacks.pop_back();
            return true;
        }
        spareStacks.reserve(stacksMapped + 1);
        ++stacksMapped;
    }
    stack = MapStack();
    if (stack.low != nullptr) return true;
    const MutexLock lock(stacksMutex);
    --stacksMapped;
    return false;
}

void GiveBack(const Stack& stack) {
    const MutexLock lock(stacksMutex);
    spareStacks.push_back(stack);
}

}  // namespace

struct StartedThread {
    pthread_t id{};
    Stack stack;
    std::function<void()> work;
};

namespace {

// An exception that leaves the work ends the process, as it would on a std::thread.
void* RunThread(void* thread) noexcept {
    static_cast<StartedThread*>(thread)->work();
    return nullptr;
}

}  // namespace

StartedThread* StartThread(std::function<void()> work) {
    auto thread = std::make_unique<StartedThread>();
    thread->work = std::move(work);
    if (!TakeStack(thread->stack)) return nullptr;
    pthread_attr_t attr;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        started = pthread_attr_setstack(&attr, thread->stack.low, thread->stack.bytes) == 0 &&
                  pthread_create(&thread->id, &attr, RunThread, thread.get()) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        GiveBack(thread->stack);
        return nullptr;
    }
    return thread.release();
}

void JoinThread(StartedThread* thread) {
    pthread_join(thread->id, nullptr);
    GiveBack(thread->stack);
    delete thread;
}

// glibc sizes its threads' stacks by the limit of stack size, or by its own default where there
// is none; pthread_getattr_default_np says which. A sanitizer keeps data of its own on each
// thread's stack (near 1 MiB under ThreadSanitizer) and makes room for it in a stack glibc
// maps, not in one the thread is given: under a small limit (ulimit -s 512) a stack has 2 MiB
// at least.
std::size_t ThreadStackBytes() {
    constexpr std::size_t kDefault = 8u << 20;
    constexpr std::size_t kLeast = 2u << 20;
    std::size_t bytes = 0;
#ifdef __GLIBC__
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        if (pthread_attr_getstacksize(&attr, &bytes) != 0) bytes = 0;
        pthread_attr_destroy(&attr);
    }
#endif
    if (bytes == 0) {
        rlimit limit;
        bytes = getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                    ? static_cast<std::size_t>(limit.rlim_cur)
                    : kDefault;
    }
    return bytes < kLeast ? kLeast : bytes;
}

}  // namespace extsweep
