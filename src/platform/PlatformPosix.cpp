// POSIX implementation of the platform layer: openat/getdents64 listings, unlinkat removal,
// write(2) output.
#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ThreadSafety.h"
#include "platform/FolderHandle.h"
#include "platform/Platform.h"
#include "platform/Threads.h"

namespace extsweep {

const char kPathSeparator = '/';

namespace {

// A listing reads its entries (getdents64) into a buffer only while it has entries left to
// deliver: a folder whose listing is over, but whose sub-folders are still to be opened, holds
// just its handle. The buffers go back to a common stock and are used again, so a walk holds
// about as many as it has folders being read, however many folders it meets; and the workers,
// which share a heap or two (see PrepareForWorkers), do not queue at its lock for a buffer per
// listing.
constexpr std::size_t kListingBufferSize = 32 << 10;

class ListingBuffers {
  public:
    // Each thread keeps the last buffer it gave back for the next it takes, so a worker going
    // from folder to folder takes no lock for its buffers.
    std::unique_ptr<char[]> Take() {
        if (kept_ != nullptr) return std::move(kept_);
        {
            const MutexLock lock(mutex_);
            if (!stock_.empty()) {
                std::unique_ptr<char[]> buffer = std::move(stock_.back());
                stock_.pop_back();
                return buffer;
            }
        }
        // Not cleared: the system writes what is read, and untouched pages cost no memory.
        return std::unique_ptr<char[]>(new char[kListingBufferSize]);
    }

    void Give(std::unique_ptr<char[]> buffer) {
        if (kept_ == nullptr) {
            kept_ = std::move(buffer);
            return;
        }
        const MutexLock lock(mutex_);
        if (stock_.size() < kMaxKept) stock_.push_back(std::move(buffer));
    }

  private:
    static thread_local std::unique_ptr<char[]> kept_;
    // A deep tree read on one thread takes a buffer per level; only this many are kept after.
    static constexpr std::size_t kMaxKept = 64;
    Mutex mutex_;
    std::vector<std::unique_ptr<char[]>> stock_ GUARDED_BY(mutex_);
};

thread_local std::unique_ptr<char[]> ListingBuffers::kept_;
ListingBuffers listingBuffers;

// The memory a listing keeps its unread entries in (KeepRest) comes from a spare of the thread's
// own and goes back to it, so a worker entering one folder after another does not take a block
// of the heap all the workers share and give it back each time. A spare is taken only where it
// is at most about twice the size needed: a deep tree walked on one thread, each level of which
// keeps its entries, still holds about what the levels left unread.
thread_local std::vector<char> spareMemory;

void TakeSpareMemory(std::vector<char>& memory, std::size_t size) {
    constexpr std::size_t kSlack = 4 << 10;
    const std::size_t room = spareMemory.capacity();
    if (memory.capacity() < size && room >= size && room <= 2 * size + kSlack) {
        memory.swap(spareMemory);
    }
}

void GiveSpareMemory(std::vector<char>& memory) {
    memory.clear();
    if (memory.capacity() <= kListingBufferSize && memory.capacity() > spareMemory.capacity()) {
        memory.swap(spareMemory);
    }
    memory = std::vector<char>();
}

}  // namespace

struct FolderListing::State {
    std::shared_ptr<FolderHandle> handle;
    std::unique_ptr<char[]> buffer;  // held while entries are being read
    std::vector<char> memory;        // or the entries read before the handle was let go
    const char* data = nullptr;      // the entries at hand, the next one's place, and the end
    std::size_t next = 0;
    std::size_t end = 0;
    bool over = false;
    bool failed = false;
    const char* lastName = nullptr;  // the entry Next delivered last, and its inode number
    ino_t lastInode = 0;
    // Learnt at the first match (see LearnFolder): whether its inode numbers are the files' own
    // and whether an output file can be among its files; -1: not yet.
    int listsTrueInodes = -1;
    int mayHoldOutput = -1;

    void EndListing() {
        over = true;
        if (buffer != nullptr) listingBuffers.Give(std::move(buffer));
        GiveSpareMemory(memory);
    }

    // The walk is about to descend into the folder at `at` (the entry just read): the entries
    // left, that one included, move from the buffer into memory of their own size, and the
    // buffer goes back. A walk down a deep tree then holds each open level's unread entries,
    // not a listing buffer per level.
    const dirent64* KeepRest(const dirent64* at) {
        const char* from = reinterpret_cast<const char*>(at);
        TakeSpareMemory(memory, static_cast<std::size_t>(data + end - from));
        memory.assign(from, data + end);
        data = memory.data();
        end = memory.size();
        next = at->d_reclen;
        // Only now: from here on another thread may read into the buffer.
        listingBuffers.Give(std::move(buffer));
        return reinterpret_cast<const dirent64*>(data);
    }
};

FolderListing::FolderListing() : state_(std::make_unique<State>()) {}

FolderListing::~FolderListing() {
    state_->EndListing();
    if (state_->handle != nullptr) state_->handle->Close();
}

// The root is opened as typed, following a link; the folders below it by name, never
// through one (see FolderHandle).
bool FolderListing::Open(const FolderListing* parent, const char* name, const std::string& path) {
    if (parent == nullptr) {
        state_->handle = FolderHandle::OpenRoot(path, false);
    } else if (parent->state_->handle != nullptr) {
        state_->handle = FolderHandle::OpenIn(parent->state_->handle, name);
    }
    return state_->handle != nullptr;
}

bool FolderListing::OpenCurrent() {
    state_->handle = FolderHandle::OpenRoot(".", true);
    return state_->handle != nullptr;
}

// What an entry is, without following it. The listing's own type is taken where it gives one;
// otherwise the entry is asked for, and when even that fails the entry is kUnknown: it is not
// guessed at. A link counts as a folder link when its target is a folder, and also when its
// target cannot be examined (no access, an I/O error): it might be a folder, so it is left
// alone. Only a target that is not there (ENOENT, ENOTDIR, ELOOP) makes a dangling link, which
// is a file.
static EntryKind KindOf(FolderHandle& folder, const char* name, unsigned char type) {
    if (type == DT_DIR) return EntryKind::kFolder;
    if (type != DT_UNKNOWN && type != DT_LNK) return EntryKind::kFile;
    const FolderHandle::Held held(folder);
    const int folderFd = held.Fd();
    if (folderFd < 0) return EntryKind::kUnknown;
    struct stat info;
    if (type == DT_UNKNOWN) {
        if (fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kUnknown;
        if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
        if (!S_ISLNK(info.st_mode)) return EntryKind::kFile;
    }
    if (fstatat(folderFd, name, &info, 0) == 0) {
        return S_ISDIR(info.st_mode) ? EntryKind::kFolderLink : EntryKind::kFile;
    }
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? EntryKind::kFile
                                                                 : EntryKind::kFolderLink;
}

static bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// "." and ".." are skipped by name, whatever type the listing gives them: asking for their type
// could only fail or mislead.
bool FolderListing::Next(FolderEntry& entry) {
    State& state = *state_;
    const dirent64* item;
    do {
        if (state.next >= state.end) {
            if (state.over) return false;
            if (state.buffer == nullptr) state.buffer = listingBuffers.Take();
            const long got = state.handle->NextEntries(state.buffer.get(), kListingBufferSize,
                                                       state.memory, state.data);
            if (got <= 0) {
                state.failed = got < 0;
                state.EndListing();
                return false;
            }
            if (state.data != state.buffer.get()) listingBuffers.Give(std::move(state.buffer));
            state.next = 0;
            state.end = static_cast<std::size_t>(got);
        }
        item = reinterpret_cast<const dirent64*>(state.data + state.next);
        state.next += item->d_reclen;
    } while (IsDotOrDotDot(item->d_name));
    entry.kind = KindOf(*state.handle, item->d_name, item->d_type);
    if (entry.kind == EntryKind::kFolder && state.buffer != nullptr) item = state.KeepRest(item);
    entry.name = item->d_name;
    state.lastName = item->d_name;
    state.lastInode = item->d_ino;
    return true;
}

bool FolderListing::Failed() const {
    return state_->failed;
}

namespace {

// What the check for the run's own output files needs to know of a file system: whether its
// listings give the files' own inode numbers, and whether its files may report another device
// than their folder's.
enum FileSystemFacts : int {
    kListsTrueInodes = 1,
    kFilesOnOtherDevices = 2,
    // Every folder and file of one mount reports the one device; not so btrfs, whose
    // sub-volumes report devices of their own, nor file systems it is not known of.
    kOneDevicePerMount = 4,
};

// The common local file systems list the files' own inode numbers; an overlay or a FUSE file
// system may list other numbers than its files report. An overlay's files may report the device
// of the layer they come from. A file system that cannot be asked is taken for the worst.
int FileSystemFactsOf(int fd) {
    struct statfs info;
    if (fstatfs(fd, &info) != 0) return kFilesOnOtherDevices;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // XFS
        case 0x01021994:  // tmpfs
            return kListsTrueInodes | kOneDevicePerMount;
        case 0x9123683E:  // btrfs
            return kListsTrueInodes;
        case 0x794C7630:  // overlay
            return kFilesOnOtherDevices;
        default:
            return 0;
    }
}

// The device of the folder or file behind `fd`. Only the device is asked for, and without
// bringing what the system holds of the file up to date: on a network or FUSE file system that
// costs no round trip, as fstat would.
bool DeviceOf(int fd, dev_t& device) {
#ifdef STATX_BASIC_STATS
    struct statx only;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &only) == 0) {
        device = makedev(only.stx_dev_major, only.stx_dev_minor);
        return true;
    }
#endif
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    device = info.st_dev;
    return true;
}

// The files standard output and standard error are written to, when they are regular files.
// Set once before the walk and only read after, by any thread.
struct OutputFile {
    dev_t device;
    ino_t inode;
};
OutputFile outputFiles[2];
int outputFileCount = 0;
// Whether every output file lies on a file system that lists true inode numbers: then a match
// listed with a number that differs from every output file's needs no system call, where its
// folder's file system lists true numbers as well.
bool listedInodesAreTrue = false;

bool OnOutputDevice(dev_t device) {
    bool on = false;
    for (int i = 0; i < outputFileCount; ++i) on |= outputFiles[i].device == device;
    return on;
}

bool IsOutputEntry(int folderFd, const char* name) {
    struct stat info;
    if (fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    for (int i = 0; i < outputFileCount; ++i) {
        if (info.st_dev == outputFiles[i].device && info.st_ino == outputFiles[i].inode) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Whether what is known of the folder already rules `name` out as one of the run's own output
// files, so that telling it costs no system call and needs no descriptor: no output file is
// protected, the folder's device rules all of its files out, or the listing's number differs
// from every output file's where the numbers are true ones. Most matches end here.
static bool RuledOutAsOutput(const FolderListing::State& state, const char* name) {
    if (outputFileCount == 0 || state.mayHoldOutput == 0) return true;
    if (state.listsTrueInodes != 1 || name != state.lastName) return false;
    for (int i = 0; i < outputFileCount; ++i) {
        if (state.lastInode == outputFiles[i].inode) return false;
    }
    return true;
}

// Learns, at the folder's first match, what the output check needs of it: the folder's device
// (a file lies on its folder's device, so a folder on another device than every output file
// rules out all of its files at once, however little its listing's numbers are to be trusted,
// but not where files may report other devices) and the kind of its file system. A folder
// opened on its parent's mount has its parent's, where one mount has one device. Otherwise the
// device is asked for; two folders open at once on one device lie on one file system, so a
// folder on its parent's device, which was open when the folder was opened below it, takes the
// parent's kind. Only a folder on another device than its parent's asks the file system, a call
// that costs a round trip on FUSE or a network share and that the workers' calls queue for on
// ext4.
static void LearnFolder(FolderListing::State& state, int folderFd) {
    const FolderHandle* parent = state.handle->Parent();
    dev_t parentDevice = 0;
    int parentFacts = -1;
    const bool parentKnown =
        parent != nullptr && parent->NotedFileSystem(parentDevice, parentFacts);
    dev_t device = parentDevice;
    int facts = parentFacts;
    if (!parentKnown || !state.handle->OnParentsMount() ||
        (parentFacts & kOneDevicePerMount) == 0) {
        if (!DeviceOf(folderFd, device)) {
            state.listsTrueInodes = 0;
            state.mayHoldOutput = 1;
            return;
        }
        if (!parentKnown || parentDevice != device) facts = FileSystemFactsOf(folderFd);
    }
    state.handle->NoteFileSystem(device, facts);
    state.listsTrueInodes = listedInodesAreTrue && (facts & kListsTrueInodes) != 0;
    state.mayHoldOutput = OnOutputDevice(device) || (facts & kFilesOnOtherDevices) != 0;
}

// Whether `name` in the folder behind `folderFd` is one of the run's own output files: the
// entry is asked for itself (lstat) unless what is known of its folder rules it out.
static bool IsOutputFileIn(FolderListing::State& state, int folderFd, const char* name) {
    if (outputFileCount == 0) return false;
    if (state.listsTrueInodes < 0) LearnFolder(state, folderFd);
    return !RuledOutAsOutput(state, name) && IsOutputEntry(folderFd, name);
}

// A folder that cannot be taken back (see FolderHandle) may hold the log for all the walk
// knows: its file is kept, as the real run cannot remove it. So only a folder whose descriptor
// is open skips taking it.
bool FolderListing::IsOutputFile(const char* name) const {
    if (state_->handle->IsOpen() && RuledOutAsOutput(*state_, name)) return false;
    const FolderHandle::Held held(*state_->handle);
    return held.Fd() < 0 || IsOutputFileIn(*state_, held.Fd(), name);
}

bool FolderListing::RemoveFile(const char* name, const char* /*path*/) const {
    const FolderHandle::Held held(*state_->handle);
    const int folderFd = held.Fd();
    if (folderFd < 0 || IsOutputFileIn(*state_, folderFd, name)) return false;
    return unlinkat(folderFd, name, 0) == 0;
}

void ProtectOutputFiles() {
    outputFileCount = 0;
    listedInodesAreTrue = true;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            outputFiles[outputFileCount++] = {info.st_dev, info.st_ino};
            listedInodesAreTrue =
                listedInodesAreTrue && (FileSystemFactsOf(fd) & kListsTrueInodes) != 0;
        }
    }
}

// Called for every file against every extension, so bytes that are equal as they are cost one
// comparison; two that differ are the same letter only when they differ in the case bit alone.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::string_view::size_type i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        const auto lower = static_cast<unsigned char>(x | 0x20);
        if ((x ^ y) != 0x20 || lower < 'a' || lower > 'z') return false;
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

// Read by every worker between entries, so a lock-free atomic rather than a volatile flag,
// which is only safe for the thread the signal lands on. On a cache line of its own: beside
// counters that the workers write for every folder, each of those reads missed.
alignas(64) std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    stopSignal.store(signal, std::memory_order_relaxed);
    errno = savedErrno;
}

}  // namespace

void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls let an unlinkat or a write in progress finish: a removed file always
    // gets its line.
    action.sa_flags = SA_RESTART;
    // A closed terminal or a dropped ssh session (SIGHUP), a quit key (SIGQUIT) and a soft
    // limit of CPU time reached (SIGXCPU, `ulimit -S -t`) end the run as Ctrl+C does: with its
    // record, not in the middle of it.
    for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU}) {
        sigaction(stop, &action, nullptr);
    }
    // A reader that went away and a limit on the size of the log both make the write fail,
    // so the run stops with its status rather than being killed mid-record.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

static bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::string_view::size_type>(written));
    }
    return true;
}

bool WriteOutput(std::string_view text) {
    return WriteAll(STDOUT_FILENO, text);
}

// One writev for many pieces; what a short write left is written by the next call.
bool WriteOutput(const std::vector<std::string_view>& pieces) {
    constexpr std::size_t kMost = 64;
    std::string_view rest[kMost];
    for (std::size_t first = 0; first < pieces.size(); first += kMost) {
        const std::size_t count = std::min(kMost, pieces.size() - first);
        std::copy_n(pieces.begin() + static_cast<std::ptrdiff_t>(first), count, rest);
        std::size_t done = 0;
        for (;;) {
            while (done < count && rest[done].empty()) ++done;
            if (done == count) break;
            iovec vectors[kMost];
            for (std::size_t i = done; i < count; ++i) {
                vectors[i - done] = {const_cast<char*>(rest[i].data()), rest[i].size()};
            }
            ssize_t written = writev(STDOUT_FILENO, vectors, static_cast<int>(count - done));
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            for (std::size_t i = done; i < count && written > 0; ++i) {
                const auto taken = std::min(rest[i].size(), static_cast<std::size_t>(written));
                rest[i].remove_prefix(taken);
                written -= static_cast<ssize_t>(taken);
            }
        }
    }
    return true;
}

bool WriteErrorOutput(std::string_view text) {
    return WriteAll(STDERR_FILENO, text);
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

bool OutputIsOpen() {
    return fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF;
}

bool GetEnvironment(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    value = text;
    return true;
}

// The cores this process may run on (taskset, a container's cpuset), not all the machine has.
int ProcessorCount() {
#ifdef __linux__
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return CPU_COUNT(&cores);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
}

long HandlesLeft(long enough) {
    return FolderHandle::DescriptorsLeft(enough);
}

namespace {

// What the walk keeps for its own memory under a limit of what it maps: the one heap, the
// listings' buffers, the lines held.
constexpr rlim_t kWalkMemory = 64u << 20;

// The room the heaps grow by ahead of need (PrepareForWorkers).
constexpr int kHeapPad = 4 << 20;

// What a thread maps: its stack (ThreadStackBytes) and a guard page, rounded up.
rlim_t ThreadMapBytes() {
    constexpr rlim_t kGuardAndTls = 64u << 10;
    return static_cast<rlim_t>(ThreadStackBytes()) + kGuardAndTls;
}

// Two limits count the threads' stacks: that of all the process maps (RLIMIT_AS, against the
// size in /proc/self/statm) and that of its private writable memory (RLIMIT_DATA, against its
// data, the statm field that holds the stacks too).
struct MapLimit {
    int resource;
    int statmField;
};
constexpr MapLimit kAddressSpace{RLIMIT_AS, 0};
constexpr MapLimit kData{RLIMIT_DATA, 5};

// The bytes the process may map under `limit`; false where none is set.
bool Limit(const MapLimit& limit, rlim_t& bytes) {
    rlimit value;
    if (getrlimit(limit.resource, &value) != 0 || value.rlim_cur == RLIM_INFINITY) return false;
    bytes = value.rlim_cur;
    return true;
}

// The bytes the process maps now that count against `limit` (Linux: /proc/self/statm); 0 where
// the system does not say.
rlim_t MappedBytes(const MapLimit& limit) {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr) return 0;
    unsigned long pages = 0;
    bool read = true;
    for (int field = 0; field <= limit.statmField && read; ++field) {
        read = std::fscanf(statm, "%lu", &pages) == 1;
    }
    std::fclose(statm);
    const long page = sysconf(_SC_PAGESIZE);
    return read && page > 0 ? static_cast<rlim_t>(pages) * static_cast<rlim_t>(page) : 0;
}

}  // namespace

long ThreadsThatFit() {
    constexpr long kNoLimit = 1L << 20;
    long fit = kNoLimit;
    rlim_t stack = 0;
    for (const MapLimit& limit : {kAddressSpace, kData}) {
        rlim_t bytes = 0;
        if (!Limit(limit, bytes)) continue;
        if (stack == 0) stack = ThreadMapBytes();
        const rlim_t used = MappedBytes(limit) + kWalkMemory;
        const rlim_t threads = used < bytes ? (bytes - used) / stack : 0;
        if (threads < static_cast<rlim_t>(fit)) fit = static_cast<long>(threads);
    }
    return fit;
}

// glibc gives every thread that allocates a heap of its own, which keeps the most it ever held;
// over a long run each worker's heap grows with what the others allocated and it freed. The
// walk allocates little (per folder, not per file), but with one heap for all, every worker
// that allocates or frees a few times per folder queues at its one lock, often while it holds
// the scheduler's; two heaps halve the queue, and with the buffers of held lines going round
// rather than through the heap (ShortBuffers) they keep memory where one heap kept it, flat in
// the number of files (bench/RESULTS.md). But a heap besides the first reserves 64 MiB of
// address space when a thread first needs it: under a limit of address space that is what the
// walk keeps for itself (ThreadsThatFit), so there the threads share one.
//
// A heap besides the first grows by just the pages it needs each time it runs short: an
// mprotect made with the heap's lock held (its other users wait for it) and the process's map
// of memory locked for writing. The 200k tree made some 130 of them, 10 us each on average and
// up to 90; a deep chain 500, a million files 800. Given room when it is made (and the first
// heap a pad at each growth), the heaps ask the system a few times a run. The room is address
// space only: no page of it is touched before it is used. (glibc then keeps its threshold for
// mapping a block of its own at 128 KiB; the walk asks for none so large as it goes.) Not under
// a limit of what the process maps, whose every byte the walk counts (ThreadsThatFit).
//
// The kernel grows a process's table of descriptors by doubling it, and once threads share the
// table every growth waits until each core has passed a quiescent point: an open that takes
// milliseconds, and every worker opening meanwhile waits with it. A walk holds a descriptor per
// level, so a deep tree would grow the table mid-walk, a few times; grown now, before the
// workers start, it costs nothing: a copy of a standard descriptor at the top of the table,
// closed at once.
void PrepareForWorkers() {
#ifdef __GLIBC__
    rlim_t room = 0;
    const bool addressLimited = Limit(kAddressSpace, room);
    mallopt(M_ARENA_MAX, addressLimited ? 1 : 2);
    if (!addressLimited && !Limit(kData, room)) mallopt(M_TOP_PAD, kHeapPad);
#endif
    constexpr rlim_t kTable = 1024;
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) return;
    const int last = static_cast<int>((limit.rlim_cur < kTable ? limit.rlim_cur : kTable) - 1);
    for (const int standard : {STDERR_FILENO, STDOUT_FILENO, STDIN_FILENO}) {
        const int high = fcntl(standard, F_DUPFD_CLOEXEC, last);
        if (high >= 0) close(high);
        if (high >= 0 || errno != EBADF) return;
    }
}

int StopStatus() {
    const int signal = stopSignal.load(std::memory_order_relaxed);
    return signal == 0 ? 0 : 128 + signal;
}

}  // namespace extsweep
