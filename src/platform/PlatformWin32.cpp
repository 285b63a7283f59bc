// Windows implementation of the platform layer, on kernel32's wide-character calls:
// FindFirstFileExW/FindNextFileW listings, DeleteFileW removal, CompareStringOrdinal,
// WriteConsoleW. The walk's texts are UTF-8; they become UTF-16 here and nowhere else (see
// WideText.h). Every path handed to the system is the extended form of the root's full path with
// the walk's names below it (see ExtendedPath.h), so a name reaches exactly its own file at any
// depth.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/ExtendedPath.h"
#include "platform/Platform.h"
#include "platform/ReparseTag.h"
#include "platform/WideText.h"

namespace extsweep {

const char kPathSeparator = '\\';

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

bool EndsInSeparator(std::string_view path) {
    return !path.empty() && FindLastSeparator(path) == path.size() - 1;
}

// GetCurrentDirectoryW, GetFullPathNameW and GetEnvironmentVariableW report the size they need,
// terminator included, when the buffer is too small; a result below the buffer size is the
// length of the text they wrote.
template <typename Call>
bool AskForText(std::wstring& path, Call call) {
    path.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = call(static_cast<DWORD>(path.size()), path.data());
        if (length == 0) return false;
        if (length < path.size()) {
            path.resize(length);
            return true;
        }
        path.resize(length);
    }
}

bool CurrentFolder(std::wstring& folder) {
    return AskForText(
        folder, [](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
}

std::shared_ptr<const SweepRoot> MakeRoot(const std::string& typed, std::wstring_view full) {
    auto root = std::make_shared<SweepRoot>();
    root->typed = typed;
    root->namesStart = typed.size() + (EndsInSeparator(typed) ? 0 : 1);
    root->system = ExtendedPath(full);
    if (root->system.empty() || root->system.back() != L'\\') root->system += L'\\';
    return root;
}

// GetFullPathNameW resolves "..", ".", '/' and a relative root against the current folder,
// once; a root in the extended form is taken as typed.
std::shared_ptr<const SweepRoot> MakeRoot(const std::string& typed) {
    const std::wstring wide = ToUtf16(typed);
    if (IsExtendedPath(wide)) return MakeRoot(typed, wide);
    const std::wstring request = PathToResolve(wide);
    std::wstring full;
    const bool resolved = AskForText(full, [&request](DWORD size, wchar_t* buffer) {
        return GetFullPathNameW(request.c_str(), size, buffer, nullptr);
    });
    return resolved ? MakeRoot(typed, full) : nullptr;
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
    if (state_->root == nullptr) {
        state_->root = parent != nullptr ? parent->state_->root : MakeRoot(path);
    }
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

// The current folder cannot be renamed or removed while it is this process's current folder,
// so its path names it for the whole walk. The path is taken as the system gives it, not
// resolved again (which could drop a trailing dot or blank); its UTF-8 spelling is the root
// the walk prints (GetCurrentFolder).
bool FolderListing::OpenCurrent() {
    std::wstring current;
    std::string typed;
    if (!CurrentFolder(current) || !ToUtf8(current, typed)) return false;
    state_->root = MakeRoot(typed, current);
    return Open(nullptr, nullptr, typed);
}

// The listing's own entries for the folder and its parent, which the walk never takes.
static bool IsDotOrDotDot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// With the reparse attribute set, the record's dwReserved0 holds the reparse tag. A name that
// holds a lone surrogate has no UTF-8 spelling that would lead back to it: it is kUnknown, never
// acted on, and its folder is reported.
bool FolderListing::Next(FolderEntry& entry) {
    if (state_->handle == INVALID_HANDLE_VALUE) return false;
    do {
        if (state_->pending) {
            state_->pending = false;
        } else if (!FindNextFileW(state_->handle, &state_->record)) {
            state_->failed = GetLastError() != ERROR_NO_MORE_FILES;
            return false;
        }
    } while (IsDotOrDotDot(state_->record.cFileName));
    const DWORD attributes = state_->record.dwFileAttributes;
    const DWORD tag =
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? state_->record.dwReserved0 : 0;
    const bool spelled = ToUtf8(state_->record.cFileName, state_->name);
    entry.name = state_->name.c_str();
    entry.kind = spelled ? KindOfListedEntry(attributes, tag) : EntryKind::kUnknown;
    return true;
}

bool FolderListing::Failed() const {
    return state_->failed;
}

// DeleteFileW clears no read-only attribute and makes no retry: a read-only file is reported.
// For a symbolic link it removes the link, not its target. The run's own log cannot be removed:
// Windows deletes no file that is open without sharing its deletion.
bool FolderListing::RemoveFile(const char* /*name*/, const char* path) const {
    std::wstring system;
    return state_->root != nullptr && state_->SystemPath(path, system) &&
           DeleteFileW(system.c_str()) != 0;
}

// Ordinal comparison with the system's upper-case table, as the file system compares names:
// the same result in every locale, and no two texts equal that differ in more than case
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

bool GetCurrentFolder(std::string& folder) {
    std::wstring current;
    return CurrentFolder(current) && ToUtf8(current, folder);
}

namespace {

// Set by the control handler's thread, read by every worker between entries.
std::atomic<bool> stopRequested{false};

// Runs on a thread of its own. Ctrl+C and Ctrl+Break only set the flag; for the console being
// closed the system ends the process once this returns, so it waits a moment to let the walk
// finish the file in hand and write its record.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            stopRequested.store(true);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            stopRequested.store(true);
            Sleep(2000);
            return TRUE;
        default:
            return FALSE;
    }
}

// A console shows UTF-16 whatever its code page, so it gets WriteConsoleW; a file or a pipe gets
// the UTF-8 bytes, without a byte-order mark, as git, fd and ripgrep write them. Either way each
// '\n' goes out as CR LF. The record hands over whole lines, so no character is split between
// two calls. WriteConsoleW is given at most 8,192 characters at a time (older consoles take no
// more in one call), and never half of a surrogate pair.
bool WriteAll(DWORD which, std::string_view text) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = ToUtf16(lines);
        std::wstring::size_type done = 0;
        while (done < wide.size()) {
            auto count = std::min<std::wstring::size_type>(wide.size() - done, 8192);
            if (count < wide.size() - done && IS_HIGH_SURROGATE(wide[done + count - 1])) --count;
            DWORD written = 0;
            if (!WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(count), &written,
                               nullptr) ||
                written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }
    std::string::size_type done = 0;
    while (done < lines.size()) {
        const auto count = std::min<std::string::size_type>(lines.size() - done, 1 << 20);
        DWORD written = 0;
        if (!WriteFile(handle, lines.data() + done, static_cast<DWORD>(count), &written, nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

// A write to a closed pipe fails with an error on Windows and raises nothing, so only the
// console's control events need a handler.
void InstallStopHandlers() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool WriteOutput(std::string_view text) {
    return WriteAll(STD_OUTPUT_HANDLE, text);
}

bool WriteErrorOutput(std::string_view text) {
    return WriteAll(STD_ERROR_HANDLE, text);
}

// A console, not any character device: the runtime's _isatty also says yes for NUL.
bool OutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool OutputIsOpen() {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Windows refuses to delete a file that is open, so the run's own log is never removed.
void ProtectOutputFiles() {}

// The environment in UTF-16, as the system holds it, converted like every other text.
bool GetEnvironment(const char* name, std::string& value) {
    const std::wstring wideName = ToUtf16(name);
    std::wstring text;
    SetLastError(ERROR_SUCCESS);
    const bool found = AskForText(text, [&wideName](DWORD size, wchar_t* buffer) {
        return GetEnvironmentVariableW(wideName.c_str(), buffer, size);
    });
    if (!found) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
        text.clear();  // set, but empty
    }
    ToUtf8(text, value);
    return true;
}

int ProcessorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
}

// The process heap serves every thread already.
void PrepareForWorkers() {}

// Windows sets no small limit on the handles a process holds: a listing never has to give
// its handle up.
long HandlesLeft() {
    return 1L << 20;
}

int StopStatus() {
    return stopRequested.load(std::memory_order_relaxed) ? 130 : 0;
}

}  // namespace extsweep
