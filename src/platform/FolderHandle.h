// The open folder behind a POSIX listing. A process may hold only so many descriptors, and a
// walk holds one for every folder it has open (each level of a deep tree, each folder put aside
// or waiting for its sub-folders to be opened). When the system has none left, the walk lets go
// of the descriptor of the folder that has waited longest: what that folder's listing had left
// to read is read into memory first, and the folder's device and inode are noted. The folder is
// taken back when it is next needed, by the way it was reached (its name in its parent, or the
// root's path), and only if it is the very same folder, so no swap in between leads the walk
// out of the tree. So the walk never reports a folder for want of descriptors its own folders
// hold.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ThreadSafety.h"

namespace extsweep {

class FolderHandle {
  public:
    // The root by its path as typed (following a link, as open() does), or the current folder
    // itself; null when it cannot be opened.
    static std::shared_ptr<FolderHandle> OpenRoot(const std::string& path, bool current);
    // The folder `name` inside `parent`, never through a link; null when it cannot be opened.
    static std::shared_ptr<FolderHandle> OpenIn(const std::shared_ptr<FolderHandle>& parent,
                                                const char* name);

    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // The folder's descriptor, held for as long as a Held lives (defined below).
    class Held;

    // The next entries of the listing, as getdents64 gives them: read into `buffer` (of
    // `size` bytes), or, when the descriptor was let go in the middle of the listing, what
    // was left, moved into `memory`. Points `data` at them; returns their size, 0 at the end,
    // -1 when the listing broke off.
    long NextEntries(char* buffer, std::size_t size, std::vector<char>& memory, const char*& data)
        EXCLUDES(mutex_);

    // The listing is done with the folder: its descriptor closes, and when its parent's was
    // let go and is still wanted, it is first used to take the parent back (as ".."), which
    // costs no walk from the root.
    void Close() EXCLUDES(mutex_);

    // Lets go of one descriptor that no thread holds, the one open longest; false when there
    // is none. Called with no handle's lock held but that of a folder whose descriptor is gone.
    static bool LetGoOfOne() EXCLUDES(poolMutex_);

    // How many more descriptors the process may open, the limit raised to the hard one first;
    // where that is `enough` or more, maybe any number from `enough` up.
    static long DescriptorsLeft(long enough);

    // Whether the folder's descriptor is open at this moment (not let go, nor lost), as a hint
    // read without the lock: a use must still take the descriptor through Held.
    bool IsOpen() const { return open_.load(std::memory_order_relaxed); }

    // The folder this one was opened in; null for the root. OnParentsMount: the folder was
    // opened in a way that made sure it lies on the same mount as its parent, so on the same
    // file system; false where that is not known.
    const FolderHandle* Parent() const { return parent_.get(); }
    bool OnParentsMount() const { return onParentsMount_; }
    // What was learnt once of the file system the folder lies on (a set of flags the platform
    // defines) and of the device that holds for, so that the folders opened below it need not
    // ask again; Noted is false until it was learnt. Safe from any thread.
    void NoteFileSystem(dev_t device, int facts);
    bool NotedFileSystem(dev_t& device, int& facts) const;

  private:
    // A use of the descriptor begins and ends (see users_).
    void Use();
    void Unuse();
    bool TakeBack() REQUIRES(mutex_);
    bool Adopt(int fd) REQUIRES(mutex_);
    // Adopt's counterpart: the descriptor is closed, and the handle no longer open.
    void CloseDescriptor() REQUIRES(mutex_);
    void LetGo() REQUIRES(mutex_);
    void Enlist() REQUIRES(mutex_) EXCLUDES(poolMutex_);
    void Delist() REQUIRES(mutex_) EXCLUDES(poolMutex_);

    // The descriptors of every folder that is open, oldest first: the pool a descriptor is
    // taken from when the system has none left.
    static Mutex poolMutex_;
    static FolderHandle* oldest_ GUARDED_BY(poolMutex_);
    static FolderHandle* newest_ GUARDED_BY(poolMutex_);

    Mutex mutex_;
    int fd_ GUARDED_BY(mutex_) = -1;
    // Held and the reads of the listing in progress; a descriptor in use is not let go.
    std::atomic<int> users_{0};
    // The way back, fixed when the handle is made: the name in the parent, or the root's path
    // (or "." for the current folder). Read without the lock.
    std::shared_ptr<FolderHandle> parent_;
    std::string name_;
    bool onParentsMount_ = false;
    bool live_ GUARDED_BY(mutex_) = true;    // its listing still wants it
    bool known_ GUARDED_BY(mutex_) = false;  // its device and inode were noted
    dev_t device_ GUARDED_BY(mutex_) = 0;
    ino_t inode_ GUARDED_BY(mutex_) = 0;
    bool lost_ GUARDED_BY(mutex_) = false;        // it could not be taken back
    bool readToEnd_ GUARDED_BY(mutex_) = false;   // its listing was read to the end into rest_
    bool restFailed_ GUARDED_BY(mutex_) = false;  // and broke off there
    std::vector<char> rest_ GUARDED_BY(mutex_);   // what the listing had left when it went
    FolderHandle* older_ GUARDED_BY(poolMutex_) = nullptr;  // its place in the pool
    FolderHandle* newer_ GUARDED_BY(poolMutex_) = nullptr;
    bool enlisted_ GUARDED_BY(poolMutex_) = false;
    std::atomic<bool> open_{false};  // fd_ >= 0, for IsOpen
    // Written once, the device before the facts; -1: nothing noted.
    dev_t fileSystemDevice_ = 0;
    std::atomic<int> fileSystemFacts_{-1};
};

// The folder's descriptor, held for as long as this lives, so that no other thread lets go of
// it meanwhile; Fd() is -1 when the folder could not be taken back.
class FolderHandle::Held {
  public:
    explicit Held(FolderHandle& handle);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    int Fd() const { return fd_; }

  private:
    FolderHandle& handle_;
    int fd_;
};

}  // namespace extsweep
