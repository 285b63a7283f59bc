/*
 * Rewrites Windows paths by looking at their first characters only: PathToResolve readies a typed
 * root for GetFullPathNameW, and ExtendedPath puts the extended prefix on the full path that comes
 * back.
 */
#include "platform/ExtendedPath.h"

namespace extsweep {

namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";
constexpr std::wstring_view kServer = L"\\\\";

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool StartsWith(std::wstring_view text, std::wstring_view start) {
    // substr stops at the end of a shorter text, which then compares unequal.
    return text.substr(0, start.size()) == start;
}

}  // namespace

bool IsExtendedPath(std::wstring_view path) {
    return StartsWith(path, kExtended);
}

std::wstring PathToResolve(std::wstring_view typed) {
    std::wstring path(typed);
    // Only the bare two characters match: "C:a" and "C:\" stay as typed.
    if (path.size() == 2 && IsDriveLetter(path[0]) && path[1] == L':') path += L'\\';
    return path;
}

// "\\.\" and "\\?\" name the same objects; only the first has the full path's rules applied,
// which GetFullPathNameW has done already.
std::wstring ExtendedPath(std::wstring_view fullPath) {
    if (IsExtendedPath(fullPath)) return std::wstring(fullPath);
    // Tested before kServer, which "\\.\" also starts with: "\\.\C:\a" would otherwise become
    // "\\?\UNC\.\C:\a".
    if (StartsWith(fullPath, kDevice)) {
        return std::wstring(kExtended) + std::wstring(fullPath.substr(kDevice.size()));
    }
    if (StartsWith(fullPath, kServer)) {
        return std::wstring(kExtended) + L"UNC\\" + std::wstring(fullPath.substr(kServer.size()));
    }
    if (fullPath.size() >= 3 && IsDriveLetter(fullPath[0]) && fullPath[1] == L':' &&
        fullPath[2] == L'\\') {
        return std::wstring(kExtended) + std::wstring(fullPath);
    }
    return std::wstring(fullPath);
}

}  // namespace extsweep
