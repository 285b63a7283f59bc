// The walk on the calling thread alone. Included by the two sources that run it: the one
// thread's (ExtensionFinder.cpp) and the workers' (ParallelWalk.cpp), whose walk begins as this
// one and hands the folders it has open to the workers once the tree proves big enough.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "finder/ExtensionFinder.h"
#include "finder/FolderScheduler.h"
#include "finder/ListFolder.h"
#include "finder/PathFunctions.h"
#include "platform/Platform.h"

namespace extsweep {

// How long the walk on the calling thread goes on alone before it hands over to workers: until
// it has met more than kAloneEntries entries or entered more than kAloneFolders folders, or its
// folders took `alone` to open in all, or with `at`, up to that entry exactly. The time is for
// a tree slow to list (a cold disk, a network share), where the workers open folders side by
// side; the time the handler takes (deleting) does not count, so a small tree is swept alone
// whatever is done with its files. Past the bounds the walk hands over only from a sub-folder,
// with the rest of its parent left for another worker: a single folder is one listing, which
// only one thread can go through, and the workers would cost it their start and their hand-in
// of every line.
class ExtensionFinder::Alone {
  public:
    Alone(std::chrono::microseconds alone, int at) : alone_(alone), at_(at) {}
    // A folder was entered, and took `took` to open.
    void Opened(std::chrono::steady_clock::duration took) {
        opening_ += took;
        ++entered_;
        if (opening_ >= alone_ || entered_ > kAloneFolders) due_ = true;
    }
    // Asked before each entry, with the number of folders open.
    bool Over(std::size_t open) {
        ++entries_;
        if (at_ > 0) return entries_ == at_;
        if (entries_ > kAloneEntries) due_ = true;
        return due_ && open > 1;
    }

  private:
    const std::chrono::steady_clock::duration alone_;
    const int at_;
    std::chrono::steady_clock::duration opening_{0};
    int entered_ = 0;
    long entries_ = 0;
    bool due_ = false;
};

// It keeps its folders on a stack of its own rather than the thread's, so the depth it reaches
// does not depend on the size of the stack it runs on. A sub-folder is walked the moment it is
// met: its parent is put aside below it, and resumed where it stopped once the sub-folder is
// done. `path` holds the path of the folder on top, then a separator, then the entry's name:
// the folders below it are its ancestors, and their paths are the start of it.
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

    // `alone`, where given, says when the walk should stop and leave the rest of the tree to
    // workers (Rest).
    OneThreadWalk(const ExtensionFinder& finder, FoundHandler& handler, Alone* alone = nullptr)
        : path(finder.root_), finder_(finder), handler_(handler), alone_(alone) {
        Descend();
    }

    std::string path;

    // Walks the tree, or goes on where it stopped; false when it stopped to hand the rest
    // over, true when it is over (or stopped for good).
    bool Run() {
        handingOver_ = false;
        while (!folders_.empty()) {
            switch (finder_.ListFolder(*this, *folders_.back())) {
                case Outcome::kDone:
                    folders_.pop_back();
                    break;
                case Outcome::kPutAside:
                    Descend();
                    break;
                case Outcome::kStopped:
                    return !handingOver_;
            }
        }
        return true;
    }

    // Where Run stopped to hand over, every folder on the stack is open, each listed up to the
    // entry it stopped at (its sub-folder's, or for the one on top, the next to come): the rest
    // of each is a folder put aside, and in walk order the one on top comes first.
    std::vector<FolderTask> Rest() {
        std::vector<FolderTask> rest;
        rest.reserve(folders_.size());
        for (std::size_t depth = folders_.size(); depth-- > 0;) {
            const std::shared_ptr<Task>& folder = folders_[depth];
            FolderTask task;
            task.path = path.substr(0, folder->pathLength);
            task.depth = static_cast<int>(depth);
            task.listing = std::shared_ptr<FolderListing>(folder, &folder->listing);
            task.incomplete = folder->incomplete;
            rest.push_back(std::move(task));
        }
        folders_.clear();
        return rest;
    }

    // The folder on top is opened relative to the one below it, by its name, which `path` ends
    // in; the root by its path.
    bool Open(Task& task) {
        if (task.base != 0) return true;
        const std::size_t below = folders_.size() - 1;
        const Task* parent = below > 0 ? folders_[below - 1].get() : nullptr;
        const char* name = parent != nullptr ? path.c_str() + parent->base : nullptr;
        const FolderListing* in = parent != nullptr ? &parent->listing : nullptr;
        const auto start = alone_ != nullptr ? std::chrono::steady_clock::now()
                                             : std::chrono::steady_clock::time_point();
        const bool opened =
            finder_.OpenFolder(task.listing, in, name, path, static_cast<int>(below));
        if (alone_ != nullptr) alone_->Opened(std::chrono::steady_clock::now() - start);
        return opened;
    }
    std::string::size_type Resume(Task& task) {
        if (task.base == 0) task.base = EndWithSeparator(path);
        return task.base;
    }
    FolderListing& Listing(Task& task) { return task.listing; }
    // The sub-folder, whose path `path` holds, is walked now.
    bool Enter(Task&, const char*) { return false; }
    bool Stopping() {
        if (StopStatus() != 0) return true;
        if (alone_ == nullptr) return false;
        handingOver_ = alone_->Over(folders_.size());
        return handingOver_;
    }
    // From now on the walk goes on alone to its end.
    void AloneToTheEnd() { alone_ = nullptr; }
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
        folders_.push_back(std::make_shared<Task>());
        folders_.back()->pathLength = path.size();
    }

    const ExtensionFinder& finder_;
    FoundHandler& handler_;
    Alone* alone_;
    bool handingOver_ = false;
    std::vector<std::shared_ptr<Task>> folders_;
};

}  // namespace extsweep
