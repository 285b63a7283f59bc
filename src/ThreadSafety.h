// The locks of the state that several threads share, in a form clang's thread-safety analysis
// (-Wthread-safety) can check: a member marked GUARDED_BY(m) may only be touched with m held,
// and a function marked REQUIRES(m) only called so. Other compilers see plain locks.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define EXTSWEEP_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define EXTSWEEP_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) EXTSWEEP_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY EXTSWEEP_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) EXTSWEEP_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) EXTSWEEP_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) EXTSWEEP_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) EXTSWEEP_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) EXTSWEEP_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) EXTSWEEP_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace extsweep {

class CAPABILITY("mutex") Mutex {
  public:
    Mutex() = default;
    // For a lock that many threads take for a moment each: a thread put to sleep on it and
    // woken again costs far more than the wait, so a thread that finds it held tries it `tries`
    // times, with a pause between, before sleeping.
    struct SpinFirst {
        int tries;
    };
    explicit Mutex(SpinFirst spin) : spins_(spin.tries) {}

    void Lock() ACQUIRE() { mutex_.lock(); }
    void Unlock() RELEASE() { mutex_.unlock(); }
    bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  private:
    friend class MutexLock;
    std::mutex mutex_;
    int spins_ = 0;
};

// Holds a mutex for as long as it lives, and waits on a condition with it.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_, std::defer_lock) {
        for (int tries = mutex.spins_; tries > 0; --tries) {
            if (lock_.try_lock()) return;
            Pause();
        }
        lock_.lock();
    }
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Lets go of the mutex until `condition` is notified, and holds it again.
    void Wait(std::condition_variable& condition) { condition.wait(lock_); }

  private:
    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::unique_lock<std::mutex> lock_;
};

}  // namespace extsweep
