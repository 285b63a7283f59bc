/*
 * Gathers folder names from comma-separated lists and looks a name up by comparing it with each;
 * duplicates are kept, which changes no answer.
 */
#include "finder/FolderNameList.h"

#include "finder/SplitList.h"
#include "platform/Platform.h"

namespace extsweep {

void FolderNameList::AddItems(std::string_view list) {
    for (const std::string_view item : SplitList(list)) {
        if (!item.empty()) names_.emplace_back(item);
    }
}

bool FolderNameList::Matches(std::string_view name) const {
    for (const std::string& excluded : names_) {
        if (EqualsNoCase(excluded, name)) return true;
    }
    return false;
}

}  // namespace extsweep
