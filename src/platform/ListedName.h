// Whether a name a Windows folder listing gives can be handed back to the system as one name
// of that folder. Pure code, so the unit tests of every platform run it.
#pragma once

#include <string_view>

namespace extsweep {

// False for a name that holds a '\' or a '/' (a separator: joined to its folder it would name
// an entry of another folder, as a Linux file named "back\slash.obj" does beside a link "back"
// under wine) or a NUL (the system would read a shorter name). Such an entry is never opened.
bool IsSingleName(std::wstring_view name);

}  // namespace extsweep
