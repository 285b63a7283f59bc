// The walk on several threads: every worker takes a folder from the scheduler, lists it and
// hands its matches to its own handler, while the scheduler and the ordered writer put the
// lines in the order of the one-thread walk.
#include <system_error>
#include <thread>
#include <vector>

#include "OrderedWriter.h"
#include "RecordLines.h"
#include "RunRecord.h"
#include "finder/ExtensionFinder.h"
#include "finder/FolderScheduler.h"
#include "finder/PathFunctions.h"
#include "platform/Platform.h"

namespace extsweep {

void ExtensionFinder::SearchInParallel(int workers, RunRecord& record,
                                       const HandlerMaker& makeHandler) {
    // A worker holds up to two folders open at once, and while one waits for a handle another
    // must have one to give up: with few handles left, fewer workers walk.
    const long handles = HandlesLeft();
    if (handles / 3 < workers) workers = handles / 3 > 1 ? static_cast<int>(handles / 3) : 1;
    PrepareForWorkers();
    record.QueueBlocks();
    OrderedWriter writer(record);
    FolderScheduler scheduler(record, writer);
    scheduler.AddRoot(root_);
    const auto work = [&] {
        HeldLines lines;
        const std::unique_ptr<FoundHandler> handler = makeHandler(lines);
        Work(scheduler, *handler, lines);
    };
    // A thread the system will not start (a limit of processes or of address space) costs
    // speed, never the record: the walk goes on with the workers that started, this one at
    // least.
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();
    writer.WriteAll();
}

// `path` holds the folder's path, then a separator, then the entry's name; like the one-thread
// walk, a file costs no allocation.
void ExtensionFinder::Work(FolderScheduler& scheduler, FoundHandler& handler, HeldLines& lines) {
    FolderTask task;
    std::string path;
    FolderEntry entry;
    while (scheduler.Take(task)) {
        if (task.listing == nullptr) {
            auto listing = std::make_shared<FolderListing>();
            const bool opened =
                OpenFolder(*listing, task.parent.get(), task.name.c_str(), task.path, task.depth);
            // The parent's listing stays open only until its sub-folders are opened.
            task.parent.reset();
            if (!opened) {
                handler.OnNotListed(task.path.c_str());
                scheduler.Done(task, lines);
                continue;
            }
            task.listing = std::move(listing);
        }
        path = task.path;
        if (!HasTrailingSlash(path)) path += kPathSeparator;
        const std::string::size_type base = path.size();
        bool stopped = false;
        bool putAside = false;
        // Handles the matching file `name`; false when the folder must be put aside first.
        const auto handle = [&](const char* name) {
            path.resize(base);
            path += name;
            const bool first = scheduler.FirstLineOut();
            if (!first && !scheduler.MayHandleFirst(task, lines)) return false;
            const FoundFile file{*task.listing, name, path.c_str()};
            handler.OnFound(file);
            // Lines go to the writer a stretch at a time, so the lock is taken rarely.
            if (!first || lines.Text().size() >= OrderedWriter::kStretch)
                putAside = !scheduler.Publish(task, lines);
            return true;
        };
        if (!task.match.empty()) {
            if (handle(task.match.c_str())) {
                task.match.clear();
            } else {
                putAside = true;
            }
        }
        while (!putAside) {
            if (scheduler.Stopping()) {
                stopped = true;
                break;
            }
            if (!task.listing->Next(entry)) break;
            switch (entry.kind) {
                case EntryKind::kFolder:
                    path.resize(base);
                    path += entry.name;
                    putAside = !scheduler.AddFolder(task, lines, path, entry.name, task.listing);
                    break;
                case EntryKind::kFolderLink:
                    break;
                case EntryKind::kUnknown:
                    task.incomplete = true;
                    break;
                case EntryKind::kFile:
                    if (!extensions_.Matches(entry.name)) break;
                    if (!handle(entry.name)) {
                        task.match = entry.name;
                        putAside = true;
                    }
                    break;
            }
        }
        if (stopped) {
            scheduler.Abandon(task, lines);
            return;
        }
        if (putAside) {
            scheduler.PutAside(task, lines);
            continue;
        }
        if (task.listing->Failed() || task.incomplete) handler.OnNotListed(task.path.c_str());
        task.listing.reset();
        scheduler.Done(task, lines);
    }
}

}  // namespace extsweep
