/* Makes (or tops up) a test tree for the benchmark: FILES empty files spread over about
 * FILES/100 folders, half of them named *.obj, *.pch or *.ilk in mixed case. The random
 * numbers come from a fixed seed, so every call with the same arguments makes the same tree;
 * a call on an existing tree only recreates what is missing, which is how the benchmark puts
 * the deleted files back before each run.
 *
 *   gentree ROOT FILES [DEPTH [FOLDERS]]
 *
 * Without DEPTH (or with 0) each folder hangs below a random earlier one (random depth, about
 * 8 on average for 2,000 folders). With DEPTH the first DEPTH folders form one chain, so the
 * tree is at least DEPTH folders deep, and the rest hang below random earlier ones. DEPTH
 * "wide" hangs every folder below the root and deals the files out evenly over them, the root
 * keeping none. FOLDERS, the number of folders with the root, defaults to FILES/100:
 *
 *   gentree ROOT 100000 500      100,000 files below a chain of 500 folders
 *   gentree ROOT 100000 0 1      one folder of 100,000 files
 *   gentree ROOT 100000 wide 20001   one folder of 20,000 sub-folders of 5 files each
 * Prints the number of files made and the number that match. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned long long state = 0x9E3779B97F4A7C15ull;

static unsigned Next(void) { /* xorshift64* */
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (unsigned)((state * 0x2545F4914F6CDD1Dull) >> 32);
}

static const char* const kMatching[] = {"obj", "OBJ", "Obj", "pch", "PCH", "Pch", "ilk", "ILK", "iLk"};
static const char* const kOther[] = {"cpp", "h", "txt", "objx", "ob", "pdb", "obj.bak", "ilk~", ""};

static void Fail(const char* what, const char* path) {
    fprintf(stderr, "gentree: %s %s: %s\n", what, path, strerror(errno));
    exit(1);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gentree ROOT FILES [DEPTH [FOLDERS]]\n");
        return 2;
    }
    const char* root = argv[1];
    const long files = atol(argv[2]);
    const int wide = argc > 3 && strcmp(argv[3], "wide") == 0;
    const long depth = argc > 3 && !wide ? atol(argv[3]) : 0;
    long folders = argc > 4 ? atol(argv[4]) : files / 100;
    if (folders < 1) folders = 1;
    if (folders < depth) folders = depth;
    if (wide && folders < 2) folders = 2;

    long* parent = malloc(sizeof(long) * folders);
    long* count = calloc(folders, sizeof(long));
    int* fd = malloc(sizeof(int) * folders);
    if (!parent || !count || !fd) return 1;
    for (long i = 1; i < folders; ++i) {
        parent[i] = wide ? 0 : i < depth ? i - 1 : (long)(Next() % i);
    }
    for (long i = 0; i < files; ++i) ++count[wide ? 1 + i % (folders - 1) : Next() % folders];

    if (mkdir(root, 0755) != 0 && errno != EEXIST) Fail("mkdir", root);
    const int rootFd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) Fail("open", root);

    /* Folder 0 is the root; a parent always comes before its children, so one pass opens all.
     * Folders are held open until their last child is made, then closed. */
    long* lastChild = malloc(sizeof(long) * folders);
    for (long i = 0; i < folders; ++i) lastChild[i] = -1;
    for (long i = 1; i < folders; ++i) lastChild[parent[i]] = i;

    long made = 0, matching = 0, serial = 0;
    char name[64];
    for (long i = 0; i < folders; ++i) {
        if (i == 0) {
            fd[0] = rootFd;
        } else {
            snprintf(name, sizeof name, "d%ld", i);
            if (mkdirat(fd[parent[i]], name, 0755) != 0 && errno != EEXIST) Fail("mkdir", name);
            fd[i] = openat(fd[parent[i]], name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd[i] < 0) Fail("open", name);
            if (lastChild[parent[i]] == i) close(fd[parent[i]]);
        }
        for (long k = 0; k < count[i]; ++k) {
            const unsigned r = Next();
            const int match = r & 1;
            const char* ext = match ? kMatching[(r >> 1) % 9] : kOther[(r >> 1) % 9];
            snprintf(name, sizeof name, "f%ld%s%s", serial++, *ext ? "." : "", ext);
            const int f = openat(fd[i], name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (f < 0) Fail("create", name);
            close(f);
            ++made;
            matching += match;
        }
        if (lastChild[i] < 0) close(fd[i]);
    }
    printf("%ld %ld\n", made, matching);
    return 0;
}
