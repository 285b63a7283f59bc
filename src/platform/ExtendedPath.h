// How the root a sweep was given becomes the path the Windows layer hands to the system: the
// extended-length form ("\\?\C:\src", "\\?\UNC\server\share\src") of its full path. The system
// takes such a path as it is: no MAX_PATH limit, no trailing dot or space dropped, no '/' or
// ".." read, so every name below the root reaches the file it names. Pure text code, so the
// unit tests of every platform run it.
#pragma once

#include <string>
#include <string_view>

namespace extsweep {

// True when `path` is in the extended form already; such a root is handed on as typed.
bool IsExtendedPath(std::wstring_view path);

// What GetFullPathNameW is asked to resolve for a root as typed. The bare drive "C:" is the top
// of drive C, as the walk prints it ("C:\name"); the system would take it for the folder that is
// current on that drive. Every other root goes as typed.
std::wstring PathToResolve(std::wstring_view typed);

// The extended form of a full path as GetFullPathNameW gives it: "C:\a" is "\\?\C:\a",
// "\\server\share\a" is "\\?\UNC\server\share\a", the device form "\\.\C:\a" is "\\?\C:\a",
// and an extended path stays as it is. A path of no other shape is returned unchanged; the
// system then refuses it.
std::wstring ExtendedPath(std::wstring_view fullPath);

}  // namespace extsweep
