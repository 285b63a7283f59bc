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
    RunRecord::Blocks blocks;
    const Unlocked write(*this, blocks);
    std::lock_guard<std::mutex> lock(mutex_);
    writer_.AddLines(task.record, lines);
    FolderTask child;
    child.record = writer_.AddFolder(task.record);
    child.path = std::move(path);
    child.name = std::move(name);
    child.depth = task.depth + 1;
    child.parent = std::move(listing);
    pending_.emplace(child.record, std::move(child));
    CheckRecord(blocks);
    changed_.notify_all();
    return pending_.size() < kMaxPending;
}

bool FolderScheduler::Publish(const FolderTask& task, HeldLines& lines) {
    RunRecord::Blocks blocks;
    const Unlocked write(*this, blocks);
    std::lock_guard<std::mutex> lock(mutex_);
    writer_.AddLines(task.record, lines);
    CheckRecord(blocks);
    return writer_.IsHead(task.record) ||
           (writer_.HeldBytes() <= kMaxHeldBytes && writer_.HeldFolders() < kMaxHeldFolders);
}

bool FolderScheduler::MayHandleFirst(const FolderTask& task, HeldLines& lines) {
    RunRecord::Blocks blocks;
    const Unlocked write(*this, blocks);
    std::lock_guard<std::mutex> lock(mutex_);
    writer_.AddLines(task.record, lines);
    CheckRecord(blocks);
    return firstLineOut_ || writer_.IsHead(task.record);
}

void FolderScheduler::PutAside(FolderTask& task, HeldLines& lines) {
    RunRecord::Blocks blocks;
    const Unlocked write(*this, blocks);
    std::lock_guard<std::mutex> lock(mutex_);
    writer_.AddLines(task.record, lines);
    FolderTask rest = std::move(task);
    OrderedWriter::Folder* folder = rest.record;
    rest.record = writer_.AddFolder(folder);
    writer_.Finish(folder);
    pending_.emplace(rest.record, std::move(rest));
    ++putAside_;
    --working_;
    CheckRecord(blocks);
    changed_.notify_all();
}

bool FolderScheduler::FirstLineOut() const {
    return firstLineOut_;
}

void FolderScheduler::Done(const FolderTask& task, HeldLines& lines) {
    RunRecord::Blocks blocks;
    const Unlocked write(*this, blocks);
    std::lock_guard<std::mutex> lock(mutex_);
    writer_.AddLines(task.record, lines);
    writer_.Finish(task.record);
    --working_;
    CheckRecord(blocks);
    changed_.notify_all();
}

void FolderScheduler::Abandon(const FolderTask& task, HeldLines& lines) {
    RunRecord::Blocks blocks;
    const Unlocked write(*this, blocks);
    std::lock_guard<std::mutex> lock(mutex_);
    writer_.AddLines(task.record, lines);
    --working_;
    changed_.notify_all();
}

bool FolderScheduler::Stopping() const {
    return stopped_ || StopStatus() != 0 || record_.Failed();
}

// Writes the blocks taken under the lock once the lock is let go (it is destroyed after it).
FolderScheduler::Unlocked::~Unlocked() {
    scheduler.record_.WriteBlocks(blocks);
    if (scheduler.record_.Failed() && !scheduler.stopped_) {
        std::lock_guard<std::mutex> lock(scheduler.mutex_);
        scheduler.stopped_ = true;
        scheduler.changed_.notify_all();
    }
}

// Called under the lock after the writer may have written: takes the blocks it filled.
void FolderScheduler::CheckRecord(RunRecord::Blocks& blocks) {
    blocks = record_.TakeBlocks();
    if (record_.Failed()) {
        stopped_ = true;
        changed_.notify_all();
    } else if (!firstLineOut_ && record_.WroteLine()) {
        firstLineOut_ = true;
        changed_.notify_all();
    }
}

}  // namespace extsweep
