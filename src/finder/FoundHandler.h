// The callback through which the finder reports what it meets.
#pragma once

namespace extsweep {

class FolderListing;

// One matching file: the folder it was listed in, its name there, and its full path as the
// walk formed it. The path is what the record shows; the platform reaches the file by its name,
// relative to the folder's handle.
struct FoundFile {
    const FolderListing& folder;
    const char* name;
    const char* path;
};

class FoundHandler {
  public:
    // Called once for every matching file, the moment it is met. False asks the walk to stop.
    virtual bool OnFound(const FoundFile& file) = 0;

    // Called for a folder that could not be listed, or not completely, with its path. False
    // asks the walk to stop.
    virtual bool OnNotListed(const char* path) = 0;

    virtual ~FoundHandler() = default;
};

}  // namespace extsweep
