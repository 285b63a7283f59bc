/* The floor for the delete benchmark: the least a sweep of *.obj, *.pch and *.ilk can do.
 * It walks with readdir on folder handles, trusts d_type, unlinks each match with unlinkat and
 * writes nothing. With -n it only counts the matches, which gives the floor of a report run.
 *
 *   floor ROOT [-n] [-p] [-t THREADS]
 *
 * Without -t it is one recursive walk on the main thread. With -t, THREADS workers take
 * folders from one shared stack, each opening its folder relative to the parent's handle; that
 * is the floor of a parallel sweep, which has to do at least this much to share out the work.
 *
 * -p (with -t) is the print floor: every match's path and a line feed go to standard output,
 * in no particular order, from a 64 KiB buffer per thread, written whole when the next line
 * would not fit. It is what any report must do at least; with -p and without -n the paths are
 * those of the files deleted, as a log would have them.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int dryRun;
static int print;
static long matches;

static int Matches(const char* name) {
    const char* dot = strrchr(name, '.');
    if (dot == NULL) return 0;
    return strcasecmp(dot, ".obj") == 0 || strcasecmp(dot, ".pch") == 0 ||
           strcasecmp(dot, ".ilk") == 0;
}

static void Walk(int fd) {
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        close(fd);
        return;
    }
    const struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        const char* name = entry->d_name;
        if (entry->d_type == DT_DIR) {
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            const int sub =
                openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) Walk(sub);
        } else if (entry->d_type == DT_REG && Matches(name)) {
            ++matches;
            if (!dryRun) unlinkat(dirfd(dir), name, 0);
        }
    }
    closedir(dir);
}

/* The threaded walk. A listed folder stays open while any of its sub-folders waits on the
 * stack, since each is opened relative to it; the last one to open (or the lister, if it had
 * none) closes it. */
struct Folder {
    DIR* dir;
    atomic_int users;
    size_t length; /* of path, which only -p keeps */
    char path[];
};

struct Pending {
    struct Pending* next;
    struct Folder* parent; /* NULL for the root, whose name is its path */
    char name[];
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
static struct Pending* stack;
/* Folders pushed and not yet listed to the end: the walk is over when none are left, not
 * merely when the stack is empty, since a folder being listed may still push more. */
static long unfinished;

enum { kOutputSize = 64 << 10 };

struct Output {
    size_t used;
    char text[kOutputSize];
};

/* One buffer at a time: a pipe takes writes of more than PIPE_BUF bytes in pieces, which
 * another thread's write could split. */
static pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;

static void Flush(struct Output* out) {
    pthread_mutex_lock(&outputLock);
    size_t done = 0;
    while (done < out->used) {
        const ssize_t written = write(STDOUT_FILENO, out->text + done, out->used - done);
        if (written <= 0) exit(3);
        done += (size_t)written;
    }
    pthread_mutex_unlock(&outputLock);
    out->used = 0;
}

/* A path longer than the buffer goes out in pieces; a report of such trees is not the point. */
static void Append(struct Output* out, const char* text, size_t length) {
    while (length > 0) {
        if (out->used == kOutputSize) Flush(out);
        const size_t room = kOutputSize - out->used;
        const size_t part = length < room ? length : room;
        memcpy(out->text + out->used, text, part);
        out->used += part;
        text += part;
        length -= part;
    }
}

static void PrintMatch(struct Output* out, const struct Folder* folder, const char* name) {
    const size_t length = strlen(name);
    if (out->used + folder->length + length + 2 > kOutputSize) Flush(out);
    Append(out, folder->path, folder->length);
    Append(out, "/", 1);
    Append(out, name, length);
    Append(out, "\n", 1);
}

static void Release(struct Folder* folder) {
    if (atomic_fetch_sub(&folder->users, 1) == 1) {
        closedir(folder->dir);
        free(folder);
    }
}

static void Push(struct Folder* parent, const char* name) {
    const size_t size = strlen(name) + 1;
    struct Pending* item = malloc(sizeof *item + size);
    if (item == NULL) return;
    item->parent = parent;
    memcpy(item->name, name, size);
    if (parent != NULL) atomic_fetch_add(&parent->users, 1);
    pthread_mutex_lock(&lock);
    item->next = stack;
    stack = item;
    ++unfinished;
    pthread_mutex_unlock(&lock);
    pthread_cond_signal(&wake);
}

/* The next folder to list, or NULL when the walk is over. */
static struct Pending* Pop(void) {
    pthread_mutex_lock(&lock);
    while (stack == NULL && unfinished > 0) pthread_cond_wait(&wake, &lock);
    struct Pending* item = stack;
    if (item != NULL) stack = item->next;
    pthread_mutex_unlock(&lock);
    return item;
}

static void Finish(void) {
    pthread_mutex_lock(&lock);
    if (--unfinished == 0) pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&lock);
}

static long List(struct Pending* item, struct Output* out) {
    /* The folder's path is its parent's, a slash and its name; the root's is as typed. */
    const size_t parentLength = item->parent == NULL ? 0 : item->parent->length + 1;
    const size_t length = print ? parentLength + strlen(item->name) : 0;
    struct Folder* self = malloc(sizeof *self + length + 1);
    if (self == NULL) return 0;
    self->length = length;
    if (print && item->parent != NULL) {
        memcpy(self->path, item->parent->path, item->parent->length);
        self->path[item->parent->length] = '/';
    }
    if (print) memcpy(self->path + parentLength, item->name, length - parentLength);
    const int fd = item->parent == NULL ? open(item->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                        : openat(dirfd(item->parent->dir), item->name,
                                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (item->parent != NULL) Release(item->parent);
    free(item);
    DIR* dir = fd < 0 ? NULL : fdopendir(fd);
    if (dir == NULL) {
        if (fd >= 0) close(fd);
        free(self);
        return 0;
    }
    self->dir = dir;
    atomic_init(&self->users, 1);
    long found = 0;
    const struct dirent* entry;
    while ((entry = readdir(self->dir)) != NULL) {
        const char* name = entry->d_name;
        if (entry->d_type == DT_DIR) {
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            Push(self, name);
        } else if (entry->d_type == DT_REG && Matches(name)) {
            ++found;
            if (!dryRun && unlinkat(dirfd(self->dir), name, 0) != 0) continue;
            if (print) PrintMatch(out, self, name);
        }
    }
    Release(self);
    return found;
}

static void* Worker(void* found) {
    struct Output* out = print ? malloc(sizeof *out) : NULL;
    if (print && out == NULL) exit(1);
    if (out != NULL) out->used = 0;
    struct Pending* item;
    while ((item = Pop()) != NULL) {
        *(long*)found += List(item, out);
        Finish();
    }
    if (out != NULL) Flush(out);
    free(out);
    return NULL;
}

static int WalkThreaded(const char* root, int threads) {
    pthread_t* ids = calloc(threads, sizeof *ids);
    long* found = calloc(threads, sizeof *found);
    if (ids == NULL || found == NULL) return 1;
    Push(NULL, root);
    int started = 0;
    while (started < threads && pthread_create(&ids[started], NULL, Worker, &found[started]) == 0) {
        ++started;
    }
    if (started == 0) return 1;
    for (int i = 0; i < started; ++i) {
        pthread_join(ids[i], NULL);
        matches += found[i];
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: floor ROOT [-n] [-p] [-t THREADS]\n");
        return 2;
    }
    int threads = 0;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "-n") == 0) {
            dryRun = 1;
        } else if (strcmp(argv[i], "-p") == 0) {
            print = 1;
        } else if (strcmp(argv[i], "-t") == 0 && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            threads = atoi(argv[++i]);
        } else {
            fprintf(stderr, "floor: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (print && threads == 0) threads = 1;
    if (threads > 0) return WalkThreaded(argv[1], threads) || matches < 0;
    const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    Walk(fd);
    return matches < 0;
}
