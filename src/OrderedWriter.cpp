#include "OrderedWriter.h"

#include "ShortBuffers.h"

namespace extsweep {

// One stretch of lines, or the place of a sub-folder's part.
struct Segment {
    std::unique_ptr<HeldLines> lines;
    std::unique_ptr<OrderedWriter::Part> part;
};

// Parts this many levels apart are linked directly, so that comparing two parts of a deep
// chain climbs it in long steps.
constexpr int kSkipLevels = 64;

struct OrderedWriter::Part {
    Part* parent = nullptr;
    Part* skip = nullptr;   // the nearest part above at a depth that is a multiple of kSkipLevels
    std::size_t index = 0;  // its place in the parent's part
    int depth = 0;
    std::vector<Segment> segments;
    bool finished = false;
};

OrderedWriter::OrderedWriter(ShortBuffers* buffers) : buffers_(buffers), root_(new Part) {
    cursor_.emplace_back(root_.get(), 0);
    spareParts_.reserve(kSpareParts);
}

OrderedWriter::~OrderedWriter() = default;

// A part the writer has gone past is kept for the next one: made and freed by the threads that
// happen to hold the scheduler's lock, each went from one heap's cache to another's, and the
// holder queued at the heap's lock while every worker waited for the scheduler's. A new part
// has the room of a folder's few stretches and sub-folders from the start: grown a segment at a
// time, it went to the heap under the lock several times over (on the 200k tree, two in three
// of the times the holder slept on a heap's lock, with every other worker waiting for it).
std::unique_ptr<OrderedWriter::Part> OrderedWriter::NewPart() {
    if (spareParts_.empty()) {
        auto part = std::make_unique<Part>();
        part->segments.reserve(kSpareSegments);
        return part;
    }
    std::unique_ptr<Part> part = std::move(spareParts_.back());
    spareParts_.pop_back();
    return part;
}

// Only a part with the room of a few segments is kept: one of a wide folder's would keep it.
// As the writer catches up with the workers it passes a few hundred parts at once, which are
// all kept, and the workers make as many again as they go on ahead.
void OrderedWriter::Recycle(std::unique_ptr<Part> part) {
    if (spareParts_.size() == kSpareParts || part->segments.capacity() > kSpareSegments) return;
    part->segments.clear();
    part->finished = false;
    spareParts_.push_back(std::move(part));
}

OrderedWriter::Part* OrderedWriter::AddPart(Part* parent) {
    std::unique_ptr<Part> part = NewPart();
    part->parent = parent;
    part->skip = parent->depth % kSkipLevels == 0 ? parent : parent->skip;
    part->index = parent->segments.size();
    part->depth = parent->depth + 1;
    Part* added = part.get();
    parent->segments.push_back({nullptr, std::move(part)});
    Advance(false);
    return added;
}

void OrderedWriter::AddLines(Part* part, HeldLines& lines) {
    if (lines.Empty()) return;
    heldBytes_ += lines.Text().size();
    if (IsHead(part)) {
        ready_.Add(lines);
        madeReady_ = true;
        return;
    }
    NoteHeld(part);
    if (lines.Text().size() >= StretchList::kCopyBelow) {
        std::unique_ptr<HeldLines> held = ready_.Spare();
        held->Swap(lines);
        part->segments.push_back({std::move(held), nullptr});
        return;
    }
    // A stretch grows to kStretch at most; beyond it the lines start the next one.
    if (part->segments.empty() || !part->segments.back().lines ||
        part->segments.back().lines->Text().size() + lines.Text().size() > kStretch) {
        part->segments.push_back(
            {Buffer(ShortBuffers::Room(lines.Text().size()), buffers_), nullptr});
    }
    part->segments.back().lines->Take(lines);
}

void OrderedWriter::AddLines(Part* part, std::unique_ptr<HeldLines>& lines) {
    if (lines->Empty()) return;
    heldBytes_ += lines->Text().size();
    if (IsHead(part)) {
        ready_.Add(std::move(lines));
        madeReady_ = true;
        return;
    }
    NoteHeld(part);
    part->segments.push_back({std::move(lines), nullptr});
}

std::unique_ptr<HeldLines> OrderedWriter::Packed(HeldLines& lines, ShortBuffers& buffers) {
    std::unique_ptr<HeldLines> packed = Buffer(ShortBuffers::Room(lines.Text().size()), &buffers);
    packed->Take(lines);
    return packed;
}

// Those the writing thread wrote from come round again; made afresh, the buffer would come from
// the heap that the thread which frees it last must lock too.
std::unique_ptr<HeldLines> OrderedWriter::Buffer(std::size_t room, ShortBuffers* buffers) {
    std::unique_ptr<HeldLines> buffer = buffers != nullptr ? buffers->Take(room) : nullptr;
    if (buffer == nullptr) {
        buffer = std::make_unique<HeldLines>();
        buffer->Reserve(room);
    }
    return buffer;
}

void OrderedWriter::NoteHeld(Part* part) {
    if (lastHeld_ == nullptr || ComesFirst(lastHeld_, part)) lastHeld_ = part;
}

void OrderedWriter::Finish(Part* part) {
    part->finished = true;
    ++heldParts_;
    Advance(false);
}

bool OrderedWriter::IsHead(const Part* part) const {
    return !cursor_.empty() && cursor_.back().first == part &&
           cursor_.back().second == part->segments.size();
}

// The cursor holds the parts it is inside of, one per level from the root down.
bool OrderedWriter::IsInParentOf(const Part* part) const {
    const Part* parent = part->parent;
    if (parent == nullptr) return false;
    const auto depth = static_cast<std::size_t>(parent->depth);
    return depth < cursor_.size() && cursor_[depth].first == parent;
}

void OrderedWriter::ReadyAll() {
    Advance(true);
}

bool OrderedWriter::TakeReady(StretchList& out) {
    if (ready_.Empty()) return false;
    heldBytes_ -= ready_.Bytes();
    out.TakeAll(ready_);
    return true;
}

// Makes stretches ready while they are next in walk order. It goes into a sub-folder's part as soon
// as it is reached, started or not, so that part's lines go straight out once a worker has it.
void OrderedWriter::Advance(bool all) {
    while (!cursor_.empty()) {
        auto& [part, next] = cursor_.back();
        if (next < part->segments.size()) {
            Segment& segment = part->segments[next];
            if (segment.lines) {
                ready_.Add(std::move(segment.lines));
                madeReady_ = true;
                ++next;
            } else {
                cursor_.emplace_back(segment.part.get(), 0);
            }
            continue;
        }
        if (!part->finished && !all) return;
        if (part->finished) --heldParts_;
        // Every line before its end is ready now: none is held after where the writer is.
        if (part == lastHeld_) lastHeld_ = nullptr;
        cursor_.pop_back();
        if (!cursor_.empty()) {
            auto& [parent, place] = cursor_.back();
            Recycle(std::move(parent->segments[place].part));
            ++place;
        }
    }
}

// The part above `part` at `depth` (its own depth or less).
static const OrderedWriter::Part* Above(const OrderedWriter::Part* part, int depth) {
    while (part->depth > depth) {
        part = part->skip != nullptr && part->skip->depth >= depth ? part->skip : part->parent;
    }
    return part;
}

bool OrderedWriter::ComesFirst(const Part* a, const Part* b) {
    if (a == b) return false;
    a = Above(a, b->depth);
    if (a == b) return false;  // b holds a
    b = Above(b, a->depth);
    if (a == b) return true;  // a holds b
    // At one depth, parts with different parts kSkipLevels above meet above those.
    while (a->parent != b->parent) {
        const bool apart = a->skip != b->skip;
        a = apart ? a->skip : a->parent;
        b = apart ? b->skip : b->parent;
    }
    return a->index < b->index;
}

}  // namespace extsweep
