// Lines of the record that are not written yet, with the counts they carry. The record itself
// is one of these; a walk on several threads fills one per stretch of a folder and hands them
// to the ordered writer. A stretch is the one word for a run of lines.
#pragma once

#include <string>
#include <string_view>

namespace extsweep {

class RecordLines {
  public:
    RecordLines() = default;
    RecordLines(const RecordLines&) = delete;
    RecordLines& operator=(const RecordLines&) = delete;

    // The sweep's lines. Each returns false once the lines can no longer reach the output, so
    // the walk can stop before it deletes files whose lines nobody can read.
    bool Deleted(std::string_view path);
    bool MarkedForDelete(std::string_view path);
    bool NotDeleted(std::string_view path);
    bool NotListed(std::string_view path);

    const std::string& Text() const { return text_; }
    bool Empty() const { return text_.empty(); }

  protected:
    ~RecordLines() = default;
    // Called after each line; RunRecord writes from here.
    virtual bool Added() { return true; }
    // Moves the lines and counts of `other` to the end of these.
    void Take(RecordLines& other);
    // Moves only the counts of `other` to these: its lines are written straight from it.
    void TakeCounts(RecordLines& other);

    std::string text_;
    long long found_ = 0;
    long long deleted_ = 0;
    bool incomplete_ = false;

  private:
    bool Line(std::string_view prefix, std::string_view path, std::string_view suffix);
};

// Lines that one worker of the walk gathers for the folder in hand, and a stretch of them held
// for the writer.
class HeldLines final : public RecordLines {
  public:
    using RecordLines::Take;
    using RecordLines::TakeCounts;
    void Reserve(std::string::size_type size) { text_.reserve(size); }
    // Room left in the buffer before it must grow.
    std::string::size_type Room() const { return text_.capacity() - text_.size(); }
    // Trades lines, counts and buffers with `other`: no byte is copied.
    void Swap(HeldLines& other) noexcept;
    // Drops the lines and counts, keeping the buffer.
    void Clear();
};

}  // namespace extsweep
