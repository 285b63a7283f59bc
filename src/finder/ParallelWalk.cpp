// The walk on several threads: every worker takes a folder from the scheduler, lists it and
// hands its matches to its own handler, while the scheduler and the ordered writer put the
// lines in the order of the one-thread walk.
#include <algorithm>
#include <chrono>

#include "OrderedWriter.h"
#include "RecordLines.h"
#include "RunRecord.h"
#include "StretchList.h"
#include "finder/ExtensionFinder.h"
#include "finder/FolderScheduler.h"
#include "finder/ListFolder.h"
#include "finder/OneThreadWalk.h"
#include "finder/PathFunctions.h"
#include "finder/SlowListings.h"
#include "finder/StartedThreads.h"
#include "platform/Platform.h"

namespace extsweep {

// The thread that calls this is the one that writes the record: the workers hand their lines
// to the scheduler and never write nor wait on the output, so a slow terminal or pipe holds
// back no worker beyond the caps on what may be held.
void ExtensionFinder::SearchInParallel(int workers, RunRecord& record,
                                       const HandlerMaker& makeHandler) {
    // Each thread maps a stack: where that leaves the walk too little memory, fewer start (with
    // none, the walk is the one-thread walk), and as many join as still fit.
    const long fit = ThreadsThatFit();
    if (fit < workers) workers = static_cast<int>(fit);
    const auto walkAlone = [&] {
        const std::unique_ptr<FoundHandler> handler = makeHandler(record);
        WalkOnOneThread(*handler);
    };
    if (workers < 1) return walkAlone();
    FolderScheduler scheduler(ProcessorCount() > workers, workers,
                              maxHeld_ > 0 ? maxHeld_ : FolderScheduler::kMaxHeldBytes);
    // On a slow file system more may join, as many as the handles and the memory allow.
    SlowListings slow;
    const auto work = [&] {
        HeldLines lines;
        const std::unique_ptr<FoundHandler> handler = makeHandler(lines);
        Work(scheduler, *handler, lines, slow);
    };
    slow.WhenSlow([&] {
        scheduler.WorkerJoins();
        work();
    });
    // One worker starts first: with none, the walk is the one-thread walk.
    StartedThreads started;
    const auto startFirst = [&] {
        PrepareForWorkers();
        return started.Start(work);
    };
    if (alone_.count() == 0 && handOverAt_ == 0) {
        scheduler.AddRoot(root_);
        if (!startFirst()) return walkAlone();
    } else {
        const std::unique_ptr<FoundHandler> handler = makeHandler(record);
        Alone alone(alone_, handOverAt_);
        OneThreadWalk walk(*this, *handler, &alone);
        if (walk.Run()) return;
        // Until the walk hands over, the first worker waits for it.
        scheduler.BeginAlone();
        if (!startFirst()) {
            walk.AloneToTheEnd();
            walk.Run();
            return;
        }
        scheduler.HandOver(walk.Rest(), record.WroteLine());
    }
    // The others start as the walk finds work for them (StartWorkersAsNeeded; past `early_`,
    // only once the walk has gone on for `lateAfter_`), once the handles left are counted,
    // which may take a while (the system lists them): meanwhile the first one walks. Handles
    // for three a worker, of as many as may ever walk, change nothing more. A worker
    // holds up to two folders open at once, and while one waits for a handle another must have
    // one to give up: with few handles left, fewer workers walk. A thread the system will not
    // start (a limit of processes or of address space) costs speed, never the record: the walk
    // goes on with the workers that started.
    constexpr long kHandlesEach = 3;
    const long handles = HandlesLeft(kHandlesEach * std::max(workers, mostWorkers_));
    const long walking = std::max(1L, std::min<long>(workers, handles / kHandlesEach));
    slow.Allow(
        static_cast<int>(std::min<long>({mostWorkers_, handles / kHandlesEach, fit}) - walking));
    const long early = early_ > 0 ? std::min<long>(walking, early_) : walking;
    const FolderScheduler::Later later{static_cast<int>(walking - early), lateAfter_};
    scheduler.StartWorkersAsNeeded(
        static_cast<int>(early) - 1,
        [&] {
            return started.Start([&] {
                scheduler.WorkerStarted();
                work();
            });
        },
        later);
    // The record writes a block at a time; until its first line is out, and on a terminal,
    // every line at once.
    StretchList ready;
    while (scheduler.AwaitLines(ready, record.WantsEveryLine() ? 0 : RunRecord::kBlock)) {
        record.Append(ready);
        scheduler.Wrote(record.Failed(), record.WroteLine());
    }
    started.Join();
    slow.Join();
}

// A worker's walk: a sub-folder it meets goes to the scheduler, and the worker goes on with the
// rest of its folder. The folder is put aside (the rest of it a task of its own, in its place in
// walk order) when so many folders are pending that the worker must take them on first, when it
// runs too far ahead of the writer, or when a match must wait for the record's first line; so a
// worker never waits in the middle of a folder. Lines go to the writer a stretch at a time, so
// the scheduler's lock is taken rarely.
class ExtensionFinder::WorkerWalk {
  public:
    using Task = FolderTask;

    WorkerWalk(const ExtensionFinder& finder, FolderScheduler& scheduler, FoundHandler& handler,
               HeldLines& lines, SlowListings& slow)
        : finder_(finder), scheduler_(scheduler), handler_(handler), lines_(lines), slow_(slow) {}

    std::string path;

    // The parent's listing stays open only until its sub-folders are opened.
    bool Open(Task& task) {
        if (task.listing != nullptr) return true;
        auto listing = std::make_shared<FolderListing>();
        const auto start = std::chrono::steady_clock::now();
        const bool opened = finder_.OpenFolder(*listing, task.parent.get(), task.name.c_str(),
                                               task.path, task.depth);
        slow_.Opened(std::chrono::steady_clock::now() - start);
        task.parent.reset();
        if (opened) task.listing = std::move(listing);
        return opened;
    }
    std::string::size_type Resume(const Task& task) {
        path = task.path;
        return EndWithSeparator(path);
    }
    FolderListing& Listing(Task& task) { return *task.listing; }
    // False when the worker leaves the folder: put aside, or left for the sub-folder, which
    // `task` then is (Entered tells).
    bool Enter(Task& task, const char* name) {
        switch (scheduler_.MeetFolder(task, lines_, path, name, task.listing)) {
            case FolderScheduler::Met::kGoOn:
                return true;
            case FolderScheduler::Met::kPutAside:
                return false;
            case FolderScheduler::Met::kEntered:
                entered_ = true;
                return false;
        }
        return true;
    }
    bool Entered() {
        const bool entered = entered_;
        entered_ = false;
        return entered;
    }
    bool Stopping() const { return scheduler_.Stopping(); }
    // A match in hand was met before the folder was put aside: it goes first.
    Outcome HandleMatchInHand(Task& task, std::string::size_type base) {
        if (task.match.empty()) return Outcome::kDone;
        PutName(path, base, task.match.c_str());
        return Found(task, task.match.c_str());
    }
    // The match `name`, whose path `path` holds, is met in the listing or is the match in hand
    // (the platform tells the file fastest by the listing's own name). It is kept in hand, and
    // the folder put aside, when it must wait for the record's first line; it is handled
    // exactly once, however often its folder is put aside.
    Outcome Found(Task& task, const char* name) {
        const bool first = scheduler_.FirstLineOut();
        if (!first && !scheduler_.MayHandleFirst(task, lines_)) {
            if (name != task.match.c_str()) task.match = name;
            return Outcome::kPutAside;
        }
        const bool goOn = handler_.OnFound({*task.listing, name, path.c_str()});
        task.match.clear();
        if (!goOn) return Outcome::kStopped;
        if (!first || lines_.Text().size() + task.keptBytes >= scheduler_.Stretch()) {
            if (!scheduler_.Publish(task, lines_)) return Outcome::kPutAside;
        }
        return Outcome::kDone;
    }
    bool NotListed(const Task& task) { return handler_.OnNotListed(task.path.c_str()); }

  private:
    const ExtensionFinder& finder_;
    FolderScheduler& scheduler_;
    FoundHandler& handler_;
    HeldLines& lines_;
    SlowListings& slow_;
    bool entered_ = false;
};

// Workers wait only in Take, between folders; a worker that entered a sub-folder lists it next.
void ExtensionFinder::Work(FolderScheduler& scheduler, FoundHandler& handler, HeldLines& lines,
                           SlowListings& slow) const {
    WorkerWalk walk(*this, scheduler, handler, lines, slow);
    FolderTask task;
    bool taken = scheduler.Take(task);
    while (taken) {
        switch (ListFolder(walk, task)) {
            case Outcome::kDone:
                task.listing.reset();
                taken = scheduler.DoneThenTake(task, lines);
                break;
            case Outcome::kPutAside:
                if (walk.Entered()) break;
                taken = scheduler.PutAsideThenTake(task, lines);
                break;
            case Outcome::kStopped:
                scheduler.Abandon(task, lines);
                return;
        }
    }
}

}  // namespace extsweep
