// Deletes (or, in report-only mode, names) each file the finder reports, one line each, and
// writes the totals at the end of the walk.
#pragma once

#include "finder/FoundHandler.h"

namespace extsweep {

class DeleteHandler : public FoundHandler {
  public:
    void SetReportOnly(bool reportOnly) { reportOnly_ = reportOnly; }
    void OnFound(const FoundFile* file, bool finished) override;

    long long FoundCount() const { return found_; }
    long long DeletedCount() const { return deleted_; }
    // True when any file could not be deleted.
    bool DeleteFailed() const { return deleteFailed_; }

  private:
    bool reportOnly_ = true;
    long long found_ = 0;
    long long deleted_ = 0;
    bool deleteFailed_ = false;
};

}  // namespace extsweep
