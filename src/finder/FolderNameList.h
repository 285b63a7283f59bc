// The folders a run leaves out (-exclude): names compared as extensions are, without regard
// to case, each against the whole name of a folder the walk meets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace extsweep {

class FolderNameList {
  public:
    // Adds every comma-separated item of `list` (see SplitList). An empty item names no
    // folder and is dropped.
    void AddItems(std::string_view list);

    bool Empty() const { return names_.empty(); }

    // True when `name`, a folder's own name, equals one of the items.
    bool Matches(std::string_view name) const;

  private:
    std::vector<std::string> names_;
};

}  // namespace extsweep
