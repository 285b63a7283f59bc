#include "platform/OpenBeneath.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#if defined(__linux__) && defined(SYS_openat2)
#include <linux/openat2.h>
#endif

namespace extsweep {

#if defined(__linux__) && defined(SYS_openat2)

namespace {

// Cleared once the system has refused the call itself rather than the path: an older kernel
// (ENOSYS), a container's filter (ENOSYS or EPERM), a kernel that knows the call but not one of
// the flags (EINVAL) or a larger version of its argument than this one (E2BIG).
std::atomic<bool> available{true};

bool RefusesTheCall(int failure) {
    return failure == ENOSYS || failure == EPERM || failure == EINVAL || failure == E2BIG;
}

int OpenFolderHow(int folder, const char* path, unsigned long long resolve) {
    if (!available.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how = {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = resolve | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, folder, path, &how, sizeof how);
    if (fd < 0 && RefusesTheCall(errno)) {
        available.store(false, std::memory_order_relaxed);
        errno = ENOSYS;
    }
    return static_cast<int>(fd);
}

}  // namespace

int OpenBeneath(int folder, const char* path) {
    return OpenFolderHow(folder, path, RESOLVE_BENEATH);
}

int OpenOnSameMount(int folder, const char* name) {
    return OpenFolderHow(folder, name, RESOLVE_BENEATH | RESOLVE_NO_XDEV);
}

#else

int OpenBeneath(int /*folder*/, const char* /*path*/) {
    errno = ENOSYS;
    return -1;
}

int OpenOnSameMount(int /*folder*/, const char* /*name*/) {
    errno = ENOSYS;
    return -1;
}

#endif

}  // namespace extsweep
