/*
 * Collects the listed extensions without duplicates and compares a file name's extension with each
 * in turn.
 */
#include "finder/ExtensionList.h"

#include "finder/PathFunctions.h"
#include "finder/SplitList.h"
#include "platform/Platform.h"

namespace extsweep {

void ExtensionList::AddItems(std::string_view list) {
    for (const std::string_view item : SplitList(list)) AddItem(item);
}

void ExtensionList::AddItem(std::string_view item) {
    for (const std::string& existing : items_) {
        if (EqualsNoCase(existing, item)) return;
    }
    items_.insert(items_.begin(), std::string(item));
    // Only an item that is exactly "*" sets this, and nothing clears it; Matches then skips the
    // comparisons, whatever else is listed.
    if (item == "*") matchesAll_ = true;
}

bool ExtensionList::Matches(std::string_view name) const {
    if (matchesAll_) return true;
    const std::string_view extension = GetExtension(name);
    for (const std::string& item : items_) {
        if (EqualsNoCase(item, extension)) return true;
    }
    return false;
}

}  // namespace extsweep
