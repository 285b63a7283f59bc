#include "OrderedWriter.h"

#include "RunRecord.h"

namespace extsweep {

namespace {

// Room for `size` bytes of held lines, rounded up to a power of two: lines of every length
// then come in a few sizes of buffer, which the heap of each worker keeps and hands out again,
// rather than in hundreds that each hold memory of their own.
std::string::size_type HeldRoom(std::string::size_type size) {
    std::string::size_type room = 64;
    while (room <= size) room *= 2;
    return room - 1;  // and its terminating NUL
}

}  // namespace

// One stretch of lines, or the place of a sub-folder's part.
struct Segment {
    std::unique_ptr<HeldLines> lines;
    std::unique_ptr<OrderedWriter::Folder> folder;
};

struct OrderedWriter::Folder {
    Folder* parent = nullptr;
    std::size_t index = 0;  // its place in the parent's part
    int depth = 0;
    std::vector<Segment> segments;
    bool finished = false;
};

OrderedWriter::OrderedWriter(RunRecord& record) : record_(record), root_(new Folder) {
    cursor_.emplace_back(root_.get(), 0);
}

OrderedWriter::~OrderedWriter() = default;

OrderedWriter::Folder* OrderedWriter::AddFolder(Folder* parent) {
    auto folder = std::make_unique<Folder>();
    folder->parent = parent;
    folder->index = parent->segments.size();
    folder->depth = parent->depth + 1;
    Folder* added = folder.get();
    parent->segments.push_back({nullptr, std::move(folder)});
    Advance(false);
    return added;
}

void OrderedWriter::AddLines(Folder* folder, HeldLines& lines) {
    if (lines.Empty()) return;
    if (IsHead(folder)) {
        record_.Append(lines);
        return;
    }
    heldBytes_ += lines.Text().size();
    // A stretch grows to kStretch at most; beyond it the lines start the next one.
    if (folder->segments.empty() || !folder->segments.back().lines ||
        folder->segments.back().lines->Text().size() + lines.Text().size() > kStretch) {
        auto held = std::make_unique<HeldLines>();
        held->Reserve(HeldRoom(lines.Text().size()));
        folder->segments.push_back({std::move(held), nullptr});
    }
    folder->segments.back().lines->Take(lines);
}

void OrderedWriter::Finish(Folder* folder) {
    folder->finished = true;
    ++heldFolders_;
    Advance(false);
}

bool OrderedWriter::IsHead(const Folder* folder) const {
    return !cursor_.empty() && cursor_.back().first == folder &&
           cursor_.back().second == folder->segments.size();
}

void OrderedWriter::WriteAll() {
    Advance(true);
}

// Writes stretches while they are next in walk order. It goes into a sub-folder's part as soon
// as it is reached, started or not, so that part's lines go straight out once a worker has it.
void OrderedWriter::Advance(bool all) {
    while (!cursor_.empty()) {
        auto& [folder, next] = cursor_.back();
        if (next < folder->segments.size()) {
            Segment& segment = folder->segments[next];
            if (segment.lines) {
                heldBytes_ -= segment.lines->Text().size();
                record_.Append(*segment.lines);
                segment.lines.reset();
                ++next;
            } else {
                cursor_.emplace_back(segment.folder.get(), 0);
            }
            continue;
        }
        if (!folder->finished && !all) return;
        if (folder->finished) --heldFolders_;
        cursor_.pop_back();
        if (!cursor_.empty()) {
            auto& [parent, place] = cursor_.back();
            parent->segments[place].folder.reset();
            ++place;
        }
    }
}

bool OrderedWriter::ComesFirst(const Folder* a, const Folder* b) {
    if (a == b) return false;
    while (a->depth > b->depth) {
        a = a->parent;
        if (a == b) return false;  // b holds a
    }
    while (b->depth > a->depth) {
        b = b->parent;
        if (a == b) return true;  // a holds b
    }
    while (a->parent != b->parent) {
        a = a->parent;
        b = b->parent;
    }
    return a->index < b->index;
}

}  // namespace extsweep
