// Small functions over path texts, used by the walk.
#pragma once

#include <string_view>

namespace extsweep {

// The text after the last dot of a file name: "gz" for a.tar.gz, "abc" for .abc, empty for
// README and for a name that ends in a dot.
std::string_view GetExtension(std::string_view name);

// Everything before the last separator; a path without one is its own parent part.
std::string_view GetParentPath(std::string_view path);

// True when the last character of the path is a separator.
bool HasTrailingSlash(std::string_view path);

}  // namespace extsweep
