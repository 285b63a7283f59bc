#include "finder/DeleteHandler.h"

#include <cstdio>

#include "platform/Platform.h"

namespace extsweep {

// The totals line ends without a line break: it is the last thing a run writes, but for the
// report-mode notice, which brings its own.
void DeleteHandler::OnFound(const FoundFile* file, bool finished) {
    if (finished) {
        std::printf("Total files found: %lld, Total files deleted: %lld", found_, deleted_);
        return;
    }
    ++found_;
    if (reportOnly_) {
        std::printf("%s marked for delete.\n", file->path);
        return;
    }
    if (file->folder.RemoveFile(file->name, file->path)) {
        std::printf("Deleted: %s\n", file->path);
        ++deleted_;
    } else {
        std::printf("Error deleteing: %s\n", file->path);
        deleteFailed_ = true;
    }
}

}  // namespace extsweep
