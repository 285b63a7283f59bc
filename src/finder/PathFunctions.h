// Small functions over path texts, used by the walk.
#pragma once

#include <string>
#include <string_view>

namespace extsweep {

// The text after the last dot of a file name: "gz" for a.tar.gz, "abc" for .abc, empty for
// README and for a name that ends in a dot.
std::string_view GetExtension(std::string_view name);

// Everything before the last separator; a path without one is its own parent part.
std::string_view GetParentPath(std::string_view path);

// True when the last character of the path is a separator.
bool HasTrailingSlash(std::string_view path);

// The walk builds every path in one buffer: a folder's path, one separator, then the name of
// one entry after the other, so a file costs no allocation. EndWithSeparator puts the one
// separator after the folder's path, whether or not it was given with a trailing one (the
// roots "C:\" and "C:" both give "C:\sub"), and returns where the names go; PutName puts
// `name` there in place of the last.
std::string::size_type EndWithSeparator(std::string& folderPath);
void PutName(std::string& path, std::string::size_type base, const char* name);

}  // namespace extsweep
