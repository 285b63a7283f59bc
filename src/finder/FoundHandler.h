// The callback through which the finder reports what it finds.
#pragma once

namespace extsweep {

class FolderListing;

// One matching file: the folder it was listed in, its name there, and its full path as the
// walk formed it (the path is for messages; the folder and name reach the file itself).
struct FoundFile {
    const FolderListing& folder;
    const char* name;
    const char* path;
};

class FoundHandler {
  public:
    // Called once for every matching file (finished false) the moment it is met, and once with
    // a null file and finished true when the walk is over.
    virtual void OnFound(const FoundFile* file, bool finished) = 0;

  protected:
    ~FoundHandler() = default;
};

}  // namespace extsweep
