// Faults that real file systems show rarely or never on demand, put into a run of the tool by
// LD_PRELOAD. Each is switched on by an environment variable; without them every call goes
// straight through.
//
//   EXTSWEEP_SHIM_EIO_AFTER=n    a listing breaks off after n entries ("." and ".." not
//                                counted): the next read of it fails, even where the folder
//                                holds no more, so which entries were delivered is known
//   EXTSWEEP_SHIM_FOLDER=name    ... only the listings of folders of that name (else every one)
//   EXTSWEEP_SHIM_ERRNO=e        ... fail with errno e instead of EIO; 0 ends the listing
//   EXTSWEEP_SHIM_NO_TYPES=1     every entry comes back as DT_UNKNOWN, as on ext2 made without
//                                the filetype feature
//   EXTSWEEP_SHIM_SWAP=name      just before the tool opens the folder `name` (once per run),
//   EXTSWEEP_SHIM_SWAP_TARGET=p  the folder is moved out of the tree to "p.swapped" and a link
//                                `name` -> p put in its place: the race a walk must lose
//                                safely, every time. (Moved out, not renamed beside itself: a
//                                listing may or may not deliver a name added while it runs.)
//                                Under wine the swap comes just before a look-up of the folder
//                                by a path that ends in `name` (wine looks a name up with stat
//                                before its server opens it); a bare name is a listing's own
//                                look-up of its entries and is left alone.
//   EXTSWEEP_SHIM_RESWAP=name    the same swap (with EXTSWEEP_SHIM_SWAP_TARGET), just before
//                                the tool opens again a folder it has opened before, at or
//                                below the folder `name`: by a path through it, or through ".."
//                                from a folder inside it. A walk with few descriptors lets go of
//                                folders and opens them again later; this is the race it must
//                                lose safely.
//   EXTSWEEP_SHIM_RESWAP_FOLDER=1 ... and the folder p itself is moved into its place, not a
//                                link to it: a folder the same name leads to, but another one.
//   EXTSWEEP_SHIM_STAT_NAME=name every fstatat of an entry of that name fails ...
//   EXTSWEEP_SHIM_STAT_ERRNO=e   ... with errno e: a target that cannot be examined (EIO,
//                                EACCES) or one that is not there (ENOENT, ENOTDIR, ELOOP)
//   EXTSWEEP_SHIM_FS_TYPE=n      fstatfs says every handle lies on a file system of type n
//                                (0x65735546: FUSE), one whose listed inode numbers the tool
//                                must not trust
//   EXTSWEEP_SHIM_INODE_NAME=name entries of that name are listed and statted with ...
//   EXTSWEEP_SHIM_INODE=n        ... the inode number n, on their own device: a file of another
//                                file system that has the number of the run's log
//   EXTSWEEP_SHIM_OUTPUT_INODE=n standard output reports inode number n (on its own device):
//                                a log on another file system that shares a number with a
//                                file of the tree
//   EXTSWEEP_SHIM_OPEN_DELAY_US=n every open of a folder waits n microseconds first: a cold
//                                disk or a network share, whose listings wait on the system
//   EXTSWEEP_SHIM_THREADS_TO=path at exit, the number of threads the tool started is written
//                                to the file `path`
//
// A real failure of a listing is always passed on, never covered by one of these.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// Listings are told apart by their handle's number, which is small and not shared between
// two open listings.
enum { kMaxFd = 1 << 16 };

struct Listing {
    char known;    // whether `matches` was worked out for this listing
    char matches;  // whether the break-off applies to it
    long count;    // entries delivered so far, "." and ".." left out
};

static struct Listing listings[kMaxFd];

static const char* Setting(const char* name) {
    const char* value = getenv(name);
    return value != NULL && *value != '\0' ? value : NULL;
}

static int IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

static int MatchesFolder(int fd) {
    const char* wanted = Setting("EXTSWEEP_SHIM_FOLDER");
    if (wanted == NULL) return 1;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return 0;
    target[length] = '\0';
    const char* slash = strrchr(target, '/');
    const char* name = slash != NULL && slash[1] != '\0' ? slash + 1 : target;
    return strcmp(name, wanted) == 0;
}

// Whether the break-off applies to the listing of `fd`, and if so how many entries it may
// still deliver; -1 when it does not apply.
static long EntriesLeft(int fd) {
    const char* after = Setting("EXTSWEEP_SHIM_EIO_AFTER");
    if (after == NULL || fd < 0 || fd >= kMaxFd) return -1;
    struct Listing* listing = &listings[fd];
    if (!listing->known) {
        listing->known = 1;
        listing->matches = (char)MatchesFolder(fd);
    }
    if (!listing->matches) return -1;
    const long left = atol(after) - listing->count;
    return left > 0 ? left : 0;
}

static void SetInode(const char* name, ino_t* inode) {
    const char* wanted = Setting("EXTSWEEP_SHIM_INODE_NAME");
    const char* number = Setting("EXTSWEEP_SHIM_INODE");
    if (wanted != NULL && number != NULL && strcmp(name, wanted) == 0) {
        *inode = (ino_t)strtoull(number, NULL, 0);
    }
}

// The tool reads its listings with getdents64: each call fills the buffer with entries, which
// are retyped here, or cut off where the listing is to break, so that the next call fails.
ssize_t getdents64(int fd, void* buffer, size_t size) {
    static ssize_t (*real)(int, void*, size_t) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "getdents64");
    long left = EntriesLeft(fd);
    if (left == 0) {
        const char* code = Setting("EXTSWEEP_SHIM_ERRNO");
        errno = code != NULL ? atoi(code) : EIO;
        return errno == 0 ? 0 : -1;
    }
    const ssize_t got = real(fd, buffer, size);
    if (got <= 0) return got;  // the end, or a real failure, goes through
    ssize_t offset = 0;
    while (offset < got) {
        struct dirent64* entry = (struct dirent64*)((char*)buffer + offset);
        if (left >= 0 && !IsDots(entry->d_name)) {
            if (left == 0) break;  // the rest is cut off; the next call fails
            --left;
            ++listings[fd].count;
        }
        if (Setting("EXTSWEEP_SHIM_NO_TYPES") != NULL) entry->d_type = DT_UNKNOWN;
        SetInode(entry->d_name, &entry->d_ino);
        offset += entry->d_reclen;
    }
    return offset;
}

// A handle number is used again for the next folder opened. The table is kept only for the
// break-off: threads that close and open handles by the thousand (as a walk short of handles
// does) then touch no shared memory of the shim's, which a race detector would see as theirs.
int close(int fd) {
    static int (*real)(int) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "close");
    if (Setting("EXTSWEEP_SHIM_EIO_AFTER") != NULL && fd >= 0 && fd < kMaxFd) {
        memset(&listings[fd], 0, sizeof listings[fd]);
    }
    return real(fd);
}

static void SwapBeforeOpen(int folder, const char* name) {
    static int swapped = 0;
    const char* wanted = Setting("EXTSWEEP_SHIM_SWAP");
    const char* target = Setting("EXTSWEEP_SHIM_SWAP_TARGET");
    if (swapped || wanted == NULL || target == NULL || strcmp(name, wanted) != 0) return;
    swapped = 1;
    char away[4096];
    snprintf(away, sizeof away, "%s.swapped", target);
    const int savedErrno = errno;
    if (renameat(folder, name, AT_FDCWD, away) == 0) symlinkat(target, folder, name);
    errno = savedErrno;
}

// The stat family as wine calls it: the path from its root or from a folder it made current.
static void SwapBeforeLookup(const char* path) {
    const char* wanted = Setting("EXTSWEEP_SHIM_SWAP");
    if (wanted == NULL || strchr(path, '/') == NULL) return;
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", path);
    size_t length = strlen(folder);
    while (length > 1 && folder[length - 1] == '/') folder[--length] = '\0';
    char* slash = strrchr(folder, '/');
    if (slash == NULL || strcmp(slash + 1, wanted) != 0) return;
    *slash = '\0';
    const int savedErrno = errno;
    const int parent = open(slash == folder ? "/" : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
        SwapBeforeOpen(parent, wanted);
        close(parent);
    }
    errno = savedErrno;
}

// The folders the tool has opened, by device and inode, in a table of open addressing: a
// folder met here again is being reopened.
enum { kMaxSeen = 1 << 16 };
static struct Seen {
    dev_t device;
    ino_t inode;
    char used;
} seen[kMaxSeen];
static pthread_mutex_t seenLock = PTHREAD_MUTEX_INITIALIZER;
static int reswapped = 0;

// Finds the folder's place in the table; with `add`, takes it. Called with seenLock held.
static int SeenBefore(const struct stat* info, int add) {
    size_t place = (size_t)(info->st_ino * 2654435761u + info->st_dev) % kMaxSeen;
    for (int tries = 0; tries < kMaxSeen && seen[place].used; ++tries) {
        if (seen[place].device == info->st_dev && seen[place].inode == info->st_ino) return 1;
        place = (place + 1) % kMaxSeen;
    }
    if (add && !seen[place].used) seen[place] = (struct Seen){info->st_dev, info->st_ino, 1};
    return 0;
}

static int RealFstatat(int folder, const char* name, struct stat* info, int flags) {
    static int (*real)(int, const char*, struct stat*, int) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fstatat");
    return real(folder, name, info, flags);
}

// Before an open of `path` below `folder`: when it opens again a folder opened before, and
// the folder `name` lies on the way (the folder's own path, then `path`), `name` is swapped.
static void ReswapBeforeOpen(int folder, const char* path) {
    const char* wanted = Setting("EXTSWEEP_SHIM_RESWAP");
    const char* target = Setting("EXTSWEEP_SHIM_SWAP_TARGET");
    if (wanted == NULL || target == NULL) return;
    const int savedErrno = errno;
    struct stat info;
    pthread_mutex_lock(&seenLock);
    const int again = !reswapped && RealFstatat(folder, path, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISDIR(info.st_mode) && SeenBefore(&info, 0);
    char way[8192] = "";
    if (again && folder != AT_FDCWD && path[0] != '/') {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
        const ssize_t length = readlink(link, way, 4096);
        way[length > 0 ? length : 0] = '\0';
    }
    if (again) {
        strncat(way, "/", sizeof way - strlen(way) - 1);
        strncat(way, path, sizeof way - strlen(way) - 1);
        strncat(way, "/", sizeof way - strlen(way) - 1);
    }
    // The folder `name` on the way: "/name/" in it, the part before it the folder that holds it.
    char component[512];
    snprintf(component, sizeof component, "/%s/", wanted);
    char* at = again ? strstr(way, component) : NULL;
    if (at != NULL) {
        at[strlen(component) - 1] = '\0';
        char away[4096];
        snprintf(away, sizeof away, "%s.swapped", target);
        if (rename(way, away) == 0) {
            if (Setting("EXTSWEEP_SHIM_RESWAP_FOLDER") != NULL) {
                rename(target, way);
            } else {
                symlink(target, way);
            }
        }
        reswapped = 1;
    }
    pthread_mutex_unlock(&seenLock);
    errno = savedErrno;
}

// After an open: a folder opened is noted.
static int NoteOpened(int fd) {
    if (fd < 0 || Setting("EXTSWEEP_SHIM_RESWAP") == NULL) return fd;
    const int savedErrno = errno;
    struct stat info;
    if (RealFstatat(fd, "", &info, AT_EMPTY_PATH) == 0 && S_ISDIR(info.st_mode)) {
        pthread_mutex_lock(&seenLock);
        SeenBefore(&info, 1);
        pthread_mutex_unlock(&seenLock);
    }
    errno = savedErrno;
    return fd;
}

static void DelayOpen(int flags) {
    const char* delay = Setting("EXTSWEEP_SHIM_OPEN_DELAY_US");
    if (delay == NULL || (flags & O_DIRECTORY) == 0) return;
    const long us = atol(delay);
    const struct timespec wait = {us / 1000000, us % 1000000 * 1000};
    nanosleep(&wait, NULL);
}

static int threadsStarted;

static void WriteThreadCount(void) {
    FILE* file = fopen(Setting("EXTSWEEP_SHIM_THREADS_TO"), "w");
    if (file == NULL) return;
    fprintf(file, "%d\n", __atomic_load_n(&threadsStarted, __ATOMIC_SEQ_CST));
    fclose(file);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
    static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "pthread_create");
    const int result = real(thread, attributes, start, argument);
    if (result == 0 && Setting("EXTSWEEP_SHIM_THREADS_TO") != NULL &&
        __atomic_add_fetch(&threadsStarted, 1, __ATOMIC_SEQ_CST) == 1) {
        atexit(WriteThreadCount);
    }
    return result;
}

static mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int openat(int folder, const char* name, int flags, ...) {
    static int (*real)(int, const char*, int, ...) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    SwapBeforeOpen(folder, name);
    ReswapBeforeOpen(folder, name);
    DelayOpen(flags);
    return NoteOpened(real(folder, name, flags, mode));
}

int openat64(int folder, const char* name, int flags, ...) {
    static int (*real)(int, const char*, int, ...) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "openat64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    SwapBeforeOpen(folder, name);
    ReswapBeforeOpen(folder, name);
    DelayOpen(flags);
    return NoteOpened(real(folder, name, flags, mode));
}

// The tool asks for openat2 through syscall(), which glibc has no wrapper for. Every system
// call has at most six arguments, each passed as a long.
long syscall(long number, ...) {
    static long (*real)(long, ...) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "syscall");
    va_list list;
    va_start(list, number);
    long args[6];
    for (int i = 0; i < 6; ++i) args[i] = va_arg(list, long);
    va_end(list);
#ifdef SYS_openat2
    if (number == SYS_openat2) {
        SwapBeforeOpen((int)args[0], (const char*)args[1]);
        ReswapBeforeOpen((int)args[0], (const char*)args[1]);
        // struct open_how begins with the open flags, as a 64-bit field.
        DelayOpen((int)*(const unsigned long long*)args[2]);
        return NoteOpened((int)real(number, args[0], args[1], args[2], args[3]));
    }
#endif
    return real(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}

static int StatFails(const char* name) {
    const char* wanted = Setting("EXTSWEEP_SHIM_STAT_NAME");
    const char* code = Setting("EXTSWEEP_SHIM_STAT_ERRNO");
    if (wanted == NULL || code == NULL || strcmp(name, wanted) != 0) return 0;
    errno = atoi(code);
    return 1;
}

int fstatat(int folder, const char* name, struct stat* info, int flags) {
    static int (*real)(int, const char*, struct stat*, int) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fstatat");
    SwapBeforeLookup(name);
    if (StatFails(name) || real(folder, name, info, flags) != 0) return -1;
    SetInode(name, &info->st_ino);
    return 0;
}

int fstatat64(int folder, const char* name, struct stat64* info, int flags) {
    static int (*real)(int, const char*, struct stat64*, int) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fstatat64");
    SwapBeforeLookup(name);
    if (StatFails(name) || real(folder, name, info, flags) != 0) return -1;
    SetInode(name, &info->st_ino);
    return 0;
}

static void SetFileSystemType(__fsword_t* type) {
    const char* wanted = Setting("EXTSWEEP_SHIM_FS_TYPE");
    if (wanted != NULL) *type = (__fsword_t)strtoul(wanted, NULL, 0);
}

int fstatfs(int fd, struct statfs* info) {
    static int (*real)(int, struct statfs*) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fstatfs");
    if (real(fd, info) != 0) return -1;
    SetFileSystemType(&info->f_type);
    return 0;
}

int fstatfs64(int fd, struct statfs64* info) {
    static int (*real)(int, struct statfs64*) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fstatfs64");
    if (real(fd, info) != 0) return -1;
    SetFileSystemType(&info->f_type);
    return 0;
}

int stat(const char* path, struct stat* info) {
    static int (*real)(const char*, struct stat*) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "stat");
    SwapBeforeLookup(path);
    return real(path, info);
}

int lstat(const char* path, struct stat* info) {
    static int (*real)(const char*, struct stat*) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "lstat");
    SwapBeforeLookup(path);
    return real(path, info);
}

static void OutputInode(int fd, ino_t* inode) {
    const char* wanted = Setting("EXTSWEEP_SHIM_OUTPUT_INODE");
    if (fd == STDOUT_FILENO && wanted != NULL) *inode = (ino_t)strtoull(wanted, NULL, 10);
}

int fstat(int fd, struct stat* info) {
    static int (*real)(int, struct stat*) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fstat");
    const int result = real(fd, info);
    if (result == 0) OutputInode(fd, &info->st_ino);
    return result;
}

int fstat64(int fd, struct stat64* info) {
    static int (*real)(int, struct stat64*) = NULL;
    if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "fstat64");
    const int result = real(fd, info);
    if (result == 0) OutputInode(fd, &info->st_ino);
    return result;
}
