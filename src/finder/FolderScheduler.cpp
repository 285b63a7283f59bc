#include "finder/FolderScheduler.h"

#include "RunRecord.h"
#include "platform/Platform.h"

namespace extsweep {

FolderScheduler::FolderScheduler(RunRecord& record, OrderedWriter& writer)
    : record_(record), writer_(writer) {}

void FolderScheduler::AddRoot(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    FolderTask task;
    task.record = writer_.Root();
    task.path = std::move(path);
    pending_.emplace(task.record, std::move(task));
}

// A task is handed out when nothing is held back beyond the caps, or when it is the one the
// writer waits for; a match in hand waits for the first line unless it would be that line.
bool FolderScheduler::MayTake(const FolderTask& task) const {
    if (writer_.IsHead(task.record)) return true;
    if (!task.match.empty() && !firstLineOut_) return false;
    if (task.listing == nullptr && putAside_ >= kMaxPutAside) return false;
    if (task.listing != nullptr && pending_.size() >= kMaxPending) return false;
    return WithinCaps();
}

bool FolderScheduler::WithinCaps() const {
    return writer_.HeldBytes() <= kMaxHeldBytes && writer_.HeldFolders() < kMaxHeldFolders;
}

// Workers wait only here, never in the middle of a folder. The folder the writer waits for is
// always either in a worker's hands (and that worker never waits) or pending and free to take,
// so the walk cannot stall.
bool FolderScheduler::Take(FolderTask& task) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopped_ || StopStatus() != 0) return false;
        if (pending_.empty() && working_ == 0) {
            changed_.notify_all();
            return false;
        }
        // The folder the writer waits for, when pending, is the first one; a look at the next
        // few finds work held back for a reason that does not hold for them.
        int looked = 0;
        for (auto it = pending_.begin(); it != pending_.end() && looked < 64; ++it, ++looked) {
            if (!MayTake(it->second)) continue;
            task = std::move(it->second);
            pending_.erase(it);
            if (task.listing != nullptr) --putAside_;
            ++working_;
            return true;
        }
        changed_.wait(lock);
    }
}

bool FolderScheduler::AddFolder(const FolderTask& task, HeldLines& lines, std::string path,
                                std::string name, std::shared_ptr<const FolderListing> listing) {
    const Locked locked(*this);
    writer_.AddLines(task.record, lines);
    FolderTask child;
    child.record = writer_.AddFolder(task.record);
    child.path = std::move(path);
    child.name = std::move(name);
    child.depth = task.depth + 1;
    child.parent = std::move(listing);
    pending_.emplace(child.record, std::move(child));
    changed_.notify_all();
    return pending_.size() < kMaxPending;
}

bool FolderScheduler::Publish(const FolderTask& task, HeldLines& lines) {
    const Locked locked(*this);
    writer_.AddLines(task.record, lines);
    return writer_.IsHead(task.record) || WithinCaps();
}

bool FolderScheduler::MayHandleFirst(const FolderTask& task, HeldLines& lines) {
    const Locked locked(*this);
    writer_.AddLines(task.record, lines);
    return firstLineOut_ || writer_.IsHead(task.record);
}

void FolderScheduler::PutAside(FolderTask& task, HeldLines& lines) {
    const Locked locked(*this);
    writer_.AddLines(task.record, lines);
    FolderTask rest = std::move(task);
    OrderedWriter::Folder* folder = rest.record;
    rest.record = writer_.AddFolder(folder);
    writer_.Finish(folder);
    pending_.emplace(rest.record, std::move(rest));
    ++putAside_;
    --working_;
    changed_.notify_all();
}

bool FolderScheduler::FirstLineOut() const {
    return firstLineOut_;
}

void FolderScheduler::Done(const FolderTask& task, HeldLines& lines) {
    const Locked locked(*this);
    writer_.AddLines(task.record, lines);
    writer_.Finish(task.record);
    --working_;
    changed_.notify_all();
}

void FolderScheduler::Abandon(const FolderTask& task, HeldLines& lines) {
    const Locked locked(*this);
    writer_.AddLines(task.record, lines);
    stopped_ = true;
    --working_;
    changed_.notify_all();
}

bool FolderScheduler::Stopping() const {
    return stopped_ || StopStatus() != 0 || record_.Failed();
}

// Leaving a call, notes what the record did (its first line went out, or its output failed),
// lets go of the lock and only then writes the full blocks the call filled, so the other
// workers walk on meanwhile.
FolderScheduler::Locked::~Locked() {
    scheduler_.CheckRecord();
    RunRecord::Blocks blocks = scheduler_.record_.TakeBlocks();
    lock_.unlock();
    scheduler_.record_.WriteBlocks(blocks);
    if (scheduler_.record_.Failed() && !scheduler_.stopped_) {
        std::lock_guard<std::mutex> lock(scheduler_.mutex_);
        scheduler_.CheckRecord();
    }
}

// Called under the lock.
void FolderScheduler::CheckRecord() {
    if (record_.Failed() && !stopped_) {
        stopped_ = true;
        changed_.notify_all();
    } else if (!firstLineOut_ && record_.WroteLine()) {
        firstLineOut_ = true;
        changed_.notify_all();
    }
}

}  // namespace extsweep
