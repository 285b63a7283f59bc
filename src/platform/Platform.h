// The thin layer between extsweep and the system it runs on. Every call into the system (the
// listings, the removals, the output, the stop requests) lives behind these declarations; each
// platform has one source file that implements them, and the build picks the file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace extsweep {

// The separator between a folder and a name: '\' on Windows, '/' on POSIX.
extern const char kPathSeparator;

enum class EntryKind {
    kFile,        // anything that is not a folder: files, links to files, dangling links
    kFolder,      // a real folder, to be descended into
    kFolderLink,  // a link (junction, symbolic link) to a folder, or one whose target
                  // cannot be examined: never followed, never removed
    kUnknown,     // the system could not tell what the entry is, or (Windows) its name has no
                  // UTF-8 spelling that leads back to it or holds a separator: never acted on
};

struct FolderEntry {
    const char* name = nullptr;  // valid until the next call of Next on the same listing
    EntryKind kind = EntryKind::kFile;
};

// One open folder. A sub-folder is opened relative to its parent's listing, never through a
// link swapped in for it since it was listed, so a walk never resolves a full path again below
// the root, cannot be led out of its tree and is not bound by PATH_MAX.
class FolderListing {
  public:
    FolderListing();
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Opens the folder `name` inside `parent`, or the folder at `path` when parent is null.
    // `path` is the folder's full path as the walk formed it. False when it cannot be listed.
    bool Open(const FolderListing* parent, const char* name, const std::string& path);

    // Opens the current folder itself, not whatever its path names by now: a mount or a
    // rename above it must not turn the sweep to another tree.
    bool OpenCurrent();

    // Delivers the next entry; "." and ".." are never delivered. False at the end of the listing or
    // when the listing broke off; Failed() tells the two apart.
    bool Next(FolderEntry& entry);
    bool Failed() const;

    // Removes the file `name` of this folder, whose full path is `path`. True when it is gone;
    // false, and the file is kept, when it is one the run writes its output to (see
    // ProtectOutputFiles).
    bool RemoveFile(const char* name, const char* path) const;

    // Whether the file `name` of this folder is one the run writes its output to (see
    // ProtectOutputFiles): RemoveFile keeps such a file, and a report names it as kept.
    bool IsOutputFile(const char* name) const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// Equality of two texts without regard to letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Position of the last path separator in `path`, or npos. Windows takes '/' for one as well.
std::string_view::size_type FindLastSeparator(std::string_view path);

// The current folder's full path; false when the system cannot supply it.
bool GetCurrentFolder(std::string& folder);

// Catches the requests to stop (SIGINT, SIGTERM, SIGHUP and SIGQUIT; Ctrl+C, Ctrl+Break and
// console close on Windows) so that the walk can end after the file in hand and still write its
// record. The handler only sets a flag. A closed output, or one past the limit of file size,
// makes writes fail instead of ending the process.
void InstallStopHandlers();

// Writes all of `text` to standard output (WriteOutput) or standard error (WriteErrorOutput);
// false when the system took less. '\n' is the line end; Windows writes CR LF for it.
bool WriteOutput(std::string_view text);
// Writes the pieces one after another, as one text, in as few calls as the system allows.
bool WriteOutput(const std::vector<std::string_view>& pieces);
bool WriteErrorOutput(std::string_view text);

// Whether standard output is a terminal (a console on Windows), and whether it is open at all.
bool OutputIsTerminal();
bool OutputIsOpen();

// Remembers the files that standard output and standard error are written to, when they are
// files, so that RemoveFile never removes the run's own log. Must run before the walk starts.
void ProtectOutputFiles();

// The value of an environment variable; false when it is not set.
bool GetEnvironment(const char* name, std::string& value);

// How many threads the machine runs at once (at least 1).
int ProcessorCount();

// How many more folders the process may hold open at once (a large number where the system
// sets no small limit); where that is `enough` or more, maybe any number from `enough` up,
// which costs less to find. Opening a folder never fails for want of handles that the walk's
// own listings hold: the platform lets go of one and takes it back later, checked to be the
// same folder; but every worker needs a few to itself.
long HandlesLeft(long enough);

// How many more threads the process may start and still leave the walk 64 MiB of its own to
// map (a large number where the system sets no limit). Under a limit of address space or of
// data (POSIX) every thread maps a stack, 8 MiB by default: started while the system let them,
// the workers took all there was, and the first of them that needed memory for a line ended
// the run (std::bad_alloc) with its record unwritten.
long ThreadsThatFit();

// Readies the process for a walk on several threads; called before they start.
void PrepareForWorkers();

// 0 while no stop was requested; else the exit status the run ends with (128 + the signal's
// number on POSIX, 130 on Windows).
int StopStatus();

}  // namespace extsweep
