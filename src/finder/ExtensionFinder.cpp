#include "finder/ExtensionFinder.h"

#include <cstdio>
#include <cstring>

#include "finder/PathFunctions.h"
#include "platform/Platform.h"

namespace extsweep {

void ExtensionFinder::AddExtension(std::string_view item) {
    for (const std::string& existing : extensions_) {
        if (EqualsNoCase(existing, item)) return;
    }
    extensions_.insert(extensions_.begin(), std::string(item));
    if (item == "*") matchesAll_ = true;
}

bool ExtensionFinder::Matches(std::string_view name) const {
    if (matchesAll_) return true;
    const std::string_view extension = GetExtension(name);
    for (const std::string& item : extensions_) {
        if (EqualsNoCase(item, extension)) return true;
    }
    return false;
}

// Checked between entries, never between removing a file and writing its line: a stop request
// or an output nobody reads (a write failed) ends the walk after the file in hand.
bool ExtensionFinder::Stopping() const {
    return StopStatus() != 0 || std::ferror(stdout) != 0;
}

void ExtensionFinder::Search() {
    std::string path = root_;
    SearchFolder(nullptr, nullptr, path);
    if (handler_ != nullptr) handler_->OnFound(nullptr, true);
}

// `path` holds the folder's path on entry and is handed back unchanged; in between it is the
// one buffer in which every path below this folder is built, so a file costs no allocation.
void ExtensionFinder::SearchFolder(const FolderListing* parent, const char* name,
                                   std::string& path) {
    FolderListing listing;
    if (!listing.Open(parent, name, path)) {
        std::printf("Error listing: %s\n", path.c_str());
        listingFailed_ = true;
        return;
    }
    // One separator stands between the folder and each name, whether or not the folder was
    // given with a trailing one: the roots "C:\" and "C:" both give "C:\sub".
    const std::string::size_type folderLength = path.size();
    if (!HasTrailingSlash(path)) path += kPathSeparator;
    const std::string::size_type base = path.size();

    FolderEntry entry;
    while (!Stopping() && listing.Next(entry)) {
        switch (entry.kind) {
            case EntryKind::kFolder:
                if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) break;
                path.resize(base);
                path += entry.name;
                SearchFolder(&listing, entry.name, path);
                break;
            case EntryKind::kFolderLink:
                break;
            case EntryKind::kFile:
                if (!Matches(entry.name)) break;
                path.resize(base);
                path += entry.name;
                if (handler_ != nullptr) {
                    const FoundFile file{listing, entry.name, path.c_str()};
                    handler_->OnFound(&file, false);
                }
                break;
        }
    }
    path.resize(folderLength);
    if (listing.Failed()) {
        std::printf("Error listing: %s\n", path.c_str());
        listingFailed_ = true;
    }
}

}  // namespace extsweep
