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

// A thread's stack: the whole mapping, whose lowest page is left unmapped as its guard, so a
// thread that overruns its stack ends the process rather than writing over other memory.
struct Stack {
    void* map = nullptr;
    std::size_t bytes = 0;  // guard included
};

std::size_t PageBytes() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// The stacks of threads joined, for the next ones; never unmapped. The list has room for every
// stack mapped, so giving one back never allocates.
Mutex stacksMutex;
std::vector<Stack> spareStacks GUARDED_BY(stacksMutex);
std::size_t stacksMapped GUARDED_BY(stacksMutex) = 0;

Stack MapStack() {
    const std::size_t page = PageBytes();
    const std::size_t bytes = (ThreadStackBytes() + page - 1) / page * page + page;
    void* map = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return Stack();
    if (mprotect(static_cast<char*>(map) + page, bytes - page, PROT_READ | PROT_WRITE) != 0) {
        munmap(map, bytes);
        return Stack();
    }
    return Stack{map, bytes};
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
    if (stack.map != nullptr) return true;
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
    const std::size_t guard = PageBytes();
    pthread_attr_t attr;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        started = pthread_attr_setstack(&attr, static_cast<char*>(thread->stack.map) + guard,
                                        thread->stack.bytes - guard) == 0 &&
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
