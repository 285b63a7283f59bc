// POSIX implementation of the platform layer: openat/fdopendir listings, unlinkat removal.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/Platform.h"

namespace extsweep {

const char kPathSeparator = '/';

struct FolderListing::State {
    DIR* dir = nullptr;
    bool failed = false;
};

FolderListing::FolderListing() : state_(std::make_unique<State>()) {}

FolderListing::~FolderListing() {
    if (state_->dir != nullptr) closedir(state_->dir);
}

// A walk holds one handle per level, so a deep tree passes the soft limit of open files
// (often 1,024) long before the hard one. The first time a folder cannot be opened for that
// reason the soft limit goes up to the hard one; beyond that, the folder is one that cannot be
// listed, and is reported like any other.
static bool RaiseOpenFileLimit() {
    static bool tried = false;
    if (tried) return false;
    tried = true;
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Folders on the way to the root only need to be searched, not read.
#ifdef O_PATH
constexpr int kSearchOnly = O_PATH;
#else
constexpr int kSearchOnly = O_RDONLY;
#endif

// open() takes at most PATH_MAX bytes, but a root may be longer (the current folder of a deep
// tree, say): such a root is opened one name at a time, following links as open() would.
static int OpenLongPath(const std::string& path) {
    int fd = open(path[0] == '/' ? "/" : ".", kSearchOnly | O_DIRECTORY | O_CLOEXEC);
    const auto lastEnd = path.find_last_not_of('/') + 1;
    std::string::size_type start = 0;
    while (fd >= 0 && start < path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            const std::string part = path.substr(start, end - start);
            const int flags = end == lastEnd ? O_RDONLY : kSearchOnly;
            const int next = openat(fd, part.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        start = end + 1;
    }
    return fd;
}

bool FolderListing::Open(const FolderListing* parent, const char* name, const std::string& path) {
    // The root is opened as typed, following a link; below it, O_NOFOLLOW makes sure that a
    // folder swapped for a link after it was listed is not entered.
    const auto openFolder = [&] {
        return parent == nullptr ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : openat(dirfd(parent->state_->dir), name,
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    int fd = openFolder();
    if (fd < 0 && errno == EMFILE && RaiseOpenFileLimit()) fd = openFolder();
    if (fd < 0 && errno == ENAMETOOLONG && parent == nullptr) fd = OpenLongPath(path);
    if (fd < 0) return false;
    state_->dir = fdopendir(fd);
    if (state_->dir == nullptr) {
        close(fd);
        return false;
    }
    return true;
}

// A link counts as a folder link when its target is a folder, else as a file; an entry whose
// type the listing did not give is asked for without following links.
static EntryKind KindOf(int folderFd, const char* name, unsigned char type) {
    struct stat info;
    if (type == DT_UNKNOWN) {
        if (fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kFile;
        if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
        if (!S_ISLNK(info.st_mode)) return EntryKind::kFile;
        type = DT_LNK;
    }
    if (type == DT_DIR) return EntryKind::kFolder;
    if (type == DT_LNK) {
        if (fstatat(folderFd, name, &info, 0) == 0 && S_ISDIR(info.st_mode)) {
            return EntryKind::kFolderLink;
        }
    }
    return EntryKind::kFile;
}

bool FolderListing::Next(FolderEntry& entry) {
    errno = 0;
    const dirent* item = readdir(state_->dir);
    if (item == nullptr) {
        state_->failed = errno != 0;
        return false;
    }
    entry.name = item->d_name;
    entry.kind = KindOf(dirfd(state_->dir), item->d_name, item->d_type);
    return true;
}

bool FolderListing::Failed() const {
    return state_->failed;
}

bool FolderListing::RemoveFile(const char* name, const char* /*path*/) const {
    return unlinkat(dirfd(state_->dir), name, 0) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::string_view::size_type i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + ('a' - 'A'));
        if (x != y) return false;
    }
    return true;
}

std::string_view::size_type FindLastSeparator(std::string_view path) {
    return path.rfind(kPathSeparator);
}

bool GetCurrentFolder(std::string& folder) {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            folder = buffer.data();
            return true;
        }
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

volatile sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) {
    stopSignal = signal;
}

}  // namespace

void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls let an unlinkat or a write in progress finish: a removed file always
    // gets its line.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void BufferOutput() {
    static char buffer[1 << 16];
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

int StopStatus() {
    return stopSignal == 0 ? 0 : 128 + stopSignal;
}

}  // namespace extsweep
