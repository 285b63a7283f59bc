#include <process.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/Threads.h"

namespace extsweep {

struct StartedThread {
    HANDLE handle = nullptr;
    std::function<void()> work;
};

namespace {

// An exception that leaves the work ends the process, as it would on a std::thread.
unsigned __stdcall RunThread(void* thread) noexcept {
    static_cast<StartedThread*>(thread)->work();
    return 0;
}

}  // namespace

// _beginthreadex rather than CreateThread: the C runtime readies the thread for its own calls.
StartedThread* StartThread(std::function<void()> work) {
    auto thread = std::make_unique<StartedThread>();
    thread->work = std::move(work);
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, thread.get(), 0, nullptr);
    if (handle == 0) return nullptr;
    thread->handle = reinterpret_cast<HANDLE>(handle);
    return thread.release();
}

void JoinThread(StartedThread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

}  // namespace extsweep
