// Windows implementation of the platform layer, over the runtime's _findfirst/_findnext
// listings and remove, and kernel32's lstrcmpiA and GetCurrentDirectoryA. Paths are narrow
// texts in the ANSI code page, held in std::string: nothing here caps a path at MAX_PATH (the
// manifest declares the program long-path aware; whether the system honours that is its own
// setting).
#include <io.h>
#include <mbstring.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/Platform.h"

// MinGW's start-up expands wildcards in the arguments unless told not to; "-ext *" must reach
// the driver as the one argument "*", so the start-up only splits the command line.
extern "C" {
int _dowildcard = 0;
}

namespace extsweep {

const char kPathSeparator = '\\';

namespace {

constexpr unsigned kAttributeFolder = _A_SUBDIR;                      // 0x10
constexpr unsigned kAttributeReparse = FILE_ATTRIBUTE_REPARSE_POINT;  // 0x400

// The folder path with exactly one backslash at its end: "C:\src" and "C:\src\" both give
// "C:\src\", and the bare drive "C:" gives "C:\", the top of the drive, because the walk joins
// every name to "C:" with a backslash too and must list the folder it names.
std::string FolderPrefix(const std::string& path) {
    std::string prefix = path;
    if (prefix.empty() || FindLastSeparator(prefix) != prefix.size() - 1) prefix += '\\';
    return prefix;
}

}  // namespace

struct FolderListing::State {
    intptr_t handle = -1;
    _finddata_t record{};
    bool pending = false;  // the record holds the first entry, not yet delivered
    bool failed = false;
};

FolderListing::FolderListing() : state_(std::make_unique<State>()) {}

FolderListing::~FolderListing() {
    if (state_->handle != -1) _findclose(state_->handle);
}

// Windows has no listing relative to an open folder, so every folder is listed by its full
// path and `parent` goes unused. _findfirst fails for an empty listing too, which only the top
// of a drive can be (every other folder lists "." and ".."): a folder that exists but lists
// nothing is an empty one, not an error.
bool FolderListing::Open(const FolderListing* /*parent*/, const char* /*name*/,
                         const std::string& path) {
    const std::string prefix = FolderPrefix(path);
    const std::string pattern = prefix + "*.*";
    state_->handle = _findfirst(pattern.c_str(), &state_->record);
    if (state_->handle != -1) {
        state_->pending = true;
        return true;
    }
    const bool nothingListed = errno == ENOENT;  // read before any other call can change it
    const DWORD attributes = GetFileAttributesA(prefix.c_str());
    return nothingListed && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & kAttributeFolder) != 0;
}

bool FolderListing::OpenCurrent() {
    std::string current;
    return GetCurrentFolder(current) && Open(nullptr, nullptr, current);
}

// The record's attributes are the system's own (msvcrt copies dwFileAttributes whole), so a
// junction, a folder symlink, and under wine a Unix symlink to a folder, carry 0x400 beside
// 0x10. A link to a file is listed as a file; wine leaves dangling Unix links out altogether.
bool FolderListing::Next(FolderEntry& entry) {
    if (state_->handle == -1) return false;
    if (state_->pending) {
        state_->pending = false;
    } else if (_findnext(state_->handle, &state_->record) != 0) {
        state_->failed = errno != ENOENT;
        return false;
    }
    const unsigned attributes = state_->record.attrib;
    entry.name = state_->record.name;
    if ((attributes & kAttributeFolder) == 0) {
        entry.kind = EntryKind::kFile;
    } else if ((attributes & kAttributeReparse) != 0) {
        entry.kind = EntryKind::kFolderLink;
    } else {
        entry.kind = EntryKind::kFolder;
    }
    return true;
}

bool FolderListing::Failed() const {
    return state_->failed;
}

// remove clears no read-only attribute and makes no retry: a read-only file is reported.
bool FolderListing::RemoveFile(const char* /*name*/, const char* path) const {
    return std::remove(path) == 0;
}

// lstrcmpiA compares by the system's word sort, so texts of different lengths can be equal
// ("\xdf" and "ss", "\xe6" and "ae" in code page 1252). Only for two pure 7-bit texts does a
// length difference settle it. The texts are copied to get their terminators; the copies keep
// their capacity, so the walk's comparisons allocate nothing after the first few.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        bool sevenBit = true;
        for (const char c : a) sevenBit = sevenBit && static_cast<unsigned char>(c) < 0x80;
        for (const char c : b) sevenBit = sevenBit && static_cast<unsigned char>(c) < 0x80;
        if (sevenBit) return false;
    }
    static std::string left;
    static std::string right;
    left.assign(a);
    right.assign(b);
    return lstrcmpiA(left.c_str(), right.c_str()) == 0;
}

// In a double-byte code page the trail byte of a character may be 0x5C, the backslash; the
// runtime's _mbsrchr steps over whole characters of the code page in force at start.
std::string_view::size_type FindLastSeparator(std::string_view path) {
    static std::string text;
    text.assign(path);
    const auto* start = reinterpret_cast<const unsigned char*>(text.c_str());
    const unsigned char* last = _mbsrchr(start, '\\');
    return last == nullptr ? std::string_view::npos
                           : static_cast<std::string_view::size_type>(last - start);
}

// GetCurrentDirectoryA reports the size it needs, terminator included, when the buffer is too
// small; a result below the buffer size is the length of the path it wrote.
bool GetCurrentFolder(std::string& folder) {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return false;
        if (length < buffer.size()) {
            folder.assign(buffer.data(), length);
            return true;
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

// Standard output is in text mode: the runtime writes CR LF for each line feed. The record
// hands over large blocks, so each is flushed at once and a failure shows in its own write.
static bool WriteAll(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

bool WriteOutput(std::string_view text) {
    return WriteAll(stdout, text);
}

bool WriteErrorOutput(std::string_view text) {
    return WriteAll(stderr, text);
}

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

bool OutputIsOpen() {
    return GetStdHandle(STD_OUTPUT_HANDLE) != nullptr &&
           GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE;
}

// Windows refuses to delete a file that is open, so the run's own log is never removed.
void ProtectOutputFiles() {}

int StopStatus() {
    return stopRequested == 0 ? 0 : 130;
}

}  // namespace extsweep
