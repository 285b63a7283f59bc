#include "RunRecord.h"

#include <string>

#include "ExitStatus.h"
#include "platform/Platform.h"

namespace extsweep {

// A terminal gets each line as it happens, for whoever watches. Elsewhere lines are buffered,
// but the first goes out at once: an output that cannot be written (a full disk, a reader that
// is gone) is found after one deleted file, not after a buffer's worth.
RunRecord::RunRecord() : flushEachLine_(OutputIsTerminal()) {
    text_.reserve(kBlock + 4096);
}

void RunRecord::Write(std::string_view text) {
    if (!failed_) text_ += text;
}

bool RunRecord::Added() {
    if (failed_) {
        text_.clear();
        return false;
    }
    if (flushEachLine_ || !wroteLine_ || text_.size() >= kBlock) {
        const bool written = Flush();
        wroteLine_ = wroteLine_ || written;
        return written;
    }
    return true;
}

bool RunRecord::Append(RecordLines& lines) {
    if (lines.Empty()) return !failed_;
    // Lines that do not fit in the block go out after it, so the block never grows.
    if (!text_.empty() && text_.size() + lines.Text().size() > text_.capacity() && !Flush()) {
        return false;
    }
    Take(lines);
    return Added();
}

void RunRecord::Totals() {
    Write("Total files found: " + std::to_string(found_) +
          ", Total files deleted: " + std::to_string(deleted_));
}

bool RunRecord::Flush() {
    if (!failed_ && !text_.empty() && !WriteOutput(text_)) failed_ = true;
    text_.clear();
    return !failed_;
}

int RunRecord::ExitStatus() const {
    if (const int stopStatus = StopStatus()) return stopStatus;
    if (failed_) return kExitOutputFailed;
    return incomplete_ ? kExitIncomplete : kExitOk;
}

}  // namespace extsweep
