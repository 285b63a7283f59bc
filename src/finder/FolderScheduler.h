// Hands the folders of a walk to its workers: always the pending folder that comes first in
// walk order, so that the writer of the record rarely waits and few lines are held back. It
// also holds back a worker that runs too far ahead of the writer, and stops them all when the
// walk must end early; and it hands the lines, in walk order, to the one thread that writes
// them (AwaitLines), which writes them without its lock. Every call is safe from any thread;
// all of them wait in one place and wake each other in one place.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OrderedWriter.h"
#include "ShortBuffers.h"
#include "ThreadSafety.h"

namespace extsweep {

class FolderListing;
class HeldLines;
class StretchList;

// One folder to list: its place in the record, its path, and the listing of its parent (held
// open until the folder is opened relative to it). A folder whose worker had to put it aside
// comes back as a task that goes on with its open listing, and maybe with the match in hand.
struct FolderTask {
    OrderedWriter::Part* record = nullptr;
    std::string path;
    std::string name;
    int depth = 0;
    std::shared_ptr<const FolderListing> parent;
    std::shared_ptr<FolderListing> listing;  // set when the folder is open already
    bool incomplete = false;                 // an entry of it could not be examined
    std::string match;                       // a matching file met but not yet handled
    // Its lines were ready at once when the scheduler last looked, and nothing has come after
    // them since: only its own worker adds to its part, so it is the head still.
    bool head = false;
    // Sub-folders met in the listing and not yet handed out; their parts come before any line
    // still in the worker's hands. Only the worker of the task touches it.
    mutable std::vector<FolderTask> found;
    // For a sub-folder kept back in its parent's `found`: the lines the parent's worker met
    // before it, which come before its part; and in the parent, the bytes of all such lines.
    std::unique_ptr<HeldLines> before;
    mutable std::size_t keptBytes = 0;
};

class FolderScheduler {
  public:
    // `spareCores`: every worker and the writing thread have a core of their own, so a thread
    // that waits for the lock may spin on it ten times as long before it sleeps: a sleep and a
    // wake cost more than that, and the core it spins on is nobody else's. Where the threads
    // share cores, spinning would take the core the holder needs to let go.
    // `workers`: how many walk (0: not known), for the room the cap leaves the head
    // (HeadReserve). `maxHeld`: the cap on the lines held ahead of the writer (kMaxHeldBytes).
    explicit FolderScheduler(bool spareCores = false, int workers = 0,
                             std::size_t maxHeld = kMaxHeldBytes);

    // The root folder, the one task to begin with.
    void AddRoot(std::string path);

    // The walk may begin on the thread that writes the record, before any worker walks (see
    // ExtensionFinder::WalkAloneFirst): from BeginAlone until it hands over the folders it has
    // open (HandOver) it counts as a worker at work, so the workers that start wait for it.
    // The folders come in walk order, each put aside with the rest of its listing; `lineOut`:
    // whether the record's first line is out by then.
    void BeginAlone();
    void HandOver(std::vector<FolderTask> open, bool lineOut);

    // Waits for a folder to list and takes it; false when the walk is over or stopped.
    bool Take(FolderTask& task);
    // Takes a folder if one may be taken now, without waiting: what Take waits for.
    bool TryTake(FolderTask& task);

    // A sub-folder met in the listing of `task`'s folder: its part of the record comes after
    // the lines gathered so far, which are handed over first. False when so many folders are
    // pending that the worker must put its folder aside and take them on first. While every
    // other worker is busy, or waits only at the caps, and plenty of folders are pending,
    // sub-folders met one after another are handed out a batch at a time, at the latest with
    // the task's next call.
    bool AddFolder(const FolderTask& task, HeldLines& lines, std::string path, std::string name,
                   std::shared_ptr<const FolderListing> listing);

    // A sub-folder met as AddFolder's, but when `task`'s folder is the one being written the
    // worker enters the sub-folder itself, as the one-thread walk does: the rest of the folder
    // is put aside, free for any worker to take, and `task` becomes the sub-folder. So the
    // folder the writer waits for is never handed from one thread to another, and no worker is
    // woken on its way.
    enum class Met { kGoOn, kPutAside, kEntered };
    Met MeetFolder(FolderTask& task, HeldLines& lines, std::string path, std::string name,
                   std::shared_ptr<const FolderListing> listing);

    // Hands over the lines gathered so far. False when the worker is too far ahead of the
    // writer and its folder is not the one being written: it must put the folder aside.
    bool Publish(const FolderTask& task, HeldLines& lines);

    // Until the first line of the record is out, a match may only be handled in the folder
    // being written, with none of its lines held (so its line is the record's first): an output
    // that cannot be written costs one file at most. Hands over the lines; false when the match
    // must wait, and the folder be put aside.
    bool MayHandleFirst(const FolderTask& task, HeldLines& lines);
    bool FirstLineOut() const;

    // Puts the rest of the folder aside as a task of its own, which takes its place in the
    // record and in walk order, so a worker never waits in the middle of a folder: it takes
    // the next one instead.
    void PutAside(FolderTask& task, HeldLines& lines);

    // The folder's listing is over: hands over its last lines and completes its part.
    void Done(const FolderTask& task, HeldLines& lines);
    // Done, or PutAside, and then Take, with one hold of the lock for the two where a folder
    // may be taken at once: the lock's trips, not the work done under it, were what the
    // workers of a tree of small folders waited for.
    bool DoneThenTake(FolderTask& task, HeldLines& lines);
    bool PutAsideThenTake(FolderTask& task, HeldLines& lines);
    // The walk stops in the middle of the folder (a stop request, a failed output, a handler
    // that asks to stop): hands over the lines it has, and every worker stops.
    void Abandon(const FolderTask& task, HeldLines& lines);

    // True once a stop was requested or the record can no longer be written.
    bool Stopping() const;

    // For the thread that writes the record: waits until at least `bytes` of lines are ready
    // (any, when 0), or the walk is over, and moves the ready lines to `out`; false once the
    // walk is over and every worker has handed in its lines.
    bool AwaitLines(StretchList& out, std::size_t bytes);
    // The lines it took are written, and what that did: whether the output failed, and whether
    // a line is out by now. Until then they count against the cap on bytes held.
    void Wrote(bool failed, bool lineOut);

    // The walk starts with one worker, and up to `more` more start as folders wait that no
    // worker is free to take, so a small tree is swept before the others would have started:
    // their threads cost more than its walk. `start` starts one (false when the system will
    // not, and none other is tried); it runs on the thread that found the work, never with the
    // lock held. A worker so started calls WorkerStarted before its first Take; the walk is
    // not over before it has. `later` more may start so too, once `after` has gone by.
    struct Later {
        int workers = 0;
        std::chrono::steady_clock::duration after{};
    };
    void StartWorkersAsNeeded(int more, std::function<bool()> start, Later later);
    void WorkerStarted();

    // A worker joins a walk already under way (see SlowListings), before it takes a folder.
    // From then on every worker hands its lines over at kJoinedStretch, so what one holds
    // beside the cap (the stretch it gathers and the one it handed over last) is that much
    // twice, and the cap grows by the rest of what each worker may hold for each one that
    // joined: the lines held stay within 256 KiB plus 32 KiB per worker, for as many workers as
    // walk, while the many listings in flight that a slow file system needs do not all wait
    // for the one the writer is at. Workers allowed later (StartWorkersAsNeeded) may start from
    // then on.
    void WorkerJoins();
    static constexpr std::size_t kJoinedStretch = 2u << 10;
    // Workers hand their lines over once they hold this many bytes.
    std::size_t Stretch() const { return stretch_.load(std::memory_order_relaxed); }

    // How much may be held back ahead of the writer, beside the stretch each worker gathers and
    // the one it handed over last (more once workers join: WorkerJoins): the lines a failed
    // output can lose, unless the walk sets another cap.
    static constexpr std::size_t kMaxHeldBytes = 256u << 10;
    static constexpr std::size_t kMaxHeldParts = 4096;
    // Past the cap, what the head alone may still earn: the block the record's buffer holds
    // where one worker walks, which is empty while many do, for they hand it a block at a time.
    static constexpr std::size_t kHeadRoom = 64u << 10;
    // What the head should have ahead of the writer, or it goes block by block with it (below a
    // deep chain): the other workers' lines stop short of the cap and a block by that much, less
    // the shares of the others, which the head has while they wait; by a block at least.
    static constexpr std::size_t kHeadWants = 4 * kHeadRoom;
    static std::size_t HeadReserve(int workers);
    // What `workers` may hold beside the cap, handing their lines over at `stretch`: the
    // stretch each gathers and the one it handed over last.
    static constexpr std::size_t Shares(std::size_t workers, std::size_t stretch) {
        return workers * 2 * stretch;
    }
    // Folders put aside keep their listings open; beyond this many, no new folder is started
    // (but the one the writer waits for), so a wide tree cannot run out of open files.
    static constexpr int kMaxPutAside = 256;
    // A folder with very many sub-folders would make every one of them pending at once; past
    // this many, its listing waits until they are worked off, so memory stays flat in files.
    static constexpr std::size_t kMaxPending = 1024;
    // At most this many sub-folders are handed out at once; and only while at least this many
    // are pending, so no worker is left waiting for the ones held back.
    static constexpr std::size_t kBatch = 16;

  private:
    struct ByWalkOrder {
        bool operator()(const OrderedWriter::Part* a, const OrderedWriter::Part* b) const {
            return OrderedWriter::ComesFirst(a, b);
        }
    };
    using Pending = std::map<OrderedWriter::Part*, FolderTask, ByWalkOrder>;

    // Every change a worker or the writer waits for is made under the lock and followed by
    // Wake, which says whom to wake: only who waits, and the writer only when it has what it
    // waits for. `keep`: how many of the folders a worker may take the caller goes on to take
    // itself. The wake-ups are sent once the lock is let go (Send), so that a woken thread
    // does not find it held, and no system call is made under it (but as the writer begins to
    // wait: AwaitLines).
    struct WakeUps {
        int workers = 0;
        bool all = false;
        bool writer = false;
        bool start = false;  // a worker to start (StartWorkersAsNeeded)
    };
    static constexpr int kKeepOne = 1;
    // `mayStart`: false where the wake-ups are sent with the lock held (a thread is not
    // started so).
    WakeUps Wake(int keep = 0, bool mayStart = true) REQUIRES(mutex_);
    bool StartsWorker(int keep) REQUIRES(mutex_);
    void StartWorker();
    // Lines handed over never make a folder free to take (they only add to what is held), so
    // they wake the writer alone; sub-folders kept back and handed in with them do (Publish).
    WakeUps WakeWriter() REQUIRES(mutex_);
    void Send(const WakeUps& wake);
    // Take's wait, from where the caller holds the lock; `wake` gets what a folder taken passes
    // on (see Wake).
    bool TakeWaiting(MutexLock& lock, FolderTask& task, WakeUps& wake) REQUIRES(mutex_);
    bool TakeNext(MutexLock& lock, FolderTask& task, WakeUps& wake) REQUIRES(mutex_);
    void Finished(const FolderTask& task, HeldLines& lines, std::unique_ptr<HeldLines>& packed)
        REQUIRES(mutex_);
    // Bytes earned and not yet read: the lines held (ready or not) and those being written.
    std::size_t Unwritten() const REQUIRES(mutex_) { return writer_.HeldBytes() + writing_; }
    // What `waiting` workers would hold, were they walking.
    std::size_t IdleShares(int waiting) const {
        return Shares(static_cast<std::size_t>(waiting), Stretch());
    }
    // What the head may reach (HeadMayGoOn) while `waiting` workers wait: the cap, the block
    // past it and their shares.
    std::size_t HeadLimit(int waiting) const REQUIRES(mutex_) {
        return maxHeldBytes_ + kHeadRoom + IdleShares(waiting);
    }
    bool WithinCaps() const REQUIRES(mutex_);
    bool HeadMayGoOn() const REQUIRES(mutex_);
    // `othersWaiting`: the workers waiting for a folder beside the one that would take it.
    bool MayTake(const FolderTask& task, int othersWaiting) const REQUIRES(mutex_);
    bool FillsGap(const FolderTask& task, int othersWaiting) const REQUIRES(mutex_);
    std::size_t HeadKeeps(const FolderTask& task) const REQUIRES(mutex_);
    bool TakeNow(FolderTask& task) REQUIRES(mutex_);
    bool TakeEnds() const REQUIRES(mutex_);
    int Takeable(int most, int othersWaiting) const REQUIRES(mutex_);
    // How many of the first pending folders a worker looks at for one it may take.
    static constexpr int kLooked = 64;
    int Looks() const REQUIRES(mutex_);
    bool MatchMayGo(const FolderTask& task) const REQUIRES(mutex_);
    bool Over() const REQUIRES(mutex_);
    // True when sub-folders kept back became pending.
    bool HandIn(const FolderTask& task, HeldLines& lines, std::unique_ptr<HeldLines>& packed)
        REQUIRES(mutex_);
    // HandIn, and whom that wakes (Publish, MayHandleFirst).
    WakeUps HandInWaking(const FolderTask& task, HeldLines& lines,
                         std::unique_ptr<HeldLines>& packed) REQUIRES(mutex_);
    std::unique_ptr<HeldLines> Pack(const FolderTask& task, HeldLines& lines);
    bool AddPending(const FolderTask& task, FolderTask child) REQUIRES(mutex_);
    void SetAside(FolderTask& task, bool wasHead) REQUIRES(mutex_);
    // Adds the task to the pending ones, in its place in walk order (looked for from `hint`).
    void Enqueue(FolderTask task) REQUIRES(mutex_);
    void Enqueue(FolderTask task, Pending::const_iterator hint) REQUIRES(mutex_);
    void UpdateBatching() REQUIRES(mutex_);

    static constexpr int kSpins = 200;
    static constexpr int kSpinsOnSpareCores = 2000;
    mutable Mutex mutex_;
    std::condition_variable workWaits_;    // workers waiting in Take
    std::condition_variable writerWaits_;  // the writer waiting in AwaitLines
    int waitingWorkers_ GUARDED_BY(mutex_) = 0;
    // Workers that may still start, and those started that have not yet come to take a
    // folder.
    int startsLeft_ GUARDED_BY(mutex_) = 0;
    int laterLeft_ GUARDED_BY(mutex_) = 0;  // and from laterFrom_ on
    std::chrono::steady_clock::time_point laterFrom_ GUARDED_BY(mutex_);
    int starting_ GUARDED_BY(mutex_) = 0;
    std::function<bool()> start_;  // set before the walk starts
    // Wake-ups sent that no waiting worker has come back from yet (Wake), at most kMostWoken
    // while a worker walks.
    int woken_ GUARDED_BY(mutex_) = 0;
    static constexpr int kMostWoken = 2;
    std::size_t writerWants_ GUARDED_BY(mutex_) = 0;  // bytes of ready lines; 0: not waiting
    // Bytes the writer took and is writing: earned and not yet read, so they count against the
    // cap on what is held until the writer says it wrote them.
    std::size_t writing_ GUARDED_BY(mutex_) = 0;
    OrderedWriter writer_ GUARDED_BY(mutex_);
    Pending pending_ GUARDED_BY(mutex_);
    std::vector<Pending::node_type> spareNodes_ GUARDED_BY(mutex_);
    static constexpr std::size_t kSpareNodes = 64;
    int working_ GUARDED_BY(mutex_) = 0;
    int putAside_ GUARDED_BY(mutex_) = 0;  // pending tasks that hold an open listing
    // Set under the lock, read without it between entries: on cache lines of their own, apart
    // from what is written under the lock at every hold, or each of these reads misses.
    alignas(64) std::atomic<bool> stopped_{false};
    std::atomic<bool> firstLineOut_{false};
    std::atomic<bool> outputFailed_{false};
    // The stretch, as workers that joined made it (WorkerJoins).
    std::atomic<std::size_t> stretch_{OrderedWriter::kStretch};
    // Whether AddFolder may keep a sub-folder back for its batch; written when it changes.
    alignas(64) std::atomic<bool> batching_{false};
    // The cap on bytes held, as workers that joined made it.
    alignas(64) std::size_t maxHeldBytes_ GUARDED_BY(mutex_);
    const std::size_t headReserve_;  // the room the others' lines leave the head
    // What the writing thread emptied, for the workers' next lines (Pack, and the writer's
    // copies under the lock); of its own lock.
    ShortBuffers shortBuffers_;
};

}  // namespace extsweep
