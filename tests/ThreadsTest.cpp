// The walk's threads (POSIX): each runs on a stack of the default size with a guard below it,
// and a thread started once others were joined runs on one of their stacks.
#include "platform/Threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace extsweep {
namespace {

// The lowest address of the calling thread's stack, and its size.
std::pair<char*, std::size_t> OwnStack() {
    pthread_attr_t attr;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_destroy(&attr);
    }
    return {static_cast<char*>(low), size};
}

// Starts `count` threads that all run at once, joins them, and gives the stacks they ran on.
std::set<char*> StacksOfThreadsAtOnce(int count) {
    std::atomic<int> arrived{0};
    std::vector<char*> lows(static_cast<std::size_t>(count));
    std::vector<std::size_t> sizes(lows.size());
    std::vector<StartedThread*> threads;
    for (int i = 0; i < count; ++i) {
        StartedThread* const thread = StartThread([&, i] {
            const auto stack = OwnStack();
            lows[static_cast<std::size_t>(i)] = stack.first;
            sizes[static_cast<std::size_t>(i)] = stack.second;
            ++arrived;
            while (arrived < count) std::this_thread::yield();
        });
        EXPECT_NE(thread, nullptr);
        if (thread == nullptr)
            ++arrived;
        else
            threads.push_back(thread);
    }
    for (StartedThread* thread : threads) JoinThread(thread);
    for (const std::size_t size : sizes) EXPECT_GE(size, ThreadStackBytes());
    return std::set<char*>(lows.begin(), lows.end());
}

// Stacks go round: the threads that run after others were joined run on their stacks, and only
// one beyond as many as ran at once maps a stack of its own.
TEST(Threads, RunOnTheStacksOfThreadsJoined) {
    constexpr std::size_t kAtOnce = 3;
    const std::set<char*> first = StacksOfThreadsAtOnce(kAtOnce);
    EXPECT_EQ(first.size(), kAtOnce);
    EXPECT_EQ(StacksOfThreadsAtOnce(kAtOnce), first);
    const std::set<char*> more = StacksOfThreadsAtOnce(kAtOnce + 1);
    EXPECT_EQ(more.size(), kAtOnce + 1);
    EXPECT_TRUE(std::includes(more.begin(), more.end(), first.begin(), first.end()));
}

// A thread that runs past the end of its stack meets the guard: the process ends with a fault
// (under a sanitizer, with its report) rather than write over the memory below. Run in a child.
TEST(Threads, StackEndsInAGuard) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        StartedThread* const thread = StartThread([] {
            volatile char* const below = OwnStack().first - 1;
            *below = 1;
        });
        if (thread == nullptr) _exit(2);
        JoinThread(thread);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a write below a thread's stack went through";
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "no thread started";
}

}  // namespace
}  // namespace extsweep
