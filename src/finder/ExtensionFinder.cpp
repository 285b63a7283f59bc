#include "finder/ExtensionFinder.h"

#include <memory>
#include <vector>

#include "finder/PathFunctions.h"
#include "platform/Platform.h"

namespace extsweep {

namespace {

// One open folder of the walk: its listing, where its own path and the path of its entries
// begin in the walk's path buffer, and whether anything in it could not be examined.
struct Level {
    FolderListing listing;
    std::string::size_type pathLength = 0;  // the folder's path
    std::string::size_type base = 0;        // the folder's path and one separator
    bool incomplete = false;
};

}  // namespace

// The walk keeps its open folders on a stack of its own rather than the thread's, so the depth
// it reaches does not depend on the size of the stack it runs on. `path` is the one buffer in
// which every path is built: it holds the deepest open folder's path, then a separator, then the
// entry's name, so a file costs no allocation.
void ExtensionFinder::Search() {
    std::string path = root_;
    std::vector<std::unique_ptr<Level>> levels;
    bool goOn = true;

    // Opens a folder below the one on top (or the root) and puts it on top; `path` holds the
    // folder's path.
    const auto enter = [&](const char* name) {
        auto level = std::make_unique<Level>();
        const FolderListing* parent = levels.empty() ? nullptr : &levels.back()->listing;
        if (!OpenFolder(level->listing, parent, name, path, static_cast<int>(levels.size()))) {
            goOn = handler_->OnNotListed(path.c_str());
            return;
        }
        level->pathLength = path.size();
        level->base = EndWithSeparator(path);
        levels.push_back(std::move(level));
    };

    enter(nullptr);
    FolderEntry entry;
    while (goOn && !levels.empty() && StopStatus() == 0) {
        Level& level = *levels.back();
        if (!level.listing.Next(entry)) {
            path.resize(level.pathLength);
            const bool failed = level.listing.Failed() || level.incomplete;
            levels.pop_back();
            if (failed) goOn = handler_->OnNotListed(path.c_str());
            continue;
        }
        switch (StepFor(entry)) {
            case Step::kPass:
                break;
            case Step::kEnter:
                PutName(path, level.base, entry.name);
                enter(entry.name);
                break;
            case Step::kUnexamined:
                level.incomplete = true;
                break;
            case Step::kHandle:
                PutName(path, level.base, entry.name);
                goOn = handler_->OnFound({level.listing, entry.name, path.c_str()});
                break;
        }
    }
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
