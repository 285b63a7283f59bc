// Deletes (or, in report-only mode, names) each file the finder reports, and tells the record
// what became of it.
#pragma once

#include "finder/FoundHandler.h"

namespace extsweep {

class RunRecord;

class DeleteHandler : public FoundHandler {
  public:
    explicit DeleteHandler(RunRecord& record) : record_(record) {}

    void SetReportOnly(bool reportOnly) { reportOnly_ = reportOnly; }
    bool OnFound(const FoundFile* file, bool finished) override;
    bool OnNotListed(const char* path) override;

  private:
    RunRecord& record_;
    bool reportOnly_ = true;
};

}  // namespace extsweep
