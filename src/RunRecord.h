// Everything a run writes, and the exit status that follows from it. The walk and the handler
// report what they meet; this is the one piece that turns it into output and a status. It
// lives on one thread: with workers, the one that writes the record (see ParallelWalk.cpp).
#pragma once

#include <string>
#include <string_view>

#include "RecordLines.h"
#include "StretchList.h"

namespace extsweep {

class RunRecord final : public RecordLines {
  public:
    RunRecord();

    // Text of the command front end (the usage text, its messages), written as it is.
    void Write(std::string_view text);

    // Appends stretches gathered elsewhere, in the order given, as if they had been added here,
    // and empties the list. A block's worth or more goes out at once, straight from their
    // buffers, after what the block holds.
    bool Append(StretchList& lines);

    // The totals line, with no line break at its end.
    void Totals();

    // Writes what is held back; false when the output failed, now or earlier.
    bool Flush();
    bool Failed() const { return failed_; }

    // True once a line has reached the output.
    bool WroteLine() const { return wroteLine_; }
    // Whether each line is written the moment it is added (to a terminal, and until the first
    // line is out), rather than a block of them at a time.
    bool WantsEveryLine() const { return flushEachLine_ || !wroteLine_; }

    // A file system takes a few large writes much faster than many small ones.
    static constexpr std::string::size_type kBlock = 1 << 16;

    // The status of a run that reached the walk: the stop request's when there was one, else
    // whether the output failed, else whether any file or folder was left undone.
    int ExitStatus() const;

  private:
    bool Added() override;

    bool flushEachLine_;
    bool wroteLine_ = false;
    bool failed_ = false;
};

}  // namespace extsweep
