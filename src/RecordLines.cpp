#include "RecordLines.h"

#include <utility>

namespace extsweep {

namespace {

// A name may hold any byte but '/' and NUL. A line feed in it would forge a second line and an
// escape sequence would drive the reader's terminal, so every control character is written as
// '?': one line is always one file. Other bytes, UTF-8 included, go out as they are. The test
// and the copy are one loop without a branch, which the compiler turns into a few instructions
// per 16 or 32 bytes.
void CopyPrintable(char* out, std::string_view path) {
    for (std::string_view::size_type i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        out[i] = byte < 0x20 || byte == 0x7f ? '?' : static_cast<char>(byte);
    }
}

}  // namespace

// The line grows the text once, and its three pieces are copied into place.
bool RecordLines::Line(std::string_view prefix, std::string_view path, std::string_view suffix) {
    const std::string::size_type at = text_.size();
    text_.resize(at + prefix.size() + path.size() + suffix.size());
    char* out = &text_[at];
    prefix.copy(out, prefix.size());
    CopyPrintable(out + prefix.size(), path);
    suffix.copy(out + prefix.size() + path.size(), suffix.size());
    return Added();
}

bool RecordLines::Deleted(std::string_view path) {
    ++found_;
    ++deleted_;
    return Line("Deleted: ", path, "\n");
}

bool RecordLines::MarkedForDelete(std::string_view path) {
    ++found_;
    return Line("", path, " marked for delete.\n");
}

bool RecordLines::NotDeleted(std::string_view path) {
    ++found_;
    incomplete_ = true;
    return Line("Error deleteing: ", path, "\n");
}

bool RecordLines::NotListed(std::string_view path) {
    incomplete_ = true;
    return Line("Error listing: ", path, "\n");
}

void RecordLines::Take(RecordLines& other) {
    text_ += other.text_;
    other.text_.clear();
    TakeCounts(other);
}

void RecordLines::TakeCounts(RecordLines& other) {
    found_ += other.found_;
    deleted_ += other.deleted_;
    incomplete_ = incomplete_ || other.incomplete_;
    other.found_ = other.deleted_ = 0;
    other.incomplete_ = false;
}

void HeldLines::Swap(HeldLines& other) noexcept {
    text_.swap(other.text_);
    std::swap(found_, other.found_);
    std::swap(deleted_, other.deleted_);
    std::swap(incomplete_, other.incomplete_);
}

void HeldLines::Clear() {
    text_.clear();
    found_ = deleted_ = 0;
    incomplete_ = false;
}

}  // namespace extsweep
