// The walk on several threads: every worker takes a folder from the scheduler, lists it and
// hands its matches to its own handler, while the scheduler and the ordered writer put the
// lines in the order of the one-thread walk.
#include <system_error>
#include <thread>
#include <vector>

#include "OrderedWriter.h"
#include "RecordLines.h"
#include "RunRecord.h"
#include "StretchList.h"
#include "finder/ExtensionFinder.h"
#include "finder/FolderScheduler.h"
#include "finder/PathFunctions.h"
#include "platform/Platform.h"

namespace extsweep {

// The thread that calls this is the one that writes the record: the workers hand their lines
// to the scheduler and never write nor wait on the output, so a slow terminal or pipe holds
// back no worker beyond the caps on what may be held.
void ExtensionFinder::SearchInParallel(int workers, RunRecord& record,
                                       const HandlerMaker& makeHandler) {
    // A worker holds up to two folders open at once, and while one waits for a handle another
    // must have one to give up: with few handles left, fewer workers walk.
    const long handles = HandlesLeft();
    if (handles / 3 < workers) workers = handles / 3 > 1 ? static_cast<int>(handles / 3) : 1;
    PrepareForWorkers();
    FolderScheduler scheduler;
    scheduler.AddRoot(root_);
    const auto work = [&] {
        HeldLines lines;
        const std::unique_ptr<FoundHandler> handler = makeHandler(lines);
        Work(scheduler, *handler, lines);
    };
    // A thread the system will not start (a limit of processes or of address space) costs
    // speed, never the record: the walk goes on with the workers that started, or, with none,
    // as the one-thread walk.
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (threads.empty()) {
        const std::unique_ptr<FoundHandler> handler = makeHandler(record);
        handler_ = handler.get();
        Search();
        return;
    }
    // The record writes a block at a time; until its first line is out, and on a terminal,
    // every line at once.
    StretchList ready;
    while (scheduler.AwaitLines(ready, record.WantsEveryLine() ? 0 : RunRecord::kBlock)) {
        record.Append(ready);
        scheduler.Wrote(record.Failed(), record.WroteLine());
    }
    for (std::thread& thread : threads) thread.join();
}

void ExtensionFinder::Work(FolderScheduler& scheduler, FoundHandler& handler, HeldLines& lines) {
    FolderTask task;
    std::string path;
    while (scheduler.Take(task)) {
        switch (WorkOn(task, scheduler, handler, lines, path)) {
            case Outcome::kDone:
                scheduler.Done(task, lines);
                break;
            case Outcome::kPutAside:
                scheduler.PutAside(task, lines);
                break;
            case Outcome::kStopped:
                scheduler.Abandon(task, lines);
                return;
        }
    }
}

// Lists the task's folder as far as it may go. The folder is put aside (the rest of it a task
// of its own, in its place in walk order) when so many folders are pending that the worker
// must take them on first, when it runs too far ahead of the writer, or when a match must wait
// for the record's first line; so a worker never waits in the middle of a folder. `path`
// holds the folder's path, then a separator, then the entry's name.
ExtensionFinder::Outcome ExtensionFinder::WorkOn(FolderTask& task, FolderScheduler& scheduler,
                                                 FoundHandler& handler, HeldLines& lines,
                                                 std::string& path) const {
    if (task.listing == nullptr) {
        auto listing = std::make_shared<FolderListing>();
        const bool opened =
            OpenFolder(*listing, task.parent.get(), task.name.c_str(), task.path, task.depth);
        // The parent's listing stays open only until its sub-folders are opened.
        task.parent.reset();
        if (!opened)
            return handler.OnNotListed(task.path.c_str()) ? Outcome::kDone : Outcome::kStopped;
        task.listing = std::move(listing);
    }
    path = task.path;
    const std::string::size_type base = EndWithSeparator(path);
    // A match in hand first: it was met before the folder was put aside.
    if (!task.match.empty()) {
        PutName(path, base, task.match.c_str());
        const Outcome handled = Handle(task, scheduler, handler, lines, path, task.match.c_str());
        if (handled != Outcome::kDone) return handled;
    }
    FolderEntry entry;
    for (;;) {
        if (scheduler.Stopping()) return Outcome::kStopped;
        if (!task.listing->Next(entry)) break;
        switch (StepFor(entry)) {
            case Step::kPass:
                break;
            case Step::kEnter:
                PutName(path, base, entry.name);
                if (!scheduler.AddFolder(task, lines, path, entry.name, task.listing)) {
                    return Outcome::kPutAside;
                }
                break;
            case Step::kUnexamined:
                task.incomplete = true;
                break;
            case Step::kHandle: {
                PutName(path, base, entry.name);
                const Outcome handled = Handle(task, scheduler, handler, lines, path, entry.name);
                if (handled != Outcome::kDone) return handled;
                break;
            }
        }
    }
    if ((task.listing->Failed() || task.incomplete) && !handler.OnNotListed(task.path.c_str())) {
        return Outcome::kStopped;
    }
    task.listing.reset();
    return Outcome::kDone;
}

// Handles the matching file `name`, whose path `path` holds: met in the listing, or the match
// in hand of a folder put aside (the platform tells the file fastest by the listing's own
// name). Kept as the match in hand, and the folder put aside, when it must wait for the
// record's first line; a match is handled exactly once, however often its folder is put aside.
// Lines go to the writer a stretch at a time, so the scheduler's lock is taken rarely.
ExtensionFinder::Outcome ExtensionFinder::Handle(FolderTask& task, FolderScheduler& scheduler,
                                                 FoundHandler& handler, HeldLines& lines,
                                                 const std::string& path, const char* name) const {
    const bool first = scheduler.FirstLineOut();
    if (!first && !scheduler.MayHandleFirst(task, lines)) {
        if (name != task.match.c_str()) task.match = name;
        return Outcome::kPutAside;
    }
    const bool goOn = handler.OnFound({*task.listing, name, path.c_str()});
    task.match.clear();
    if (!goOn) return Outcome::kStopped;
    if (!first || lines.Text().size() >= OrderedWriter::kStretch) {
        if (!scheduler.Publish(task, lines)) return Outcome::kPutAside;
    }
    return Outcome::kDone;
}

}  // namespace extsweep
