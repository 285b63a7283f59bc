// The callback through which the finder reports what it meets.
#pragma once

namespace extsweep {

class FolderListing;

// One matching file: the folder it was listed in, its name there, and its full path as the
// walk formed it. The file itself is reached through the folder and the name; the path is
// what the record shows.
struct FoundFile {
    const FolderListing& folder;
    const char* name;
    const char* path;
};

class FoundHandler {
  public:
    // Called once for every matching file (finished false) the moment it is met, and once with
    // a null file and finished true when the walk is over. False asks the walk to stop.
    virtual bool OnFound(const FoundFile* file, bool finished) = 0;

    // Called for a folder that could not be listed, or not completely, with its path. False
    // asks the walk to stop.
    virtual bool OnNotListed(const char* path) = 0;

    virtual ~FoundHandler() = default;
};

}  // namespace extsweep
