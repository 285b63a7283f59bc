#include "finder/ExtensionFinder.h"

#include "finder/OneThreadWalk.h"

namespace extsweep {

void ExtensionFinder::Search() {
    WalkOnOneThread(*handler_);
}

void ExtensionFinder::WalkOnOneThread(FoundHandler& handler) const {
    OneThreadWalk(*this, handler).Run();
}

// A folder is entered unless it is a link or one of the folders left out by name; a file is
// handled when its extension is listed;
// an entry the system cannot tell is left alone, and its folder counts as not fully listed.
ExtensionFinder::Step ExtensionFinder::StepFor(const FolderEntry& entry) const {
    switch (entry.kind) {
        case EntryKind::kFolder:
            return excludedFolders_.Matches(entry.name) ? Step::kPass : Step::kEnter;
        case EntryKind::kFolderLink:
            return Step::kPass;
        case EntryKind::kUnknown:
            return Step::kUnexamined;
        case EntryKind::kFile:
            break;
    }
    return extensions_.Matches(entry.name) ? Step::kHandle : Step::kPass;
}

// The root is opened by its path, or as the current folder itself; every folder below it
// relative to its parent's listing. A folder beyond kMaxDepth is not opened at all.
bool ExtensionFinder::OpenFolder(FolderListing& listing, const FolderListing* parent,
                                 const char* name, const std::string& path, int depth) const {
    if (depth > kMaxDepth) return false;
    if (parent != nullptr) return listing.Open(parent, name, path);
    return rootIsCurrent_ ? listing.OpenCurrent() : listing.Open(nullptr, nullptr, path);
}

}  // namespace extsweep
