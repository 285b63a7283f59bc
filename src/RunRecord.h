// Everything a run writes, and the exit status that follows from it. The walk and the handler
// report what they meet; this is the one piece that turns it into output and a status.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "RecordLines.h"

namespace extsweep {

class RunRecord final : public RecordLines {
  public:
    RunRecord();

    // Text of the command front end (the usage text, its messages), written as it is.
    void Write(std::string_view text);

    // Appends lines gathered elsewhere, in the order given, as if they had been added here.
    bool Append(RecordLines& lines);

    // The totals line, with no line break at its end.
    void Totals();

    // Writes what is held back; false when the output failed, now or earlier.
    bool Flush();
    bool Failed() const { return failed_; }

    // With several workers, a full block is not written where it fills up, under the
    // scheduler's lock, but queued: the worker that filled it takes it (TakeBlocks, under the
    // lock) and writes it after letting go of the lock (WriteBlocks, from any thread), so the
    // others walk on meanwhile. Blocks go out in the order they were taken. The first line is
    // still written at once.
    struct Blocks {
        std::vector<std::string> texts;
        std::uint64_t turn = 0;
    };
    void QueueBlocks() { queueBlocks_ = true; }
    Blocks TakeBlocks();
    void WriteBlocks(Blocks& blocks);
    // True once a line has reached the output.
    bool WroteLine() const { return wroteLine_; }

    // The status of a run that reached the walk: the stop request's when there was one, else
    // whether the output failed, else whether any file or folder was left undone.
    int ExitStatus() const;

  private:
    bool Added() override;
    void QueueBlock();

    bool flushEachLine_;
    bool wroteLine_ = false;
    std::atomic<bool> failed_{false};
    bool queueBlocks_ = false;
    std::vector<std::string> ready_;  // full blocks not yet taken
    std::uint64_t turns_ = 0;         // blocks taken so far
    std::mutex writing_;
    std::condition_variable nextTurn_;
    std::uint64_t written_ = 0;         // blocks written so far
    std::vector<std::string> emptied_;  // written blocks, to be filled again
};

}  // namespace extsweep
