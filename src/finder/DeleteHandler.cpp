#include "finder/DeleteHandler.h"

#include <cstdio>

#include "platform/Platform.h"

namespace extsweep {

// The totals line ends without a line break: it is the last thing a run writes, but for the
// report-mode notice, which brings its own. The per-file lines are written piece by piece
// rather than through printf: a sweep writes one per match, and parsing the format for each
// cost more than the rest of the program's own work.
void DeleteHandler::OnFound(const FoundFile* file, bool finished) {
    if (finished) {
        std::printf("Total files found: %lld, Total files deleted: %lld", found_, deleted_);
        return;
    }
    ++found_;
    if (reportOnly_) {
        std::fputs(file->path, stdout);
        std::fputs(" marked for delete.\n", stdout);
        return;
    }
    if (file->folder.RemoveFile(file->name, file->path)) {
        std::fputs("Deleted: ", stdout);
        std::fputs(file->path, stdout);
        std::fputc('\n', stdout);
        ++deleted_;
    } else {
        std::printf("Error deleteing: %s\n", file->path);
        deleteFailed_ = true;
    }
}

}  // namespace extsweep
