// The extension list of a run: its grammar (items separated by commas, "*" for every file, an
// empty item for files without extension) and the test of a file name against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace extsweep {

class ExtensionList {
  public:
    // Adds every comma-separated item of `list` (see SplitList).
    void AddItems(std::string_view list);

    // Adds an item such as "obj" (no dot) unless an equal one, without regard to case, is there
    // already.
    void AddItem(std::string_view item);

    // True when the file name's extension equals one of the items, or "*" is among them. A
    // file matches at most once, however many items it equals.
    bool Matches(std::string_view name) const;

  private:
    std::vector<std::string> items_;  // newest first
    bool matchesAll_ = false;
};

}  // namespace extsweep
