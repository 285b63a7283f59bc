// The grammar of the comma-separated lists on the command line (-ext, -exclude).
#pragma once

#include <string_view>
#include <vector>

namespace extsweep {

// The items of `list`, in order, each exactly as typed (blanks included). A comma at the start
// or two in a row give an empty item; a comma at the end gives none.
std::vector<std::string_view> SplitList(std::string_view list);

}  // namespace extsweep
