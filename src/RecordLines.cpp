#include "RecordLines.h"

#include <utility>

namespace extsweep {

namespace {

// A name may hold any byte but '/' and NUL. A line feed in it would forge a second line and an
// escape sequence would drive the reader's terminal, so every control character is written as
// '?': one line is always one file. Other bytes, UTF-8 included, go out as they are.
void AppendPrintable(std::string& out, std::string_view path) {
    // Most paths hold none: a test of every byte without an early exit lets the compiler test
    // many bytes at once, and the path then goes in with one copy.
    unsigned control = 0;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        control |= static_cast<unsigned>(byte < 0x20) | static_cast<unsigned>(byte == 0x7f);
    }
    if (control == 0) {
        out += path;
        return;
    }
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

bool RecordLines::Line(std::string_view prefix, std::string_view path, std::string_view suffix) {
    text_ += prefix;
    AppendPrintable(text_, path);
    text_ += suffix;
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
