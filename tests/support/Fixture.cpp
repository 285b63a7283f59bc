/*
 * Builds a small tree on disk from a list of entry strings, answers questions about what is there,
 * and tears it down again. Paths are split into names and walked one folder handle at a time, so
 * each step below the root gives the system a single name. The constructor, KindOf and List share
 * that walk, and only the constructor lets it make folders. It settles base_ and root_ before it
 * reads the entries, because Expand puts both into link targets. The destructor empties folders
 * from the inside out, since a folder must be empty before it can be removed.
 */
#include "support/Fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// Empty parts are dropped, so "a//b/" gives "a" and "b", and "" gives nothing. ".." is kept as an
// ordinary name, which lets an entry climb out of the root.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Opens the folder at `parts[0..count)` below `top`, making missing folders when asked.
int OpenFolderAt(int top, const std::vector<std::string>& parts, size_t count, bool make) {
    // The walk closes each handle it leaves, so it starts on a copy and `top` stays open for the
    // caller. The caller owns the returned handle; -1 means a step failed.
    int fd = dup(top);
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        // The result is ignored because the folder may already exist; the openat below decides
        // whether the walk goes on.
        if (make) mkdirat(fd, parts[i].c_str(), 0755);
        const int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

void SetImmutable(int fd, bool on) {
    int flags = 0;
    // The old flags are read first so that only the immutable bit changes. Where the file system
    // has no such flags, nothing happens.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
}

// Removes everything inside the open folder `fd`, unlocking files and opening up folders
// that a test locked or closed.
void EmptyFolder(int fd) {
    fchmod(fd, 0755);
    // closedir closes the handle it was given, so it gets a copy; `fd` is still needed to remove
    // the entries.
    DIR* dir = fdopendir(dup(fd));
    if (dir == nullptr) return;
    // The names are gathered before anything is removed, so removals cannot disturb the listing.
    std::vector<std::string> names;
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        struct stat info;
        // Links are not followed: a link to a folder is unlinked like a file, and what it points
        // to is left alone.
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            fchmodat(fd, name.c_str(), 0755, 0);
            const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child >= 0) {
                EmptyFolder(child);
                close(child);
            }
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            // An ordinary unlink is tried first. Only a regular file that refuses is opened to
            // clear its immutable flag and then tried again; opening a pipe here could block.
            if (unlinkat(fd, name.c_str(), 0) != 0 && S_ISREG(info.st_mode)) {
                const int file = openat(fd, name.c_str(), O_RDONLY | O_CLOEXEC);
                if (file >= 0) {
                    SetImmutable(file, false);
                    close(file);
                }
                unlinkat(fd, name.c_str(), 0);
            }
        }
    }
}

}  // namespace

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again. With "\n" to "\r\n", "a\nb" matches at 1, becomes "a\r\nb", and the search goes on at
    // 3. `from` must not be empty, as an empty string is found at every position.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

Fixture::Fixture(const std::vector<std::string>& entries) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/extsweep-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Links in the temporary path are resolved here, so base_ and root_ hold the real path.
    // realpath allocates the result, hence the free.
    char* real = realpath(pattern.c_str(), nullptr);
    base_ = real;
    std::free(real);
    root_ = base_ + "/root";
    mkdir(root_.c_str(), 0755);

    const int top = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& entry : entries) {
        std::string path = entry;
        std::string target;
        const bool folder = !path.empty() && path.back() == '/';
        const bool locked = !path.empty() && path.back() == '!';
        if (locked) path.pop_back();
        const bool readOnly = !path.empty() && path.back() == '#';
        if (readOnly) path.pop_back();
        // The first '@' ends the link's name, so a later one belongs to the target.
        const auto at = path.find('@');
        if (at != std::string::npos) {
            target = Expand(path.substr(at + 1));
            path.resize(at);
        }
        const std::vector<std::string> parts = Split(path);
        // The last part is a folder only when the entry ends in '/': "a/b/" makes two folders,
        // "a/b.obj" makes one and leaves "b.obj" for the code below.
        const size_t folders = folder ? parts.size() : parts.size() - 1;
        const int fd = OpenFolderAt(top, parts, folders, true);
        if (fd < 0) throw std::runtime_error("cannot make " + entry);
        if (!folder) {
            const char* name = parts.back().c_str();
            if (at != std::string::npos) {
                symlinkat(target.c_str(), fd, name);
            } else {
                // The file's content is the entry text with its marks, so "lock.obj!" gives a file
                // of 9 bytes.
                const int file = openat(fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (file >= 0) {
                    (void)!write(file, entry.data(), entry.size());
                    // Locking must follow the write, since an immutable file cannot be changed.
                    if (locked) SetImmutable(file, true);
                    if (readOnly) fchmod(file, 0444);
                    close(file);
                }
            }
        }
        close(fd);
    }
    close(top);
}

Fixture::~Fixture() {
    const int fd = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        EmptyFolder(fd);
        close(fd);
    }
    rmdir(base_.c_str());
}

std::string Fixture::Expand(std::string text) const {
    return ReplaceAll(ReplaceAll(std::move(text), "{root}", root_), "{base}", base_);
}

char Fixture::KindOf(const std::string& relative) const {
    const std::vector<std::string> parts = Split(relative);
    // A path without names is the root itself.
    if (parts.empty()) return 'd';
    const int top = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only the parent is opened, so a link in the last place is reported as 'l', while links on
    // the way to it are followed.
    const int fd = OpenFolderAt(top, parts, parts.size() - 1, false);
    close(top);
    if (fd < 0) return 0;
    struct stat info;
    const bool found = fstatat(fd, parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    close(fd);
    if (!found) return 0;
    if (S_ISDIR(info.st_mode)) return 'd';
    if (S_ISLNK(info.st_mode)) return 'l';
    return 'f';
}

std::vector<std::string> Fixture::List(const std::string& relative) const {
    std::vector<std::string> names;
    const std::vector<std::string> parts = Split(relative);
    const int top = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = OpenFolderAt(top, parts, parts.size(), false);
    close(top);
    // A folder that cannot be opened gives the same empty list as an empty one.
    if (fd < 0) return names;
    // From here `dir` owns `fd` and closedir closes both; only the failure branch closes `fd`
    // itself.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return names;
    }
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool Fixture::CanLockFiles() {
    // The probe runs once per process and the answer is kept. The '!' is not part of the name, so
    // the file to try is "probe"; if unlink fails, the lock held.
    static const bool canLock = [] {
        Fixture probe({"probe!"});
        return unlink((probe.Root() + "/probe").c_str()) != 0;
    }();
    return canLock;
}

}  // namespace testsupport
