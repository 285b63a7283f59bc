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

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

    // The folder's descriptor, held for as long as this lives, so that no other thread lets
    // go of it meanwhile; Fd() is -1 when the folder could not be taken back.
    class Held {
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

    // The next entries of the listing, as getdents64 gives them: read into `buffer` (of
    // `size` bytes), or, when the descriptor was let go in the middle of the listing, what
    // was left, moved into `memory`. Points `data` at them; returns their size, 0 at the end,
    // -1 when the listing broke off.
    long NextEntries(char* buffer, std::size_t size, std::vector<char>& memory, const char*& data);

    // The listing is done with the folder: its descriptor closes, and when its parent's was
    // let go and is still wanted, it is first used to take the parent back (as ".."), which
    // costs no walk from the root.
    void Close();

    // Lets go of one descriptor that no thread holds, the one open longest; false when there
    // is none.
    static bool LetGoOfOne();

    // How many more descriptors the process may open, the limit raised to the hard one first.
    static long DescriptorsLeft();

  private:
    bool TakeBack();
    bool Adopt(int fd);
    void LetGo();
    void Enlist();
    void Delist();

    std::mutex mutex_;  // guards all below but the list links, which the pool's lock guards
    int fd_ = -1;
    std::shared_ptr<FolderHandle> parent_;  // the way back: the name in the parent, or the
    std::string name_;                      // root's path (or "." for the current folder)
    bool live_ = true;                      // its listing still wants it
    bool known_ = false;                    // its device and inode were noted
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool lost_ = false;              // it could not be taken back
    bool readToEnd_ = false;         // its listing was read to the end into rest_
    bool restFailed_ = false;        // and broke off there
    std::vector<char> rest_;         // what the listing had left when the descriptor went
    FolderHandle* older_ = nullptr;  // the pool's list of open descriptors, oldest first
    FolderHandle* newer_ = nullptr;
    bool enlisted_ = false;
};

}  // namespace extsweep
