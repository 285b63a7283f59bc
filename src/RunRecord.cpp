#include "RunRecord.h"

#include "ExitStatus.h"
#include "platform/Platform.h"

namespace extsweep {

namespace {

// A file system takes a few large writes much faster than many small ones.
constexpr std::string::size_type kBufferSize = 1 << 16;

// A name may hold any byte but '/' and NUL. A line feed in it would forge a second line and an
// escape sequence would drive the reader's terminal, so every control character is written as
// '?': one line is always one file. Other bytes, UTF-8 included, go out as they are.
void AppendPrintable(std::string& out, std::string_view path) {
    std::string_view::size_type start = 0;
    for (std::string_view::size_type i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte >= 0x20 && byte != 0x7f) continue;
        out.append(path, start, i - start);
        out += '?';
        start = i + 1;
    }
    out.append(path, start, path.size() - start);
}

}  // namespace

// A terminal gets each line as it happens, for whoever watches. Elsewhere lines are buffered,
// but the first goes out at once: an output that cannot be written (a full disk, a reader that
// is gone) is found after one deleted file, not after a buffer's worth.
RunRecord::RunRecord() : flushEachLine_(OutputIsTerminal()) {
    buffer_.reserve(kBufferSize + 4096);
}

void RunRecord::Write(std::string_view text) {
    if (!failed_) buffer_ += text;
}

bool RunRecord::Line(std::string_view prefix, std::string_view path, std::string_view suffix) {
    if (failed_) return false;
    buffer_ += prefix;
    AppendPrintable(buffer_, path);
    buffer_ += suffix;
    if (flushEachLine_ || !wroteLine_ || buffer_.size() >= kBufferSize) {
        wroteLine_ = true;
        return Flush();
    }
    return true;
}

bool RunRecord::Deleted(std::string_view path) {
    ++found_;
    ++deleted_;
    return Line("Deleted: ", path, "\n");
}

bool RunRecord::MarkedForDelete(std::string_view path) {
    ++found_;
    return Line("", path, " marked for delete.\n");
}

bool RunRecord::NotDeleted(std::string_view path) {
    ++found_;
    incomplete_ = true;
    return Line("Error deleteing: ", path, "\n");
}

bool RunRecord::NotListed(std::string_view path) {
    incomplete_ = true;
    return Line("Error listing: ", path, "\n");
}

void RunRecord::Totals() {
    Write("Total files found: " + std::to_string(found_) +
          ", Total files deleted: " + std::to_string(deleted_));
}

bool RunRecord::Flush() {
    if (!failed_ && !buffer_.empty() && !WriteOutput(buffer_)) failed_ = true;
    buffer_.clear();
    return !failed_;
}

int RunRecord::ExitStatus() const {
    if (const int stopStatus = StopStatus()) return stopStatus;
    if (failed_) return kExitOutputFailed;
    return incomplete_ ? kExitIncomplete : kExitOk;
}

}  // namespace extsweep
