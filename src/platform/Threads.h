// The walk's threads, started and joined through the platform. On POSIX each runs on a stack
// the process maps itself and keeps, once the thread is joined, for the next thread to start:
// glibc gives the pages of its own stacks back to the system as each thread ends, and that
// flushes the other cores' address translations, one ending thread at a time. The 14 workers
// of a walk of 200,000 files took 350-480 us to end after their last folder, 100-160 us on
// stacks of their own. Nothing of the threads' stacks is given back before the process ends,
// and no more are kept than ever ran at once.
#pragma once

#include <cstddef>
#include <functional>

namespace extsweep {

struct StartedThread;

// Runs `work` on a thread of its own; null when the system will not start one (a limit of
// processes or of memory).
StartedThread* StartThread(std::function<void()> work);

// Waits for the thread to end, and forgets it.
void JoinThread(StartedThread* thread);

// POSIX: the size of the stack a thread gets, what glibc gives its own threads by default.
std::size_t ThreadStackBytes();

}  // namespace extsweep
