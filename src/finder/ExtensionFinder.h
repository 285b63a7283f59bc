// Walks a folder tree and hands every file whose extension is in its list to a handler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "finder/FoundHandler.h"

namespace extsweep {

class FolderListing;

class ExtensionFinder {
  public:
    void SetRootPath(std::string path) { root_ = std::move(path); }
    void SetHandler(FoundHandler* handler) { handler_ = handler; }

    // Adds an item such as "obj" (no dot) unless an equal one, without regard to case, is there
    // already. The item "*" matches every file; an empty item matches files without extension.
    void AddExtension(std::string_view item);

    // True when the file name's extension equals one of the items, or "*" is among them. A
    // file matches at most once, however many items it equals.
    bool Matches(std::string_view name) const;

    // Walks the tree below the root depth-first, in listing order, reporting each match the
    // moment it is met, then tells the handler the walk is over. A folder that cannot be listed
    // is reported with "Error listing" and the walk goes on. Links to folders are never
    // followed. A stop request or a failed write ends the walk early; the handler still gets
    // its final call.
    void Search();

    // True when any folder of the last walks could not be listed completely.
    bool ListingFailed() const { return listingFailed_; }

    const std::vector<std::string>& Extensions() const { return extensions_; }

  private:
    bool Stopping() const;
    void SearchFolder(const FolderListing* parent, const char* name, std::string& path);

    std::vector<std::string> extensions_;  // newest first
    bool matchesAll_ = false;
    std::string root_;
    FoundHandler* handler_ = nullptr;
    bool listingFailed_ = false;
};

}  // namespace extsweep
