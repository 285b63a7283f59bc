// What the Windows layer calls that the MinGW-w64 headers declare only for newer targets than
// the .exe is built for, written from the documented values. Everything else (NtCreateFile,
// NtQueryInformationFile, the object attributes) comes from <winternl.h>.
#pragma once

#include <windows.h>

namespace extsweep {

// SetFileInformationByHandle's class for FILE_DISPOSITION_INFO_EX (Windows 10 1607 and
// later), and its flags: delete, and with POSIX semantics, which removes the name at once
// rather than when the last handle to the file closes.
constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

struct DispositionInfoEx {
    DWORD flags;
};

}  // namespace extsweep
