// POSIX implementation of the platform layer: openat/fdopendir listings, unlinkat removal.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

bool FolderListing::Open(const FolderListing* parent, const char* name, const std::string& path) {
    // The root is opened as typed, following a link; below it, O_NOFOLLOW makes sure that a
    // folder swapped for a link after it was listed is not entered.
    const int fd = parent == nullptr ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                     : openat(dirfd(parent->state_->dir), name,
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

int StopStatus() {
    return stopSignal == 0 ? 0 : 128 + stopSignal;
}

}  // namespace extsweep
