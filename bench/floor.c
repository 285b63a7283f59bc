/* The floor for the delete benchmark: the least a sweep of *.obj, *.pch and *.ilk can do.
 * It walks with readdir on folder handles, trusts d_type, unlinks each match with unlinkat and
 * writes nothing. With -n it only counts the matches, which gives the floor of a report run.
 *
 *   floor ROOT [-n]
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int dryRun;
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
            const int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) Walk(sub);
        } else if (entry->d_type == DT_REG && Matches(name)) {
            ++matches;
            if (!dryRun) unlinkat(dirfd(dir), name, 0);
        }
    }
    closedir(dir);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: floor ROOT [-n]\n");
        return 2;
    }
    dryRun = argc > 2 && strcmp(argv[2], "-n") == 0;
    const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    Walk(fd);
    return matches < 0;
}
