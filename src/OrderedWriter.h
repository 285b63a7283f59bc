// Writes the lines of a walk that runs on several threads in the order of the one-thread walk.
// Each folder's part of the record is a row of stretches of lines and places of sub-folders, in
// the order its listing delivered them; the writer goes through the tree depth-first and writes
// every stretch once everything before it is written. Not thread-safe: the scheduler calls it
// under its lock.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "RecordLines.h"

namespace extsweep {

class RunRecord;

class OrderedWriter {
  public:
    struct Folder;

    explicit OrderedWriter(RunRecord& record);
    ~OrderedWriter();
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    // The root folder's part.
    Folder* Root() const { return root_.get(); }
    // A place for a sub-folder at the end of `parent`'s part so far.
    Folder* AddFolder(Folder* parent);
    // Moves `lines` to the end of the folder's part, and writes whatever is then in order.
    void AddLines(Folder* folder, HeldLines& lines);
    // The folder's part is complete.
    void Finish(Folder* folder);

    // True when everything before the end of the folder's part so far is written, so lines
    // added to it go straight out.
    bool IsHead(const Folder* folder) const;
    // Bytes of lines held back, and folders finished but not yet written.
    std::size_t HeldBytes() const { return heldBytes_; }
    std::size_t HeldFolders() const { return heldFolders_; }

    // Writes every line still held, in walk order, passing over the parts that were never
    // finished: what a stopped walk did.
    void WriteAll();

    // Whether folder `a` comes before folder `b` in the depth-first walk.
    static bool ComesFirst(const Folder* a, const Folder* b);

    // Lines are handed over and held in stretches of about this size.
    static constexpr std::size_t kStretch = 16 << 10;

  private:
    void Advance(bool all);

    RunRecord& record_;
    std::unique_ptr<Folder> root_;
    std::vector<std::pair<Folder*, std::size_t>> cursor_;  // the folders being written
    std::size_t heldBytes_ = 0;
    std::size_t heldFolders_ = 0;
};

}  // namespace extsweep
