#include "RunRecord.h"

#include <string>

#include "ExitStatus.h"
#include "platform/Platform.h"

namespace extsweep {

namespace {

// A file system takes a few large writes much faster than many small ones.
constexpr std::string::size_type kBufferSize = 1 << 16;

}  // namespace

// A terminal gets each line as it happens, for whoever watches. Elsewhere lines are buffered,
// but the first goes out at once: an output that cannot be written (a full disk, a reader that
// is gone) is found after one deleted file, not after a buffer's worth.
RunRecord::RunRecord() : flushEachLine_(OutputIsTerminal()) {
    text_.reserve(kBufferSize + 4096);
}

void RunRecord::Write(std::string_view text) {
    if (!failed_) text_ += text;
}

bool RunRecord::Added() {
    if (failed_) {
        text_.clear();
        return false;
    }
    if (flushEachLine_ || !wroteLine_ || text_.size() >= kBufferSize) {
        if (queueBlocks_ && wroteLine_) {
            QueueBlock();
            return true;
        }
        const bool written = Flush();
        wroteLine_ = wroteLine_ || written;
        return written;
    }
    return true;
}

bool RunRecord::Append(RecordLines& lines) {
    if (lines.Empty()) return !failed_;
    // Lines that do not fit in the block start the next one, so a block never grows.
    if (queueBlocks_ && wroteLine_ && !text_.empty() &&
        text_.size() + lines.Text().size() > text_.capacity()) {
        QueueBlock();
    }
    Take(lines);
    return Added();
}

void RunRecord::Totals() {
    Write("Total files found: " + std::to_string(found_) +
          ", Total files deleted: " + std::to_string(deleted_));
}

bool RunRecord::Flush() {
    Blocks blocks = TakeBlocks();
    WriteBlocks(blocks);
    if (!failed_ && !text_.empty() && !WriteOutput(text_)) failed_ = true;
    text_.clear();
    return !failed_;
}

// The blocks go round: a written one is filled again, so the workers' heaps do not each take
// a new block for every 64 KiB of the record.
void RunRecord::QueueBlock() {
    ready_.push_back(std::move(text_));
    text_ = std::string();
    {
        const std::lock_guard<std::mutex> lock(writing_);
        if (!emptied_.empty()) {
            text_ = std::move(emptied_.back());
            emptied_.pop_back();
        }
    }
    text_.reserve(kBufferSize + 4096);
}

RunRecord::Blocks RunRecord::TakeBlocks() {
    Blocks blocks;
    if (ready_.empty()) return blocks;
    blocks.texts.swap(ready_);
    blocks.turn = turns_++;
    return blocks;
}

void RunRecord::WriteBlocks(Blocks& blocks) {
    if (blocks.texts.empty()) return;
    std::unique_lock<std::mutex> lock(writing_);
    nextTurn_.wait(lock, [&] { return written_ == blocks.turn; });
    for (std::string& text : blocks.texts) {
        if (!failed_ && !WriteOutput(text)) failed_ = true;
        text.clear();
        emptied_.push_back(std::move(text));
    }
    blocks.texts.clear();
    ++written_;
    nextTurn_.notify_all();
}

int RunRecord::ExitStatus() const {
    if (const int stopStatus = StopStatus()) return stopStatus;
    if (failed_) return kExitOutputFailed;
    return incomplete_ ? kExitIncomplete : kExitOk;
}

}  // namespace extsweep
