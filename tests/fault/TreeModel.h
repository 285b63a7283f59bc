// A reference model of one sweep, written apart from the tool: the tree as the system lists
// it, and the lines, status and removals a run over it must give.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace testsupport {

// One entry of a tree, children in the order the system lists them.
struct Node {
    std::string name;
    char kind = 'f';  // 'f' file, 'd' folder, 'l' link to a non-folder, 'F' link to a folder
    mode_t mode = 0;
    off_t size = 0;
    std::vector<Node> children;
};

// The tree at `path` (a link at the top is followed); false when `path` is no folder. Folders
// are reached through handles, so trees deeper than PATH_MAX are read whole.
bool ReadTree(const std::string& path, Node& tree);

// Every entry below `tree` as "relative-path kind size", for comparing trees before and after.
std::set<std::string> Describe(const Node& tree);

// One line of a walk: 'D' deleted, 'M' marked, 'E' not deletable, 'L' not listable; `rel` is
// relative to the walked folder ("" for the folder itself).
struct Report {
    char kind;
    std::string rel;
};

struct Sweep {
    std::vector<std::string> items;  // the extension items, as the command line gives them
    bool reportOnly = false;
    std::vector<std::string> excluded;  // folder names never entered below the walked folder
    bool unprivileged = false;  // permission bits count (the owner's: the run owns the tree)
    // Faults put in by FaultShim.c (its variables of the same names).
    bool noTypes = false;     // the listings give no entry types: each one is asked for
    int breakAfter = -1;      // a listing breaks off after this many entries; -1: none does
    std::string breakFolder;  // ... only that of folders with this name; empty: every one
};

// What a run over `tree` must report, in order. `tree` null: the root cannot be listed.
std::vector<Report> Expect(const Node* tree, const Sweep& sweep);

// The whole output of a run whose walked folder is spelt `shown`.
std::string Render(const std::vector<Report>& reports, const std::string& shown, bool reportOnly);

// The items of an extension list: split at each comma; an empty last item is no item.
std::vector<std::string> Items(const std::string& list);

// "" when the texts are equal, else where they first part, line by line (kept short: a line
// of a deep tree is tens of kilobytes).
std::string FirstDifference(const std::string& actual, const std::string& expected);

// The relative paths a run removes: those of its 'D' reports.
std::set<std::string> Removed(const std::vector<Report>& reports);

// `before` without the removed entries, with `prefix` + "/" before each removed path.
std::set<std::string> Without(std::set<std::string> before, const std::set<std::string>& removed,
                              const std::string& prefix);

}  // namespace testsupport
