/*
 * Cuts a list at its commas in one pass; the items are views into the caller's text, which must
 * outlive them.
 */
#include "finder/SplitList.h"

namespace extsweep {

std::vector<std::string_view> SplitList(std::string_view list) {
    std::vector<std::string_view> items;
    std::string_view::size_type start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        if (comma == std::string_view::npos) break;
        items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    // For "a," start equals the size, 2, so nothing is added.
    if (start < list.size()) items.push_back(list.substr(start));
    return items;
}

}  // namespace extsweep
