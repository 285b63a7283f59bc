// The files the run's own output goes to, on Windows, known by their identity (volume serial
// number and file ID) rather than by a path: the log is recognised under any name it is
// reached by, and whatever sharing its handle allows.
#pragma once

#include <windows.h>

#include <cstdint>

namespace extsweep {

// The 64-bit file ID of an open file, the one a folder listing gives as FileId.
bool FileIdOf(HANDLE handle, std::uint64_t& id);

// Remembers standard output and standard error where they are files on a disk. Runs once,
// before the walk; everything below only reads what it found, from any thread.
void RememberOutputFiles();

// Whether standard output or standard error is a file at all.
bool AnyOutputFile();

// False when no output file has the 64-bit file ID `id`, as a listing gives it: a cheap test
// that rules most files out without opening them.
bool MayBeOutputFile(std::uint64_t id);

// Whether the open file `handle` is one the output goes to.
bool IsOutputHandle(HANDLE handle);

}  // namespace extsweep
