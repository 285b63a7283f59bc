/*
 * Tests a name with one character search.
 */
#include "platform/ListedName.h"

namespace extsweep {

bool IsSingleName(std::wstring_view name) {
    // The explicit 3 keeps the NUL in the set; an empty name passes.
    return name.find_first_of(std::wstring_view(L"\\/\0", 3)) == std::wstring_view::npos;
}

}  // namespace extsweep
