#include "RunRecord.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

bool RunRecord::Append(StretchList& lines) {
    for (const std::unique_ptr<HeldLines>& stretch : lines.Stretches()) TakeCounts(*stretch);
    if (failed_) {
        lines.Clear();
        return false;
    }
    if (lines.Empty() || (text_.size() + lines.Bytes() < kBlock && !WantsEveryLine())) {
        for (const std::unique_ptr<HeldLines>& stretch : lines.Stretches())
            text_ += stretch->Text();
        lines.Clear();
        return true;
    }
    std::vector<std::string_view> pieces = {text_};
    for (const std::unique_ptr<HeldLines>& stretch : lines.Stretches()) {
        pieces.push_back(stretch->Text());
    }
    const bool written = WriteOutput(pieces);
    failed_ = !written;
    wroteLine_ = wroteLine_ || written;
    text_.clear();
    lines.Clear();
    return written;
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
