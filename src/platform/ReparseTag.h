// What a folder listing entry on Windows is, from the attributes and the reparse tag that
// FindFirstFileExW and FindNextFileW report. Pure code, so the unit tests of every platform run
// it.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace extsweep {

// A folder whose reparse tag is a name surrogate (a junction, a symbolic link) stands for
// another folder and is never entered. A folder with any other tag holds its own entries
// (cloud placeholders, deduplicated and container folders) and is swept like any folder. Wine
// marks a Unix symbolic link with the reparse attribute but reports the tag 0, which no real
// reparse point carries: that, too, is a link. Anything that is not a folder is a file; a link
// to a file is removed itself.
EntryKind KindOfListedEntry(std::uint32_t attributes, std::uint32_t reparseTag);

}  // namespace extsweep
