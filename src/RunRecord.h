// Everything a run writes, and the exit status that follows from it. The walk and the handler
// report what they meet; this is the one piece that turns it into text and a status.
#pragma once

#include <string>
#include <string_view>

namespace extsweep {

class RunRecord {
  public:
    RunRecord();

    // Text of the command front end (the usage text, its messages), written as it is.
    void Write(std::string_view text);

    // The sweep's lines. Each returns false once the output can no longer be written, so the
    // walk can stop before it deletes files whose lines nobody can read.
    bool Deleted(std::string_view path);
    bool MarkedForDelete(std::string_view path);
    bool NotDeleted(std::string_view path);
    bool NotListed(std::string_view path);
    // The totals line, with no line break at its end.
    void Totals();

    // Writes what is held back; false when the output failed, now or earlier.
    bool Flush();

    // The status of a run that reached the walk: the stop request's when there was one, else
    // whether the output failed, else whether any file or folder was left undone.
    int ExitStatus() const;

  private:
    bool Line(std::string_view prefix, std::string_view path, std::string_view suffix);

    std::string buffer_;
    bool flushEachLine_;
    bool wroteLine_ = false;
    bool failed_ = false;
    bool incomplete_ = false;
    long long found_ = 0;
    long long deleted_ = 0;
};

}  // namespace extsweep
