// Walks a folder tree and hands every file whose extension is in its list to a handler.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "finder/ExtensionList.h"
#include "finder/FolderNameList.h"
#include "finder/FoundHandler.h"

namespace extsweep {

class FolderScheduler;
struct FolderEntry;
class HeldLines;
class RecordLines;
class RunRecord;
class SlowListings;

class ExtensionFinder {
  public:
    // The folder to start in, as it is shown in every path. With `current` set, the walk opens
    // the current folder itself and `path` only names it.
    void SetRootPath(std::string path, bool current = false) {
        root_ = std::move(path);
        rootIsCurrent_ = current;
    }
    void SetHandler(FoundHandler* handler) { handler_ = handler; }
    void AddExtensions(std::string_view list) { extensions_.AddItems(list); }
    // Folders of these names are not entered, at any depth; the root is always walked.
    void ExcludeFolders(std::string_view list) { excludedFolders_.AddItems(list); }

    // Walks the tree below the root depth-first, in listing order, reporting each match the
    // moment it is met. A folder that cannot be listed
    // (or holds an entry that cannot be examined) is reported to the handler and the walk goes
    // on. Links to folders are never followed. A stop request, or a handler that asks to stop,
    // ends the walk after the file in hand.
    void Search();

    // The same walk on `workers` threads at once, each with a handler of its own made by
    // `makeHandler` for the lines it gathers. The record comes out exactly as Search writes it:
    // the lines of each folder wait until every line before them in walk order is written. A
    // stopped walk writes every line it earned, leaving out the folders it did not finish. The
    // calling thread is the one that writes the record; the workers never touch the output.
    // When no worker thread can be started, this is Search.
    using HandlerMaker = std::function<std::unique_ptr<FoundHandler>(RecordLines&)>;
    void SearchInParallel(int workers, RunRecord& record, const HandlerMaker& makeHandler);
    // By default SearchInParallel starts with no worker: the calling thread walks the tree as
    // Search does, writing the record itself, and only once it has met kAloneEntries entries,
    // entered kAloneFolders folders or spent `alone` opening folders does it start a worker
    // and hand it the folders it has open, each with the rest of its listing; then it goes on
    // as the writer. A small tree is swept before any thread would have started, and read
    // once. With `handOverAt`, the walk hands over at that entry (counted from 1) instead,
    // whatever the bounds: tests look at each place so. Zero for both (the default): workers
    // from the start.
    void WalkAloneFirst(std::chrono::microseconds alone, int handOverAt = 0) {
        alone_ = alone;
        handOverAt_ = handOverAt;
    }
    static constexpr int kAloneEntries = 128;
    static constexpr int kAloneFolders = 16;
    static constexpr std::chrono::microseconds kAloneOpening{200};

    // How many workers that walk may grow to when its listings wait on the system (see
    // SlowListings); without this, it keeps the number it starts with.
    void AllowWorkersWhenSlow(int most) { mostWorkers_ = most; }

    // Of the workers SearchInParallel is given, only the first `early` start as the walk finds
    // folders for them; the others may join once the workers have walked for `after`. Where
    // each entry costs little, a thread's start pays only on a big tree. Without this, all
    // start as needed.
    void StartLate(int early, std::chrono::milliseconds after) {
        early_ = early;
        lateAfter_ = after;
    }

    // How many bytes of lines the workers may hold ahead of the writer, beside what each
    // gathers (FolderScheduler::kMaxHeldBytes unless set): what a failed output can lose.
    void CapHeldLines(std::size_t bytes) { maxHeld_ = bytes; }

    // How far below the root the walk goes: folders deeper down are reported as not listable.
    static constexpr int kMaxDepth = 10000;

  private:
    // What the walk does with one listed entry: the one place that decides it, for one worker
    // and for many.
    enum class Step {
        kPass,        // a file that does not match, or a link to a folder: never followed
        kEnter,       // a folder, to be walked
        kHandle,      // a matching file, for the handler
        kUnexamined,  // an entry whose kind the system cannot tell: its folder is reported
    };
    Step StepFor(const FolderEntry& entry) const;

    // What became of a folder the walk took up: listed to its end, put aside with the rest of
    // its listing still to go (a sub-folder, or a folder that comes first, goes before it), or
    // the walk stops.
    enum class Outcome { kDone, kPutAside, kStopped };
    // The one loop over a folder's listing (ListFolder.h), and the two walks that run it: on
    // the calling thread alone (ExtensionFinder.cpp), and on each worker (ParallelWalk.cpp).
    template <class Walk>
    Outcome ListFolder(Walk& walk, typename Walk::Task& task) const;
    class OneThreadWalk;
    class WorkerWalk;
    class Alone;

    void WalkOnOneThread(FoundHandler& handler) const;
    void Work(FolderScheduler& scheduler, FoundHandler& handler, HeldLines& lines,
              SlowListings& slow) const;
    bool OpenFolder(FolderListing& listing, const FolderListing* parent, const char* name,
                    const std::string& path, int depth) const;

    ExtensionList extensions_;
    FolderNameList excludedFolders_;
    std::string root_;
    bool rootIsCurrent_ = false;
    FoundHandler* handler_ = nullptr;
    int mostWorkers_ = 0;
    std::chrono::microseconds alone_{0};
    int handOverAt_ = 0;
    int early_ = 0;
    std::size_t maxHeld_ = 0;
    std::chrono::milliseconds lateAfter_{0};
};

}  // namespace extsweep
