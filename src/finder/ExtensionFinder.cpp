#include "finder/ExtensionFinder.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "finder/ListFolder.h"
#include "finder/PathFunctions.h"
#include "platform/Platform.h"

namespace extsweep {

// The walk on the calling thread alone keeps its folders on a stack of its own rather than the
// thread's, so the depth it reaches does not depend on the size of the stack it runs on. A
// sub-folder is walked the moment it is met: its parent is put aside below it, and resumed
// where it stopped once the sub-folder is done. `path` holds the path of the folder on top,
// then a separator, then the entry's name: the folders below it are its ancestors, and their
// paths are the start of it.
class ExtensionFinder::OneThreadWalk {
  public:
    // One folder on the stack: its listing, and where its own path and the path of its entries
    // begin in `path`.
    struct Task {
        FolderListing listing;
        std::string::size_type pathLength = 0;  // the folder's path
        std::string::size_type base = 0;        // and one separator; 0 until the folder is open
        bool incomplete = false;                // an entry of it could not be examined
    };

    OneThreadWalk(const ExtensionFinder& finder, FoundHandler& handler)
        : path(finder.root_), finder_(finder), handler_(handler) {}

    std::string path;

    void Run() {
        Descend();
        while (!folders_.empty()) {
            switch (finder_.ListFolder(*this, *folders_.back())) {
                case Outcome::kDone:
                    folders_.pop_back();
                    break;
                case Outcome::kPutAside:
                    Descend();
                    break;
                case Outcome::kStopped:
                    return;
            }
        }
    }

    // The folder on top is opened relative to the one below it, by its name, which `path` ends
    // in; the root by its path.
    bool Open(Task& task) {
        if (task.base != 0) return true;
        const std::size_t below = folders_.size() - 1;
        const Task* parent = below > 0 ? folders_[below - 1].get() : nullptr;
        const char* name = parent != nullptr ? path.c_str() + parent->base : nullptr;
        return finder_.OpenFolder(task.listing, parent != nullptr ? &parent->listing : nullptr,
                                  name, path, static_cast<int>(below));
    }
    std::string::size_type Resume(Task& task) {
        if (task.base == 0) task.base = EndWithSeparator(path);
        return task.base;
    }
    FolderListing& Listing(Task& task) { return task.listing; }
    // The sub-folder, whose path `path` holds, is walked now.
    bool Enter(Task&, const char*) { return false; }
    bool Stopping() const { return StopStatus() != 0; }
    // A match is handled the moment it is met, so none is ever in hand.
    Outcome HandleMatchInHand(Task&, std::string::size_type) { return Outcome::kDone; }
    Outcome Found(Task& task, const char* name) {
        return handler_.OnFound({task.listing, name, path.c_str()}) ? Outcome::kDone
                                                                    : Outcome::kStopped;
    }
    bool NotListed(Task& task) {
        path.resize(task.pathLength);
        return handler_.OnNotListed(path.c_str());
    }

  private:
    // Puts the folder whose path `path` holds on top, to be opened and listed next.
    void Descend() {
        folders_.push_back(std::make_unique<Task>());
        folders_.back()->pathLength = path.size();
    }

    const ExtensionFinder& finder_;
    FoundHandler& handler_;
    std::vector<std::unique_ptr<Task>> folders_;
};

void ExtensionFinder::Search() {
    WalkOnOneThread(*handler_);
}

void ExtensionFinder::WalkOnOneThread(FoundHandler& handler) const {
    OneThreadWalk(*this, handler).Run();
}

// Read a folder at a time, each folder opened in its parent once the parent is read whole,
// and only as far as the bounds: a tree past them (a root of many sub-folders is found so at
// its first listing), or one slow to list (a cold disk, a network share), is left to the
// workers at once. A root that cannot be listed is small too.
bool ExtensionFinder::TreeIsSmall(std::chrono::microseconds within) const {
    const auto until = std::chrono::steady_clock::now() + within;
    struct Read {
        std::unique_ptr<FolderListing> listing;
        int depth;
    };
    std::vector<Read> folders;
    folders.push_back({std::make_unique<FolderListing>(), 0});
    if (!OpenFolder(*folders.back().listing, nullptr, nullptr, root_, 0)) return true;
    int entries = 0;
    int found = 1;
    std::vector<std::string> names;
    for (std::size_t next = 0; next < folders.size(); ++next) {
        FolderListing& folder = *folders[next].listing;
        const int depth = folders[next].depth + 1;
        FolderEntry entry;
        names.clear();
        while (folder.Next(entry)) {
            if (++entries > kSmallTreeEntries) return false;
            if (StepFor(entry) != Step::kEnter) continue;
            if (++found > kSmallTreeFolders) return false;
            names.emplace_back(entry.name);
        }
        for (const std::string& name : names) {
            if (std::chrono::steady_clock::now() > until) return false;
            auto sub = std::make_unique<FolderListing>();
            if (OpenFolder(*sub, &folder, name.c_str(), std::string(), depth)) {
                folders.push_back({std::move(sub), depth});
            }
        }
    }
    return std::chrono::steady_clock::now() <= until;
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
