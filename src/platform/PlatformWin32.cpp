// Windows implementation of the platform layer, on kernel32's wide-character calls:
// FindFirstFileExW/FindNextFileW listings, DeleteFileW removal, CompareStringOrdinal. The walk's
// texts are UTF-8; they become UTF-16 here and nowhere else (see WideText.h). Every path handed
// to the system is the extended form of the root's full path with the walk's names below it
// (see ExtendedPath.h), so a name reaches exactly its own file at any depth.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/ExtendedPath.h"
#include "platform/Platform.h"
#include "platform/ReparseTag.h"
#include "platform/WideText.h"

namespace extsweep {

const char kPathSeparator = '\\';

namespace {

bool EndsInSeparator(std::string_view path) {
    return !path.empty() && FindLastSeparator(path) == path.size() - 1;
}

}  // namespace

// The root as the walk was given it and as the system is given it. Every path the walk forms
// below the root is the root as typed, a separator unless it ends in one, and the names; the
// system gets the extended root, which ends in a backslash, and the same names.
struct SweepRoot {
    std::string typed;
    std::string::size_type namesStart = 0;  // where the names begin in the walk's paths
    std::wstring system;
};

struct FolderListing::State {
    std::shared_ptr<const SweepRoot> root;
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW record{};
    std::string name;      // the entry last delivered, in UTF-8
    bool pending = false;  // the record holds the first entry, not yet delivered
    bool failed = false;

    // The system's path for the walk's `path`: false when `path` is not below the root.
    bool SystemPath(std::string_view path, std::wstring& system) const {
        if (path.substr(0, root->typed.size()) != root->typed) return false;
        system = root->system;
        if (path.size() > root->namesStart) AppendUtf16(path.substr(root->namesStart), system);
        return true;
    }
};

namespace {

// GetFullPathNameW resolves "..", ".", '/' and a relative root against the current folder, once.
// It reports the size it needs, terminator included, when the buffer is too small.
std::shared_ptr<const SweepRoot> MakeRoot(const std::string& typed) {
    auto root = std::make_shared<SweepRoot>();
    root->typed = typed;
    root->namesStart = typed.size() + (EndsInSeparator(typed) ? 0 : 1);
    const std::wstring wide = ToUtf16(typed);
    if (IsExtendedPath(wide)) {
        root->system = wide;
    } else {
        const std::wstring request = PathToResolve(wide);
        std::wstring full(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = GetFullPathNameW(request.c_str(), static_cast<DWORD>(full.size()),
                                                  full.data(), nullptr);
            if (length == 0) return nullptr;
            if (length < full.size()) {
                full.resize(length);
                break;
            }
            full.resize(length);
        }
        root->system = ExtendedPath(full);
    }
    if (root->system.empty() || root->system.back() != L'\\') root->system += L'\\';
    return root;
}

}  // namespace

FolderListing::FolderListing() : state_(std::make_unique<State>()) {}

FolderListing::~FolderListing() {
    if (state_->handle != INVALID_HANDLE_VALUE) FindClose(state_->handle);
}

// Windows has no listing relative to an open folder, so every folder is listed by its full
// path; `parent` only passes the root on. The listing of an empty folder fails with
// ERROR_FILE_NOT_FOUND, which only the top of a drive can be (every other folder lists "." and
// ".."): a folder that exists but lists nothing is an empty one, not an error.
bool FolderListing::Open(const FolderListing* parent, const char* /*name*/,
                         const std::string& path) {
    state_->root = parent != nullptr ? parent->state_->root : MakeRoot(path);
    std::wstring folder;
    if (state_->root == nullptr || !state_->SystemPath(path, folder)) return false;
    if (folder.back() != L'\\') folder += L'\\';
    const std::wstring pattern = folder + L'*';
    state_->handle = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state_->record,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (state_->handle != INVALID_HANDLE_VALUE) {
        state_->pending = true;
        return true;
    }
    const bool nothingListed = GetLastError() == ERROR_FILE_NOT_FOUND;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return nothingListed && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// With the reparse attribute set, the record's dwReserved0 holds the reparse tag. A name that
// holds a lone surrogate has no UTF-8 spelling that would lead back to it: it is passed over, and
// the listing counts as broken off, so its folder is reported.
bool FolderListing::Next(FolderEntry& entry) {
    if (state_->handle == INVALID_HANDLE_VALUE) return false;
    for (;;) {
        if (state_->pending) {
            state_->pending = false;
        } else if (!FindNextFileW(state_->handle, &state_->record)) {
            state_->failed = state_->failed || GetLastError() != ERROR_NO_MORE_FILES;
            return false;
        }
        if (ToUtf8(state_->record.cFileName, state_->name)) break;
        state_->failed = true;
    }
    const DWORD attributes = state_->record.dwFileAttributes;
    const DWORD tag =
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? state_->record.dwReserved0 : 0;
    entry.name = state_->name.c_str();
    entry.kind = KindOfListedEntry(attributes, tag);
    return true;
}

bool FolderListing::Failed() const {
    return state_->failed;
}

// DeleteFileW clears no read-only attribute and makes no retry: a read-only file is reported.
// For a symbolic link it removes the link, not its target.
bool FolderListing::RemoveFile(const char* /*name*/, const char* path) const {
    std::wstring system;
    return state_->root != nullptr && state_->SystemPath(path, system) &&
           DeleteFileW(system.c_str()) != 0;
}

// Ordinal comparison with the system's upper-case table, as the file system compares names:
// the same result in every locale, and no two texts equal that differ in anything but case
// (lstrcmpiW, a linguistic comparison, takes "ss" for "\u00df" and "ae" for "\u00e6"). Two
// 7-bit texts need no conversion.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    bool sevenBit = true;
    for (const char c : a) sevenBit = sevenBit && static_cast<unsigned char>(c) < 0x80;
    for (const char c : b) sevenBit = sevenBit && static_cast<unsigned char>(c) < 0x80;
    if (sevenBit) {
        if (a.size() != b.size()) return false;
        for (std::string_view::size_type i = 0; i < a.size(); ++i) {
            char x = a[i];
            char y = b[i];
            if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
            if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
            if (x != y) return false;
        }
        return true;
    }
    const std::wstring left = ToUtf16(a);
    const std::wstring right = ToUtf16(b);
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// Windows takes '/' for a separator as well. In UTF-8 no byte of a longer character is ASCII,
// so a byte search finds only real separators.
std::string_view::size_type FindLastSeparator(std::string_view path) {
    return path.find_last_of("\\/");
}

// GetCurrentDirectoryW reports the size it needs, terminator included, when the buffer is too
// small; a result below the buffer size is the length of the path it wrote.
bool GetCurrentFolder(std::string& folder) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return false;
        if (length < buffer.size()) {
            buffer.resize(length);
            return ToUtf8(buffer, folder);
        }
        buffer.resize(length);
    }
}

namespace {

volatile LONG stopRequested = 0;

// Runs on a thread of its own. Ctrl+C and Ctrl+Break only set the flag; for the console being
// closed the system ends the process once this returns, so it waits a moment to let the walk
// finish the file in hand and write its record.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            InterlockedExchange(&stopRequested, 1);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            InterlockedExchange(&stopRequested, 1);
            Sleep(2000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

// A write to a closed pipe fails with an error on Windows and raises nothing, so only the
// console's control events need a handler.
void InstallStopHandlers() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void BufferOutput() {
    static char buffer[1 << 16];
    if (!_isatty(_fileno(stdout))) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

int StopStatus() {
    return stopRequested == 0 ? 0 : 130;
}

}  // namespace extsweep
