#include "finder/DeleteHandler.h"

#include "RecordLines.h"
#include "platform/Platform.h"

namespace extsweep {

// A file is removed and its line handed to the record before the walk takes the next entry;
// when the record cannot be written any more, the walk stops here, after the file in hand. A
// report names the run's own log as the real run would: kept, with its error line.
bool DeleteHandler::OnFound(const FoundFile& file) {
    if (reportOnly_) {
        if (file.folder.IsOutputFile(file.name)) return record_.NotDeleted(file.path);
        return record_.MarkedForDelete(file.path);
    }
    if (file.folder.RemoveFile(file.name, file.path)) return record_.Deleted(file.path);
    return record_.NotDeleted(file.path);
}

bool DeleteHandler::OnNotListed(const char* path) {
    return record_.NotListed(path);
}

}  // namespace extsweep
