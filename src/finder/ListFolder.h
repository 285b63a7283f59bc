// The handling of one folder's listing, the one loop of both walks. Included by the two
// sources that walk: the one thread's (ExtensionFinder.cpp) and the workers' (ParallelWalk.cpp).
#pragma once

#include "finder/ExtensionFinder.h"
#include "finder/PathFunctions.h"
#include "platform/Platform.h"

namespace extsweep {

// Opens the task's folder relative to its parent, unless it was put aside and is open already,
// and goes through its entries from where it stopped: each is passed over, entered, handled or
// left unexamined as StepFor says, and a folder that could not be listed, or not completely, is
// reported. `walk.path` is the one buffer every path is built in: Resume puts the folder's path
// and one separator in it, and each entry's name goes after them, so a file costs no
// allocation. What the two walks do differently is the walk's to say (Walk is OneThreadWalk or
// WorkerWalk): where a sub-folder goes (Enter; false puts this folder aside, and the rest of
// it waits), what handling a match takes, and when to stop. A false answer of the handler
// stops the walk after the file in hand.
template <class Walk>
ExtensionFinder::Outcome ExtensionFinder::ListFolder(Walk& walk, typename Walk::Task& task) const {
    if (!walk.Open(task)) return walk.NotListed(task) ? Outcome::kDone : Outcome::kStopped;
    std::string& path = walk.path;
    const std::string::size_type base = walk.Resume(task);
    const Outcome held = walk.HandleMatchInHand(task, base);
    if (held != Outcome::kDone) return held;
    FolderListing& listing = walk.Listing(task);
    FolderEntry entry;
    for (;;) {
        if (walk.Stopping()) return Outcome::kStopped;
        if (!listing.Next(entry)) break;
        switch (StepFor(entry)) {
            case Step::kPass:
                break;
            case Step::kEnter:
                PutName(path, base, entry.name);
                if (!walk.Enter(task, entry.name)) return Outcome::kPutAside;
                break;
            case Step::kUnexamined:
                task.incomplete = true;
                break;
            case Step::kHandle: {
                PutName(path, base, entry.name);
                const Outcome handled = walk.Found(task, entry.name);
                if (handled != Outcome::kDone) return handled;
                break;
            }
        }
    }
    if ((listing.Failed() || task.incomplete) && !walk.NotListed(task)) return Outcome::kStopped;
    return Outcome::kDone;
}

}  // namespace extsweep
