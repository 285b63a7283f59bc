#include "finder/FolderScheduler.h"

#include "RecordLines.h"
#include "StretchList.h"
#include "platform/Platform.h"

namespace extsweep {

FolderScheduler::FolderScheduler(bool spareCores, int workers, std::size_t maxHeld)
    : mutex_(Mutex::SpinFirst{spareCores ? kSpinsOnSpareCores : kSpins}),
      writer_(&shortBuffers_),
      maxHeldBytes_(maxHeld),
      headReserve_(HeadReserve(workers)) {}

// With many workers, the shares of those that wait are room enough for the head; with few, the
// cap keeps it from the others' lines.
std::size_t FolderScheduler::HeadReserve(int workers) {
    if (workers <= 0) return kHeadRoom;
    const std::size_t shares =
        Shares(static_cast<std::size_t>(workers) - 1, OrderedWriter::kStretch);
    return shares + kHeadRoom < kHeadWants ? kHeadWants - shares : kHeadRoom;
}

// The map's nodes go round as well: made by the worker that meets a folder and freed by the
// one that takes it, each went from one heap's cache to another's, with the lock held.
void FolderScheduler::Enqueue(FolderTask task, Pending::const_iterator hint) {
    if (spareNodes_.empty()) {
        pending_.emplace_hint(hint, task.record, std::move(task));
        return;
    }
    Pending::node_type node = std::move(spareNodes_.back());
    spareNodes_.pop_back();
    node.key() = task.record;
    node.mapped() = std::move(task);
    pending_.insert(hint, std::move(node));
}

void FolderScheduler::Enqueue(FolderTask task) {
    Enqueue(std::move(task), pending_.end());
}

void FolderScheduler::AddRoot(std::string path) {
    const MutexLock lock(mutex_);
    FolderTask task;
    task.record = writer_.Root();
    task.path = std::move(path);
    Enqueue(std::move(task));
}

void FolderScheduler::BeginAlone() {
    const MutexLock lock(mutex_);
    ++working_;
}

// The folders open come as the parts of the root, one after another: what the walk wrote
// before them is in the record already.
void FolderScheduler::HandOver(std::vector<FolderTask> open, bool lineOut) {
    WakeUps wake;
    {
        const MutexLock lock(mutex_);
        OrderedWriter::Part* const root = writer_.Root();
        for (FolderTask& task : open) {
            task.record = writer_.AddPart(root);
            Enqueue(std::move(task));
            ++putAside_;
        }
        writer_.Finish(root);
        if (lineOut) firstLineOut_ = true;
        --working_;
        wake = Wake();
    }
    Send(wake);
}

// Until the first line of the record is out, a match may only be handled in the folder whose
// lines are ready at once, and only while no line at all has gone to the writer, so its line is
// the record's first: an output that cannot be written costs one file at most.
bool FolderScheduler::MatchMayGo(const FolderTask& task) const {
    return firstLineOut_ || (writer_.IsHead(task.record) && !writer_.MadeReady());
}

// A task is handed out when nothing is held back beyond the caps, when it is the one the
// writer waits for, or when it fills a gap before lines held; a match in hand waits for the
// first line unless it would be that line.
bool FolderScheduler::MayTake(const FolderTask& task, int othersWaiting) const {
    if (!task.match.empty() && !MatchMayGo(task)) return false;
    if (writer_.IsHead(task.record)) return HeadMayGoOn();
    if (task.listing == nullptr && putAside_ >= kMaxPutAside) return false;
    if (task.listing != nullptr && pending_.size() >= kMaxPending) return false;
    return WithinCaps() || FillsGap(task, othersWaiting);
}

// At the cap, the workers wait for the head, and on their own the lines held after it are
// written no sooner than the head gets there: a head that walks its sub-folders one by one
// takes that long while every other worker waits. A folder that comes before lines already
// held does not carry the walk further from the writer; the sooner it is done, the sooner
// those are written. So a worker may take it with what the workers that wait would hold,
// beyond what stays the head's. That is within what the head itself may reach (HeadMayGoOn),
// so the lines held stay within the same bound. Past the cap only the first pending folder is
// looked at (Looks), the one that comes soonest.
bool FolderScheduler::FillsGap(const FolderTask& task, int othersWaiting) const {
    const std::size_t headKeeps = HeadKeeps(task);
    if (IdleShares(othersWaiting) <= headKeeps) return false;
    return Unwritten() + headKeeps <= HeadLimit(othersWaiting) &&
           writer_.HoldsLinesAfter(task.record);
}

// The rest of a folder the writer is in (one the head walks below) waits for all the head has
// left to walk there, below a deep chain nearly the whole tree: taken, its lines would hold
// the head to the writer's pace, so the head keeps the room it wants (kHeadWants). A folder
// another worker met, or put aside, in a folder the writer has not reached waits only for
// what lies before lines already held: the head keeps the block it may earn past the cap.
std::size_t FolderScheduler::HeadKeeps(const FolderTask& task) const {
    return writer_.IsInParentOf(task.record) ? kHeadWants : kHeadRoom;
}

// The head's lines are ready at once, so the writer, which takes them a block at a time, is
// all that holds them back: past the cap of bytes held, the head waits until the writer has
// written them, or a head faster than the writer (or than whoever reads the output) would fill
// memory with ready lines, and handle files far past the last line read. The writer never
// waits for more than the cap (AwaitLines), nor before it said it wrote what it took (Wrote),
// so the walk cannot stall on this. Lines held back behind the head were earned as well: with
// them the head stays within the cap and a block (kHeadRoom), or a head with the cap held
// behind it would earn another cap of ready lines; and beyond that, it goes on only while the
// writer waits for a block, until that block is ready, or the walk would stall. A worker that
// waits for a folder holds no lines of its own, so the head has its share too (the stretch it
// would gather and the one it would hand over last): where the lines behind the head cannot be
// written for long (below a deep chain), it is what keeps the head from going block by block
// with the writer.
bool FolderScheduler::HeadMayGoOn() const {
    const std::size_t ready = writer_.ReadyBytes();
    if (ready + writing_ > maxHeldBytes_) return false;
    return Unwritten() <= HeadLimit(waitingWorkers_) || ready < writerWants_;
}

bool FolderScheduler::WithinCaps() const {
    return Unwritten() + headReserve_ <= HeadLimit(0) && writer_.HeldParts() < kMaxHeldParts;
}

bool FolderScheduler::Over() const {
    return working_ == 0 && starting_ == 0 && (pending_.empty() || stopped_ || StopStatus() != 0);
}

// Workers wait only here, never in the middle of a folder. The folder the writer waits for is
// always either in a worker's hands (and that worker never waits) or pending and free to take,
// so the walk cannot stall.
bool FolderScheduler::Take(FolderTask& task) {
    WakeUps wake;
    bool taken = false;
    {
        MutexLock lock(mutex_);
        taken = TakeWaiting(lock, task, wake);
    }
    Send(wake);
    return taken;
}

bool FolderScheduler::TakeWaiting(MutexLock& lock, FolderTask& task, WakeUps& wake) {
    for (;;) {
        if (TakeEnds()) return false;
        if (TakeNow(task)) {
            wake = Wake();
            return true;
        }
        ++waitingWorkers_;
        UpdateBatching();
        lock.Wait(workWaits_);
        if (woken_ > 0) --woken_;  // woken or not, one fewer to wait for
        --waitingWorkers_;
    }
}

bool FolderScheduler::TakeEnds() const {
    return stopped_ || StopStatus() != 0 || (pending_.empty() && working_ == 0);
}

// Past the caps only the head may be taken, and the head, when pending, comes first: no pending
// folder before it can be finished, so every line before it would not be ready. Else the first
// is the one that may fill a gap (FillsGap). A deep chain keeps hundreds of folders pending
// past the caps, and every change looks for one to wake for.
int FolderScheduler::Looks() const {
    return WithinCaps() ? kLooked : 1;
}

// How many of the folders TakeNow looks at it would hand out now, counting up to `most`, to a
// worker beside `othersWaiting` that wait.
int FolderScheduler::Takeable(int most, int othersWaiting) const {
    int found = 0;
    int looked = 0;
    const int looks = Looks();
    for (auto it = pending_.begin(); it != pending_.end() && looked < looks && found < most;
         ++it, ++looked) {
        if (MayTake(it->second, othersWaiting)) ++found;
    }
    return found;
}

bool FolderScheduler::TryTake(FolderTask& task) {
    const MutexLock lock(mutex_);
    return TakeNow(task);
}

// The folder the writer waits for, when pending, is the first one; a look at the next few
// finds work held back for a reason that does not hold for them.
bool FolderScheduler::TakeNow(FolderTask& task) {
    int looked = 0;
    const int looks = Looks();
    for (auto it = pending_.begin(); it != pending_.end() && looked < looks; ++it, ++looked) {
        if (!MayTake(it->second, waitingWorkers_)) continue;
        Pending::node_type node = pending_.extract(it);
        task = std::move(node.mapped());
        if (spareNodes_.size() < kSpareNodes) spareNodes_.push_back(std::move(node));
        task.head = writer_.IsHead(task.record);
        if (task.listing != nullptr) --putAside_;
        ++working_;
        UpdateBatching();
        return true;
    }
    return false;
}

namespace {

FolderTask SubFolder(const FolderTask& task, std::string path, std::string name,
                     std::shared_ptr<const FolderListing> listing) {
    FolderTask child;
    child.path = std::move(path);
    child.name = std::move(name);
    child.depth = task.depth + 1;
    child.parent = std::move(listing);
    return child;
}

}  // namespace

// Handing a folder over takes the lock the other workers take for theirs; a worker that lists a
// wide folder would take it once per sub-folder, and wait its turn each time.
bool FolderScheduler::AddFolder(const FolderTask& task, HeldLines& lines, std::string path,
                                std::string name, std::shared_ptr<const FolderListing> listing) {
    FolderTask child = SubFolder(task, std::move(path), std::move(name), std::move(listing));
    // Lines met between them are kept with them, in a buffer of their own, as long as the
    // worker holds no more than a stretch in all.
    if (batching_ && task.found.size() + 1 < kBatch &&
        task.keptBytes + lines.Text().size() < Stretch()) {
        if (!lines.Empty()) {
            task.keptBytes += lines.Text().size();
            child.before = OrderedWriter::Packed(lines, shortBuffers_);
        }
        task.found.push_back(std::move(child));
        return true;
    }
    std::unique_ptr<HeldLines> packed = Pack(task, lines);
    WakeUps wake;
    bool room = false;
    {
        const MutexLock lock(mutex_);
        HandIn(task, lines, packed);
        room = AddPending(task, std::move(child));
        wake = Wake();
    }
    Send(wake);
    return room;
}

FolderScheduler::Met FolderScheduler::MeetFolder(FolderTask& task, HeldLines& lines,
                                                 std::string path, std::string name,
                                                 std::shared_ptr<const FolderListing> listing) {
    if (!task.head) {
        return AddFolder(task, lines, std::move(path), std::move(name), std::move(listing))
                   ? Met::kGoOn
                   : Met::kPutAside;
    }
    FolderTask child = SubFolder(task, std::move(path), std::move(name), std::move(listing));
    std::unique_ptr<HeldLines> none;
    WakeUps wake;
    Met met = Met::kEntered;
    {
        const MutexLock lock(mutex_);
        HandIn(task, lines, none);  // the head's lines are ready at once
        // A head held back by the writer waits in Take, between folders, as any worker does.
        if (!writer_.IsHead(task.record) || !HeadMayGoOn() || stopped_) {
            task.head = false;
            met = AddPending(task, std::move(child)) ? Met::kGoOn : Met::kPutAside;
        } else {
            child.record = writer_.AddPart(task.record);
            child.head = true;
            SetAside(task, true);
            task = std::move(child);
            ++working_;
        }
        wake = Wake();
    }
    Send(wake);
    return met;
}

// The sub-folder's part of the record comes after everything its parent's worker handed in.
bool FolderScheduler::AddPending(const FolderTask& task, FolderTask child) {
    child.record = writer_.AddPart(task.record);
    Enqueue(std::move(child));
    // The folder no longer comes first in walk order: past the caps, each further line it
    // gathered would add to what is held beyond them, so it goes aside at once.
    return pending_.size() < kMaxPending && WithinCaps();
}

// What the worker gathered goes to the writer in the order it was met: first the sub-folders
// kept back, which take their places in the record and become pending, then every line it
// still holds.
bool FolderScheduler::HandIn(const FolderTask& task, HeldLines& lines,
                             std::unique_ptr<HeldLines>& packed) {
    const bool folders = !task.found.empty();
    for (FolderTask& child : task.found) {
        if (child.before != nullptr) writer_.AddLines(task.record, child.before);
        child.record = writer_.AddPart(task.record);
        Enqueue(std::move(child));
    }
    task.found.clear();
    task.keptBytes = 0;
    if (packed != nullptr) writer_.AddLines(task.record, packed);
    writer_.AddLines(task.record, lines);
    return folders;
}

static_assert(ShortBuffers::kLargest + 1 == OrderedWriter::kStretch,
              "packed lines come in every room the short buffers keep");

// Lines handed over are packed into a buffer of their size, so what is held for the writer
// takes about the memory the lines need: handed on in the buffer they were gathered in, a
// folder's few KiB each took a stretch's room (32 KiB), and at 15 workers that was a third of
// the walk's memory. Copying them is the one part of handing them in that needs no lock: done
// before it is taken, it is done while the others may hold it. Whole stretches are handed on
// as they are, and the head's lines below a few KiB are copied under the lock behind the
// ready ones (StretchList::Add), where the next fill the same buffer. However short, the lines
// of a folder that waits are packed too, into a buffer the writing thread wrote from before
// (ShortBuffers): copied under the lock instead, the 20,000 folders of five files of a wide
// tree took half as long again.
std::unique_ptr<HeldLines> FolderScheduler::Pack(const FolderTask& task, HeldLines& lines) {
    const std::size_t size = lines.Text().size();
    if (size == 0 || size >= OrderedWriter::kStretch) return nullptr;
    if (task.head && size < StretchList::kCopyBelow) return nullptr;
    return OrderedWriter::Packed(lines, shortBuffers_);
}

// Sub-folders are kept back only while another is busy besides the caller, enough folders not
// yet begun are pending for all of them (one put aside may be waiting for the writer), and no
// worker waits but at the caps, where it may take only the head or a gap: handed out one at a
// time there, each sub-folder took a hold of the lock that the workers still walking queue for,
// and 15 workers held it three times as often as 8. The pending folders may then pass their cap
// by a batch per worker at most.
void FolderScheduler::UpdateBatching() {
    const std::size_t fresh = pending_.size() - static_cast<std::size_t>(putAside_);
    const bool batching = (waitingWorkers_ == 0 || !WithinCaps()) && working_ > 1 &&
                          fresh >= kBatch && pending_.size() + kBatch < kMaxPending;
    if (batching_ != batching) batching_ = batching;
}

// Lines handed over wake the writer alone, but the sub-folders kept back with them are pending
// from then on: a worker may wait for one.
FolderScheduler::WakeUps FolderScheduler::HandInWaking(const FolderTask& task, HeldLines& lines,
                                                       std::unique_ptr<HeldLines>& packed) {
    return HandIn(task, lines, packed) ? Wake() : WakeWriter();
}

bool FolderScheduler::Publish(const FolderTask& task, HeldLines& lines) {
    std::unique_ptr<HeldLines> packed = Pack(task, lines);
    WakeUps wake;
    bool goOn = false;
    {
        const MutexLock lock(mutex_);
        wake = HandInWaking(task, lines, packed);
        goOn = (writer_.IsHead(task.record) && HeadMayGoOn()) || WithinCaps();
    }
    Send(wake);
    return goOn;
}

bool FolderScheduler::MayHandleFirst(const FolderTask& task, HeldLines& lines) {
    std::unique_ptr<HeldLines> packed = Pack(task, lines);
    WakeUps wake;
    bool mayGo = false;
    {
        const MutexLock lock(mutex_);
        wake = HandInWaking(task, lines, packed);
        mayGo = MatchMayGo(task);
    }
    Send(wake);
    return mayGo;
}

void FolderScheduler::PutAside(FolderTask& task, HeldLines& lines) {
    std::unique_ptr<HeldLines> packed = Pack(task, lines);
    WakeUps wake;
    {
        const MutexLock lock(mutex_);
        HandIn(task, lines, packed);
        SetAside(task, writer_.IsHead(task.record));
        wake = Wake(kKeepOne);
    }
    Send(wake);
}

// The rest of the folder becomes a pending task of its own, after everything of it so far.
// No pending folder lies in the part of the head (whose sub-folders handed out would come
// before its end, which is where the head is), so the rest of a folder that was the head comes
// before every pending one: found without a search of them.
void FolderScheduler::SetAside(FolderTask& task, bool wasHead) {
    FolderTask rest = std::move(task);
    OrderedWriter::Part* folder = rest.record;
    rest.record = writer_.AddPart(folder);
    rest.head = false;
    writer_.Finish(folder);
    Enqueue(std::move(rest), wasHead ? pending_.begin() : pending_.end());
    ++putAside_;
    --working_;
}

bool FolderScheduler::FirstLineOut() const {
    return firstLineOut_;
}

void FolderScheduler::Finished(const FolderTask& task, HeldLines& lines,
                               std::unique_ptr<HeldLines>& packed) {
    HandIn(task, lines, packed);
    writer_.Finish(task.record);
    --working_;
}

void FolderScheduler::Done(const FolderTask& task, HeldLines& lines) {
    std::unique_ptr<HeldLines> packed = Pack(task, lines);
    WakeUps wake;
    {
        const MutexLock lock(mutex_);
        Finished(task, lines, packed);
        wake = Wake(kKeepOne);
    }
    Send(wake);
}

// The caller's next folder, in the same hold of the lock. Where none may be taken at once, the
// caller waits in Take as any worker; those it woke must then be woken before it lets go of the
// lock to wait. `wake` gets what to send once the lock is let go of.
bool FolderScheduler::TakeNext(MutexLock& lock, FolderTask& task, WakeUps& wake) {
    if (!TakeEnds() && TakeNow(task)) {
        wake = Wake();
        return true;
    }
    Send(Wake(0, false));
    return TakeWaiting(lock, task, wake);
}

bool FolderScheduler::DoneThenTake(FolderTask& task, HeldLines& lines) {
    std::unique_ptr<HeldLines> packed = Pack(task, lines);
    WakeUps wake;
    bool taken = false;
    {
        MutexLock lock(mutex_);
        Finished(task, lines, packed);
        taken = TakeNext(lock, task, wake);
    }
    Send(wake);
    return taken;
}

bool FolderScheduler::PutAsideThenTake(FolderTask& task, HeldLines& lines) {
    std::unique_ptr<HeldLines> packed = Pack(task, lines);
    WakeUps wake;
    bool taken = false;
    {
        MutexLock lock(mutex_);
        HandIn(task, lines, packed);
        SetAside(task, writer_.IsHead(task.record));
        taken = TakeNext(lock, task, wake);
    }
    Send(wake);
    return taken;
}

void FolderScheduler::Abandon(const FolderTask& task, HeldLines& lines) {
    std::unique_ptr<HeldLines> packed = Pack(task, lines);
    WakeUps wake;
    {
        const MutexLock lock(mutex_);
        HandIn(task, lines, packed);
        stopped_ = true;
        --working_;
        wake = Wake();
    }
    Send(wake);
}

bool FolderScheduler::Stopping() const {
    return stopped_ || StopStatus() != 0 || outputFailed_;
}

// Once the walk is over, what a stopped walk left unfinished is made ready too, passing over
// the parts never finished.
bool FolderScheduler::AwaitLines(StretchList& out, std::size_t bytes) {
    std::vector<std::unique_ptr<HeldLines>> written = out.TakeShort();
    shortBuffers_.GiveBack(written);
    written.clear();  // what the store did not keep, freed before the lock is taken
    WakeUps wake;
    {
        MutexLock lock(mutex_);
        // Never more than a held head may make ready (see HeadMayGoOn).
        const std::size_t wanted = bytes == 0 ? 1 : bytes < maxHeldBytes_ ? bytes : maxHeldBytes_;
        for (;;) {
            if (writer_.ReadyBytes() >= wanted && writer_.TakeReady(out)) {
                writing_ = out.Bytes();
                wake = Wake();  // the caps may let a worker go on now
                break;
            }
            if (Over()) {
                writer_.ReadyAll();
                return writer_.TakeReady(out);
            }
            writerWants_ = wanted;
            // A head held back by the lines behind it may go on now (HeadMayGoOn). The one wake
            // sent under the lock: the writer lets go of it at once, as it waits.
            Send(Wake(0, false));
            lock.Wait(writerWaits_);
            writerWants_ = 0;
        }
    }
    Send(wake);
    return true;
}

// The lines taken are written (or lost with the output): they no longer count against the
// caps, which may let a worker go on.
void FolderScheduler::Wrote(bool failed, bool lineOut) {
    WakeUps wake;
    {
        const MutexLock lock(mutex_);
        writing_ = 0;
        if (failed) {
            outputFailed_ = true;
            stopped_ = true;
        }
        if (lineOut) firstLineOut_ = true;
        wake = Wake();
    }
    Send(wake);
}

// Each worker may hold two stretches beside the cap (kMaxHeldBytes); one that joins holds two
// short ones, and the rest of its share widens the cap. A walk slow enough for workers to join
// is long enough for those allowed later: they may start at once.
void FolderScheduler::WorkerJoins() {
    WakeUps wake;
    {
        const MutexLock lock(mutex_);
        laterFrom_ = std::chrono::steady_clock::time_point();
        stretch_ = kJoinedStretch;
        maxHeldBytes_ += 2 * (OrderedWriter::kStretch - kJoinedStretch);
        wake = Wake();
    }
    Send(wake);
}

// A waiting worker is woken only for a folder it may take: waking them all for every change
// would have the idle ones of a walk with no parallel work (a deep chain) take turns at the
// lock for nothing. A worker that is done with its folder, or has put it aside, takes its
// next at once, so one folder is left to it rather than woken for. All wake at the end.
// Nor is a worker woken for a folder that one woken before will take: while a worker walks,
// at most kMostWoken are on their way, and each that takes a folder wakes the next (Take,
// TakeNext). A wake-up costs its sender 4-5 us, and the worker that lists a folder of 20,000
// sub-folders sent one for nearly each, while the workers it woke took turns for its lock.
// A worker that comes back from its wait without a wake-up counts as one that had one, so the
// count may fall short of the wake-ups on their way (and one more is sent), never pass them;
// and with no worker walking, none of whom would come back to wake the next, it holds none
// back.
FolderScheduler::WakeUps FolderScheduler::Wake(int keep, bool mayStart) {
    UpdateBatching();
    WakeUps wake = WakeWriter();
    if (mayStart) wake.start = StartsWorker(keep);
    if (waitingWorkers_ > 0) {
        if (TakeEnds()) {
            wake.all = true;
        } else {
            int workers = Takeable(waitingWorkers_ + keep, waitingWorkers_ - 1) - keep - woken_;
            if (working_ > 0 && workers > kMostWoken - woken_) workers = kMostWoken - woken_;
            if (workers > 0) {
                woken_ += workers;
                wake.workers = workers;
            }
        }
    }
    return wake;
}

FolderScheduler::WakeUps FolderScheduler::WakeWriter() {
    WakeUps wake;
    wake.writer = writerWants_ > 0 && (writer_.ReadyBytes() >= writerWants_ || Over());
    return wake;
}

// One more worker starts when more folders may be taken now than the workers waiting and
// starting would take (the caller keeping `keep` of them for itself). Each starts on the
// thread that found the folder for it: a worker that meets many sub-folders at once starts
// several, one at each; two at most on their way, each starting the next, took half as long
// again to sweep a tree of 20 folders of 50 files to delete (6.65 against 5.35 ms). The later
// ones are allowed once their time has come, and the clock is read only for a start that would
// be made.
bool FolderScheduler::StartsWorker(int keep) {
    if ((startsLeft_ == 0 && laterLeft_ == 0) || TakeEnds()) return false;
    const int coming = waitingWorkers_ + starting_;
    // No more may be taken than are pending: where the workers keep up (below a deep chain),
    // that settles it without a look at them.
    if (pending_.size() <= static_cast<std::size_t>(coming + keep)) return false;
    if (Takeable(coming + keep + 1, waitingWorkers_) - keep <= coming) return false;
    if (startsLeft_ == 0) {
        if (std::chrono::steady_clock::now() < laterFrom_) return false;
        startsLeft_ = laterLeft_;
        laterLeft_ = 0;
    }
    --startsLeft_;
    ++starting_;
    return true;
}

// Folders may be pending already, and a worker waiting.
void FolderScheduler::StartWorkersAsNeeded(int more, std::function<bool()> start, Later later) {
    start_ = std::move(start);
    WakeUps wake;
    {
        const MutexLock lock(mutex_);
        startsLeft_ = more > 0 ? more : 0;
        laterLeft_ = later.workers > 0 ? later.workers : 0;
        laterFrom_ = std::chrono::steady_clock::now() + later.after;
        wake = Wake();
    }
    Send(wake);
}

// A worker the system would not start is not waited for; nor is any other tried.
void FolderScheduler::StartWorker() {
    if (start_()) return;
    WakeUps wake;
    {
        const MutexLock lock(mutex_);
        startsLeft_ = laterLeft_ = 0;
        --starting_;
        wake = Wake(0, false);  // the walk may be over now
    }
    Send(wake);
}

void FolderScheduler::WorkerStarted() {
    WakeUps wake;
    {
        const MutexLock lock(mutex_);
        --starting_;
        wake = WakeWriter();  // the walk may be over now
    }
    Send(wake);
}

void FolderScheduler::Send(const WakeUps& wake) {
    if (wake.all) {
        workWaits_.notify_all();
    } else {
        for (int n = wake.workers; n > 0; --n) workWaits_.notify_one();
    }
    if (wake.writer) writerWaits_.notify_one();
    if (wake.start) StartWorker();
}

}  // namespace extsweep
