// Deletes (or, in report-only mode, names) each file the finder reports, and tells the record
// what became of it.
#pragma once

#include "finder/FoundHandler.h"

namespace extsweep {

class RecordLines;

class DeleteHandler : public FoundHandler {
  public:
    // The lines go to `lines`: the run's record itself, or the lines a worker gathers.
    explicit DeleteHandler(RecordLines& lines) : record_(lines) {}

    void SetReportOnly(bool reportOnly) { reportOnly_ = reportOnly; }
    bool OnFound(const FoundFile& file) override;
    bool OnNotListed(const char* path) override;

  private:
    RecordLines& record_;
    bool reportOnly_ = true;
};

}  // namespace extsweep
