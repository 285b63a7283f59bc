#include "finder/PathFunctions.h"

#include "platform/Platform.h"

namespace extsweep {

// A dot is never the trail byte of a double-byte character in any ANSI code page (trail bytes
// start at 0x40), so a plain byte search finds the real last dot.
std::string_view GetExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string_view GetParentPath(std::string_view path) {
    const auto separator = FindLastSeparator(path);
    return separator == std::string_view::npos ? path : path.substr(0, separator);
}

bool HasTrailingSlash(std::string_view path) {
    return !path.empty() && FindLastSeparator(path) == path.size() - 1;
}

std::string::size_type EndWithSeparator(std::string& folderPath) {
    if (!HasTrailingSlash(folderPath)) folderPath += kPathSeparator;
    return folderPath.size();
}

void PutName(std::string& path, std::string::size_type base, const char* name) {
    path.resize(base);
    path += name;
}

}  // namespace extsweep
