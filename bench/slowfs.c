/* A file system with latency, for the benchmark: a FUSE passthrough of the folder ROOT that
 * waits DELAY microseconds (default 100) before every lookup or attribute request, every
 * opendir, every readdir request and every unlink, as a network share would for each round
 * trip. It is mounted without caching in the kernel (entry, attribute and negative timeouts 0,
 * direct I/O, no kernel cache), so every one of those calls reaches it, each time.
 *
 *   slowfs ROOT MOUNTPOINT [-o delay_us=N] [FUSE options, e.g. -f]
 *
 * A readdir request is served from the folder's open stream at its offset, so a folder listed
 * in several requests waits once per request. Inode numbers are passed through (use_ino), so
 * the listings' numbers are those of ROOT's files; the device is the FUSE mount's. Only what a
 * sweep and the benchmark's checks do is served: reading folders, attributes, unlink, statfs.
 * The benchmark refills its trees in ROOT itself, which, without caching, shows at once.
 *
 *   umount MOUNTPOINT (or fusermount3 -u MOUNTPOINT) ends it.
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int rootFd = -1;
static long delayNs = 100 * 1000;

/* Sleeps rather than spins: a share's latency costs the client no processor time. The timer
 * slack (50 us by default) would otherwise add half as much again to every wait. */
static void Wait(void) {
    static __thread int slackSet;
    if (!slackSet) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        slackSet = 1;
    }
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += delayNs;
    while (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
    }
}

/* FUSE paths start with '/'; below ROOT they are relative to its handle. */
static const char* Relative(const char* path) {
    return path[1] == '\0' ? "." : path + 1;
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* config) {
    (void)conn;
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->kernel_cache = 0;
    config->direct_io = 1;
    return NULL;
}

static int GetAttr(const char* path, struct stat* info, struct fuse_file_info* file) {
    (void)file;
    Wait();
    return fstatat(rootFd, Relative(path), info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int OpenDir(const char* path, struct fuse_file_info* file) {
    Wait();
    const int fd = openat(rootFd, Relative(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        const int error = errno;
        close(fd);
        return -error;
    }
    file->fh = (uint64_t)(uintptr_t)dir;
    file->cache_readdir = 0;
    return 0;
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* file, enum fuse_readdir_flags flags) {
    (void)path;
    (void)flags;
    Wait();
    DIR* dir = (DIR*)(uintptr_t)file->fh;
    if (offset != telldir(dir)) seekdir(dir, offset);
    for (;;) {
        errno = 0;
        const long before = telldir(dir);
        const struct dirent* entry = readdir(dir);
        if (entry == NULL) return errno == 0 ? 0 : -errno;
        struct stat info = {.st_ino = entry->d_ino, .st_mode = (mode_t)DTTOIF(entry->d_type)};
        if (fill(buffer, entry->d_name, &info, telldir(dir), 0) != 0) {
            seekdir(dir, before);  /* the request is full: this entry starts the next one */
            return 0;
        }
    }
}

static int ReleaseDir(const char* path, struct fuse_file_info* file) {
    (void)path;
    closedir((DIR*)(uintptr_t)file->fh);
    return 0;
}

static int Unlink(const char* path) {
    Wait();
    return unlinkat(rootFd, Relative(path), 0) == 0 ? 0 : -errno;
}

static int StatFs(const char* path, struct statvfs* info) {
    (void)path;
    return fstatvfs(rootFd, info) == 0 ? 0 : -errno;
}

static const struct fuse_operations kOperations = {
    .init = Init,
    .getattr = GetAttr,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .unlink = Unlink,
    .statfs = StatFs,
};

struct Options {
    long delayUs;
};

static const struct fuse_opt kOptions[] = {
    {"delay_us=%ld", offsetof(struct Options, delayUs), 0},
    FUSE_OPT_END,
};

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: slowfs ROOT MOUNTPOINT [-o delay_us=N] [FUSE options]\n");
        return 2;
    }
    rootFd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        perror(argv[1]);
        return 1;
    }
    /* ROOT is ours; FUSE sees the rest. */
    argv[1] = argv[0];
    struct fuse_args args = FUSE_ARGS_INIT(argc - 1, argv + 1);
    struct Options options = {.delayUs = 100};
    if (fuse_opt_parse(&args, &options, kOptions, NULL) != 0) return 2;
    delayNs = options.delayUs * 1000;
    return fuse_main(args.argc, args.argv, &kOperations, NULL);
}
