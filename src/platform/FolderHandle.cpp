#include "platform/FolderHandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/OpenBeneath.h"

namespace extsweep {

namespace {

// A walk holds one descriptor per level, so a deep tree passes the soft limit of open files
// (often 1,024) long before the hard one. The first time a folder cannot be opened for that
// reason the soft limit goes up to the hard one.
bool RaiseOpenFileLimit() {
    static std::atomic<bool> tried{false};
    if (tried.exchange(true)) return false;
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Descriptors of the walk in use at this moment, by this thread and by all. Each thread counts
// its own in a slot of its own (threads beyond the slots share them), so the uses of every file
// removed do not pass one counter from core to core; only a thread that has no descriptor left
// adds the slots up.
thread_local int usesHere = 0;
struct alignas(64) UseSlot {
    std::atomic<int> uses{0};
};
constexpr int kUseSlots = 64;
UseSlot useSlots[kUseSlots];

UseSlot& SlotHere() {
    static std::atomic<int> nextSlot{0};
    thread_local UseSlot* const slot = &useSlots[nextSlot++ % kUseSlots];
    return *slot;
}

// One descriptor more (or fewer) in use by this thread.
void CountUse(int change) {
    SlotHere().uses.fetch_add(change, std::memory_order_relaxed);
    usesHere += change;
}

int UsesEverywhere() {
    int uses = 0;
    for (const UseSlot& slot : useSlots) uses += slot.uses.load(std::memory_order_relaxed);
    return uses;
}

// A thread taking a folder back, or closing one, holds descriptors of its own on the way
// (the folders it passes, the one it opens) that it gives up or adopts soon after: it counts
// as a use, so that another thread out of descriptors waits for them rather than gives up.
class Busy {
  public:
    Busy() { CountUse(1); }
    ~Busy() { CountUse(-1); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

bool OutOfDescriptors() {
    return errno == EMFILE || errno == ENFILE;
}

// Opens with `open` (a call that returns a descriptor); when the process has no descriptor
// left, raises the limit or lets go of the descriptor of another folder, and tries again. The
// descriptors of the walk may all be in use for a moment (other workers reading or opening
// through them): then it waits for one of theirs to be free, a second at most. Those this
// thread uses itself are not waited for, but for a moment all the same: another thread may
// have given one up between the failed open and the count, which then shows it idle.
template <class Open>
int OpenMakingRoom(const Open& open) {
    constexpr int kWaitsAlone = 20;
    for (int waits = 0;;) {
        const int fd = open();
        if (fd >= 0 || !OutOfDescriptors()) return fd;
        if (RaiseOpenFileLimit() || FolderHandle::LetGoOfOne()) continue;
        if (++waits > (UsesEverywhere() == usesHere ? kWaitsAlone : 10000)) {
            errno = EMFILE;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Folders on the way to the root only need to be searched, not read.
#ifdef O_PATH
constexpr int kSearchOnly = O_PATH;
#else
constexpr int kSearchOnly = O_RDONLY;
#endif

// open() takes at most PATH_MAX bytes, but a root may be longer (the current folder of a deep
// tree, say): such a root is opened one name at a time, following links as open() would.
int OpenLongPath(const std::string& path) {
    const auto lastEnd = path.find_last_not_of('/') + 1;
    // A root of nothing but slashes is "/" itself, which is then the folder to be read.
    const int startFlags = lastEnd == 0 ? O_RDONLY : kSearchOnly;
    int fd = open(path[0] == '/' ? "/" : ".", startFlags | O_DIRECTORY | O_CLOEXEC);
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

int OpenRootFolder(const std::string& path, bool current) {
    if (current) return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 && errno == ENAMETOOLONG ? OpenLongPath(path) : fd;
}

// Below the root, O_NOFOLLOW makes sure that a folder swapped for a link is not entered.
int OpenSubFolder(int parentFd, const char* name) {
    return openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Closes `fd` and hands back `next`, keeping the errno of the call that gave `next`.
int Replace(int fd, int next) {
    const int failure = errno;
    close(fd);
    errno = failure;
    return next;
}

// Down from the folder `fd` (which is closed) through `names`, topmost first: as many names
// at a time as one call takes (see OpenBeneath), or, where the system cannot, or that call
// fails for another reason than a want of descriptors, one name at a time, each opened without
// following a link. Either way no link is followed and nothing outside `fd` is reached.
int OpenDown(int fd, const std::vector<const std::string*>& names) {
    for (std::size_t first = 0; fd >= 0 && first < names.size();) {
        std::string path = *names[first];
        std::size_t end = first + 1;
        while (end < names.size() && path.size() + 1 + names[end]->size() < PATH_MAX) {
            path += '/';
            path += *names[end++];
        }
        if (end - first > 1) {
            const int below = OpenMakingRoom([&] { return OpenBeneath(fd, path.c_str()); });
            if (below >= 0 || OutOfDescriptors()) {
                fd = Replace(fd, below);
                first = end;
                continue;
            }
        }
        for (; fd >= 0 && first < end; ++first) {
            const char* name = names[first]->c_str();
            fd = Replace(fd, OpenMakingRoom([&] { return OpenSubFolder(fd, name); }));
        }
    }
    return fd;
}

bool IsFolder(int fd, dev_t device, ino_t inode) {
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace

Mutex FolderHandle::poolMutex_;
FolderHandle* FolderHandle::oldest_ = nullptr;
FolderHandle* FolderHandle::newest_ = nullptr;

std::shared_ptr<FolderHandle> FolderHandle::OpenRoot(const std::string& path, bool current) {
    const int fd = OpenMakingRoom([&] { return OpenRootFolder(path, current); });
    if (fd < 0) return nullptr;
    auto handle = std::make_shared<FolderHandle>();
    handle->name_ = current ? "." : path;
    const MutexLock lock(handle->mutex_);
    handle->Adopt(fd);
    return handle;
}

std::shared_ptr<FolderHandle> FolderHandle::OpenIn(const std::shared_ptr<FolderHandle>& parent,
                                                   const char* name) {
    const Held held(*parent);
    if (held.Fd() < 0) return nullptr;
    // Where the system can say so in the same call, the folder is known to lie on its parent's
    // mount; a mount point, or a system that cannot tell, takes the plain call.
    bool onParentsMount = false;
    const int fd = OpenMakingRoom([&] {
        const int opened = OpenOnSameMount(held.Fd(), name);
        onParentsMount = opened >= 0;
        return opened >= 0 || (errno != EXDEV && errno != ENOSYS) ? opened
                                                                  : OpenSubFolder(held.Fd(), name);
    });
    if (fd < 0) return nullptr;
    auto handle = std::make_shared<FolderHandle>();
    handle->parent_ = parent;
    handle->name_ = name;
    handle->onParentsMount_ = onParentsMount;
    const MutexLock lock(handle->mutex_);
    handle->Adopt(fd);
    return handle;
}

void FolderHandle::Use() {
    ++users_;
    CountUse(1);
}

void FolderHandle::Unuse() {
    --users_;
    CountUse(-1);
}

FolderHandle::~FolderHandle() {
    {
        // Locked, since another thread may be letting go of it from the pool meanwhile.
        const MutexLock lock(mutex_);
        if (fd_ >= 0) {
            Delist();
            close(fd_);
        }
    }
    // The folders above that only this one kept go one after the other, not each inside the
    // last: a chain 10,000 deep must not take as many frames of the stack. A destructor run
    // from this one hands its parent back here instead of letting it go itself.
    static thread_local bool releasing = false;
    static thread_local std::shared_ptr<FolderHandle> next;
    if (releasing) {
        next = std::move(parent_);
        return;
    }
    releasing = true;
    for (std::shared_ptr<FolderHandle> above = std::move(parent_); above != nullptr;) {
        above.reset();
        above = std::move(next);
    }
    releasing = false;
}

// The lock is held only to take the folder back if need be; the count of users keeps the
// descriptor from being let go while this lives, so other threads may use it at once.
FolderHandle::Held::Held(FolderHandle& handle) : handle_(handle) {
    const MutexLock lock(handle_.mutex_);
    const Busy busy;
    fd_ = handle_.TakeBack() ? handle_.fd_ : -1;
    handle_.Use();
}

FolderHandle::Held::~Held() {
    handle_.Unuse();
}

long FolderHandle::NextEntries(char* buffer, std::size_t size, std::vector<char>& memory,
                               const char*& data) {
    int fd;
    {
        const MutexLock lock(mutex_);
        if (!rest_.empty()) {
            memory.swap(rest_);
            rest_.clear();
            data = memory.data();
            return static_cast<long>(memory.size());
        }
        if (readToEnd_ || fd_ < 0) return readToEnd_ && !restFailed_ ? 0 : -1;
        fd = fd_;
        Use();
    }
    data = buffer;
    const long got = getdents64(fd, buffer, size);
    Unuse();
    return got;
}

void FolderHandle::Close() {
    const MutexLock lock(mutex_);
    const Busy busy;
    live_ = false;
    rest_ = std::vector<char>();
    if (fd_ < 0) return;
    // A worker that takes a folder below this one back may be using the descriptor on its way
    // down; with the lock held no new use begins, and a use is one system call or so.
    while (users_ > 0) std::this_thread::yield();
    if (parent_ != nullptr) {
        FolderHandle& parent = *parent_;
        const MutexLock parentLock(parent.mutex_);
        if (parent.live_ && parent.fd_ < 0 && !parent.lost_ && parent.known_) {
            const int up = openat(fd_, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (up >= 0 && IsFolder(up, parent.device_, parent.inode_)) {
                parent.Adopt(up);
            } else if (up >= 0) {
                close(up);
            }
        }
    }
    Delist();
    CloseDescriptor();
}

// Called with the handle's lock held. The folder is reopened the way it was first reached:
// down by name from the nearest folder above it that is open (or from the root's path), on a
// descriptor of its own, so the folders passed stay as they are and at most two descriptors
// are taken at once. However deep it lies, that costs a call or two where the system opens a
// path below a folder without following links (see OpenDown). It is kept only when it is the
// folder let go. The names and parents of the folders passed never change once made, so they
// are read without their locks.
bool FolderHandle::TakeBack() {
    if (fd_ >= 0) return true;
    if (lost_) return false;
    // The names from the nearest open folder above down to this one, nearest first; with none
    // open, from the root, which is opened by its path.
    std::vector<const std::string*> names = {&name_};
    const FolderHandle* root = this;
    int fd = -1;
    bool found = false;
    for (FolderHandle* above = parent_.get(); above != nullptr && !found;
         above = above->parent_.get()) {
        int aboveFd = -1;
        {
            const MutexLock lock(above->mutex_);
            found = above->fd_ >= 0;
            if (found) {
                aboveFd = above->fd_;
                above->Use();
            }
        }
        if (!found) {
            names.push_back(&above->name_);
            root = above;
            continue;
        }
        fd = OpenMakingRoom([&] { return fcntl(aboveFd, F_DUPFD_CLOEXEC, 0); });
        above->Unuse();
    }
    if (!found) {
        names.pop_back();
        fd = OpenMakingRoom([&] { return OpenRootFolder(root->name_, root->name_ == "."); });
    }
    fd = OpenDown(fd, std::vector<const std::string*>(names.rbegin(), names.rend()));
    if (fd >= 0 && known_ && !IsFolder(fd, device_, inode_)) {
        close(fd);
        lost_ = true;
        return false;
    }
    // For want of descriptors the folder is not lost: the next use tries again.
    if (fd < 0) {
        lost_ = lost_ || !OutOfDescriptors();
        return false;
    }
    return Adopt(fd);
}

bool FolderHandle::Adopt(int fd) {
    fd_ = fd;
    open_.store(true, std::memory_order_relaxed);
    Enlist();
    return true;
}

void FolderHandle::CloseDescriptor() {
    close(fd_);
    fd_ = -1;
    open_.store(false, std::memory_order_relaxed);
}

// Called with the handle's lock and the pool's held. What the listing has left is read now,
// while the descriptor is there; the folder's device and inode tell it again later.
void FolderHandle::LetGo() {
    if (live_ && !readToEnd_) {
        constexpr std::size_t kRead = 32 << 10;
        for (;;) {
            const std::size_t size = rest_.size();
            rest_.resize(size + kRead);
            const long got = getdents64(fd_, rest_.data() + size, kRead);
            rest_.resize(size + static_cast<std::size_t>(got > 0 ? got : 0));
            if (got <= 0) {
                restFailed_ = got < 0;
                break;
            }
        }
        readToEnd_ = true;
    }
    struct stat info;
    if (fstat(fd_, &info) == 0) {
        known_ = true;
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    CloseDescriptor();
}

bool FolderHandle::LetGoOfOne() {
    const MutexLock lock(poolMutex_);
    for (FolderHandle* handle = oldest_; handle != nullptr; handle = handle->newer_) {
        if (!handle->mutex_.TryLock()) continue;
        if (handle->users_ > 0) {
            handle->mutex_.Unlock();
            continue;
        }
        // Off the list first: LetGo must not take the pool's lock, which this holds.
        (handle->older_ != nullptr ? handle->older_->newer_ : oldest_) = handle->newer_;
        (handle->newer_ != nullptr ? handle->newer_->older_ : newest_) = handle->older_;
        handle->older_ = handle->newer_ = nullptr;
        handle->enlisted_ = false;
        handle->LetGo();
        handle->mutex_.Unlock();
        return true;
    }
    return false;
}

// What counts is the numbers free below the soft limit: a descriptor open at or above it (one
// inherited before the limit was lowered) takes none of them. The first kLooked numbers are
// looked at in one call, which marks each closed one; under a larger limit they settle it when
// `enough` of them are free, and spare the listing of /proc/self/fd, which costs a new process
// a tenth of a millisecond. Otherwise the open ones are counted from that listing.
long FolderHandle::DescriptorsLeft(long enough) {
    constexpr long kPlenty = 1L << 20;
    constexpr int kLooked = 256;
    RaiseOpenFileLimit();
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= static_cast<rlim_t>(kPlenty)) {
        return kPlenty;
    }
    const long most = static_cast<long>(limit.rlim_cur);
    const int looked = static_cast<int>(std::min<long>(most, kLooked));
    pollfd numbers[kLooked];
    for (int fd = 0; fd < looked; ++fd) numbers[fd] = pollfd{fd, 0, 0};
    if (poll(numbers, static_cast<nfds_t>(looked), 0) >= 0) {
        long unused = 0;
        for (int fd = 0; fd < looked; ++fd) unused += (numbers[fd].revents & POLLNVAL) != 0;
        if (looked == most || unused >= enough) return unused;
    }
    long open = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            const long fd = std::strtol(entry->d_name, nullptr, 10);
            open += fd < most && fd != own;
        }
        closedir(folder);
    } else {
        for (int fd = 0; fd < most; ++fd) open += fcntl(fd, F_GETFD) != -1;
    }
    return most - open;
}

void FolderHandle::NoteFileSystem(dev_t device, int facts) {
    if (fileSystemFacts_.load(std::memory_order_relaxed) >= 0) return;
    fileSystemDevice_ = device;
    fileSystemFacts_.store(facts, std::memory_order_release);
}

bool FolderHandle::NotedFileSystem(dev_t& device, int& facts) const {
    facts = fileSystemFacts_.load(std::memory_order_acquire);
    if (facts < 0) return false;
    device = fileSystemDevice_;
    return true;
}

void FolderHandle::Enlist() {
    const MutexLock lock(poolMutex_);
    older_ = newest_;
    newer_ = nullptr;
    (newest_ != nullptr ? newest_->newer_ : oldest_) = this;
    newest_ = this;
    enlisted_ = true;
}

void FolderHandle::Delist() {
    const MutexLock lock(poolMutex_);
    if (!enlisted_) return;
    (older_ != nullptr ? older_->newer_ : oldest_) = newer_;
    (newer_ != nullptr ? newer_->older_ : newest_) = older_;
    older_ = newer_ = nullptr;
    enlisted_ = false;
}

}  // namespace extsweep
