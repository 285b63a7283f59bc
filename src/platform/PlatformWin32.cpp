// Windows implementation of the platform layer. The walk holds a handle for each folder and
// reaches everything relative to it, as the POSIX build does with openat: the root is opened
// once by the extended form of its full path (see ExtendedPath.h); every sub-folder and every
// file is opened by its name relative to its folder's handle (NtCreateFile with the folder as
// the root directory of the name), so a folder swapped for a junction or a link once the walk
// has begun cannot lead it out of the tree. Folders are listed from their handles
// (GetFileInformationByHandleEx), files deleted through the handle the delete opens. The
// walk's texts are UTF-8; they become UTF-16 here and nowhere else (see WideText.h).
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/ExtendedPath.h"
#include "platform/FileIdentity.h"
#include "platform/ListedName.h"
#include "platform/NtDeclarations.h"
#include "platform/Platform.h"
#include "platform/ReparseTag.h"
#include "platform/WideText.h"

namespace extsweep {

const char kPathSeparator = '\\';

namespace {

// Large enough that a folder of a few hundred entries is listed in one call.
constexpr DWORD kListingBufferSize = 64 << 10;

// Paths from this long on may pass a POSIX host's PATH_MAX (4,096 bytes) once a drive letter
// is mapped to the host folder it stands for.
constexpr std::size_t kHostPathMax = 3072;

}  // namespace

struct FolderListing::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::unique_ptr<char[]> buffer;  // held while entries are being read
    DWORD next = 0;                  // the next record's place in the buffer
    bool pending = false;            // the buffer holds records from `next` on
    bool started = false;
    bool over = false;
    bool failed = false;
    std::string name;  // the entry last delivered, in UTF-8, and its listed file ID
    std::uint64_t lastId = 0;

    // The file IDs the listing gave for its sub-folders, until each is opened (by any worker):
    // the opened handle must be the folder that was listed, not what its name leads to by now.
    std::mutex mutex;
    std::unordered_map<std::string, std::uint64_t> folderIds;

    void EndListing() {
        over = true;
        buffer.reset();
    }

    // Whether `name` cannot be a file the run's output goes to: there is none, or it is the
    // entry last listed and its listed ID is no output file's. That spares the delete a query
    // of every file it opens (under wine a round trip to its server); as on POSIX, a file
    // swapped for a hard link to the log after it was listed is not caught.
    bool RuledOutAsOutput(const char* entryName) const {
        return !AnyOutputFile() || (entryName == name.c_str() && !MayBeOutputFile(lastId));
    }
};

namespace {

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

// GetFullPathNameW resolves "..", ".", '/' and a relative root against the current folder,
// once; a root in the extended form is taken as typed.
bool SystemRoot(const std::string& typed, std::wstring& system) {
    const std::wstring wide = ToUtf16(typed);
    if (IsExtendedPath(wide)) {
        system = wide;
    } else {
        const std::wstring request = PathToResolve(wide);
        std::wstring full;
        const bool resolved = AskForText(full, [&request](DWORD size, wchar_t* buffer) {
            return GetFullPathNameW(request.c_str(), size, buffer, nullptr);
        });
        if (!resolved) return false;
        system = ExtendedPath(full);
    }
    if (system.empty() || system.back() != L'\\') system += L'\\';
    return true;
}

// What a folder is opened for: listing it, opening names relative to it, telling what it is.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The root is opened as typed, following a junction or a link in its path, as the POSIX build
// opens its root: only what lies below it is never followed.
HANDLE OpenRoot(const std::wstring& system) {
    const HANDLE handle = CreateFileW(system.c_str(), kFolderAccess, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// Opens `name` relative to the open folder `folder`, never following a reparse point at the
// name itself (FILE_OPEN_REPARSE_POINT). The name is matched exactly, as listed: no
// OBJ_CASE_INSENSITIVE, so a case-sensitive folder gives the entry that was listed.
// FILE_OPEN_FOR_BACKUP_INTENT lets a process that holds the backup privilege in where the
// folder's permissions would not.
HANDLE OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options) {
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, 0, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS result = NtCreateFile(
        &handle, access | SYNCHRONIZE, &attributes, &status, nullptr, 0, kShareAll, FILE_OPEN,
        options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
            FILE_OPEN_FOR_BACKUP_INTENT,
        nullptr, 0);
    return NT_SUCCESS(result) ? handle : INVALID_HANDLE_VALUE;
}

// Whether the folder opened is the one the listing gave: a real folder, no junction or link
// (on Windows FILE_OPEN_REPARSE_POINT opens the link itself, which shows here), and the same
// file. Wine follows a Unix link even then and the handle shows a plain folder; only its ID,
// the target's, tells it from the folder that was listed.
bool IsListedFolder(HANDLE handle, std::uint64_t listedId) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    std::uint64_t id = 0;
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) &&
           KindOfListedEntry(info.FileAttributes, info.ReparseTag) == EntryKind::kFolder &&
           FileIdOf(handle, id) && id == listedId;
}

bool IsDotOrDotDot(std::wstring_view name) {
    return name == L"." || name == L"..";
}

}  // namespace

FolderListing::FolderListing() : state_(std::make_unique<State>()) {}

FolderListing::~FolderListing() {
    if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
}

bool FolderListing::Open(const FolderListing* parent, const char* name, const std::string& path) {
    if (parent == nullptr) {
        std::wstring system;
        if (!SystemRoot(path, system)) return false;
        state_->handle = OpenRoot(system);
        return state_->handle != INVALID_HANDLE_VALUE;
    }
    State& above = *parent->state_;
    std::uint64_t listedId = 0;
    {
        const std::lock_guard<std::mutex> lock(above.mutex);
        const auto found = above.folderIds.find(name);
        if (found == above.folderIds.end()) return false;
        listedId = found->second;
        above.folderIds.erase(found);
    }
    const HANDLE handle =
        OpenRelative(above.handle, ToUtf16(name), kFolderAccess, FILE_DIRECTORY_FILE);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (!IsListedFolder(handle, listedId)) {
        CloseHandle(handle);
        return false;
    }
    state_->handle = handle;
    return true;
}

// The current folder cannot be renamed or removed while it is this process's current folder,
// so its path names it. The path is taken as the system gives it, not resolved again (which
// could drop a trailing dot or blank).
bool FolderListing::OpenCurrent() {
    std::wstring current;
    if (!CurrentFolder(current)) return false;
    std::wstring system = ExtendedPath(current);
    if (system.empty() || system.back() != L'\\') system += L'\\';
    state_->handle = OpenRoot(system);
    return state_->handle != INVALID_HANDLE_VALUE;
}

// With the reparse attribute set, a directory record's EaSize holds the reparse tag. A name
// that cannot be handed back to the system as one name of this folder (it holds a separator,
// or a lone surrogate, which no UTF-8 text can spell) is kUnknown: never opened, and its
// folder is reported. The listing of an empty folder may end at once with "no such file",
// which only the top of a drive can give (every other folder lists "." and ".."): that is an
// empty folder, not an error.
bool FolderListing::Next(FolderEntry& entry) {
    State& state = *state_;
    const FILE_ID_BOTH_DIR_INFO* record = nullptr;
    std::wstring_view name;
    do {
        if (!state.pending) {
            if (state.over) return false;
            if (state.buffer == nullptr) state.buffer.reset(new char[kListingBufferSize]);
            if (!GetFileInformationByHandleEx(state.handle, FileIdBothDirectoryInfo,
                                              state.buffer.get(), kListingBufferSize)) {
                const DWORD error = GetLastError();
                state.failed = error != ERROR_NO_MORE_FILES &&
                               !(error == ERROR_FILE_NOT_FOUND && !state.started);
                state.EndListing();
                return false;
            }
            state.started = true;
            state.pending = true;
            state.next = 0;
        }
        record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(state.buffer.get() + state.next);
        if (record->NextEntryOffset == 0) {
            state.pending = false;
        } else {
            state.next += record->NextEntryOffset;
        }
        name = std::wstring_view(record->FileName, record->FileNameLength / sizeof(wchar_t));
    } while (IsDotOrDotDot(name));
    const DWORD attributes = record->FileAttributes;
    const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? record->EaSize : 0;
    const bool spelled = ToUtf8(name, state.name) && IsSingleName(name);
    state.lastId = static_cast<std::uint64_t>(record->FileId.QuadPart);
    entry.name = state.name.c_str();
    entry.kind = spelled ? KindOfListedEntry(attributes, tag) : EntryKind::kUnknown;
    if (entry.kind == EntryKind::kFolder) {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.folderIds[state.name] = state.lastId;
    }
    return true;
}

bool FolderListing::Failed() const {
    return state_->failed;
}

bool FolderListing::IsOutputFile(const char* name) const {
    if (state_->RuledOutAsOutput(name)) return false;
    const HANDLE handle =
        OpenRelative(state_->handle, ToUtf16(name), FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool output = IsOutputHandle(handle);
    CloseHandle(handle);
    return output;
}

namespace {

// Whether the system knows the disposition with POSIX semantics (Windows 10 1607 and later):
// the name goes at once, not when the last handle to the file closes. Cleared for good the
// first time it is refused as unknown.
std::atomic<bool> posixDeleteKnown{true};

bool SetDeleteDisposition(HANDLE handle) {
    if (posixDeleteKnown.load(std::memory_order_relaxed)) {
        DispositionInfoEx info{kDispositionDelete | kDispositionPosixSemantics};
        if (SetFileInformationByHandle(handle, kFileDispositionInfoEx, &info, sizeof info)) {
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
            error != ERROR_INVALID_FUNCTION) {
            return false;
        }
        posixDeleteKnown.store(false, std::memory_order_relaxed);
    }
    FILE_DISPOSITION_INFO info{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
}

}  // namespace

// The file is opened by its name relative to its folder's handle, with DELETE access and
// without following a reparse point, so a link goes itself and never its target; a name that
// is a folder by now is not opened at all. The read-only attribute is not cleared: such a file
// is reported. The file the run's output goes to is recognised on the opened handle, under
// whatever name it is listed (a hard link, a second path). Where the system has no POSIX
// semantics, a file the listing rules out as the log is opened with FILE_DELETE_ON_CLOSE, as
// DeleteFileW does: the same deletion, one call fewer (under wine a round trip to its server).
//
// With the classic disposition the name goes only when the last handle closes, and wine then
// removes the file by its Unix path, which fails, unseen, beyond the host's PATH_MAX: a file
// that deep is looked for once more after the close, so its line tells what really happened.
bool FolderListing::RemoveFile(const char* name, const char* path) const {
    const std::wstring wide = ToUtf16(name);
    const bool ruledOut = state_->RuledOutAsOutput(name);
    const bool classic = !posixDeleteKnown.load(std::memory_order_relaxed);
    const ULONG options =
        FILE_NON_DIRECTORY_FILE | (classic && ruledOut ? FILE_DELETE_ON_CLOSE : 0);
    const HANDLE handle =
        OpenRelative(state_->handle, wide, DELETE | FILE_READ_ATTRIBUTES, options);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool removed = (options & FILE_DELETE_ON_CLOSE) != 0 ||
                         ((ruledOut || !IsOutputHandle(handle)) && SetDeleteDisposition(handle));
    CloseHandle(handle);
    if (!removed || posixDeleteKnown.load(std::memory_order_relaxed) ||
        std::strlen(path) < kHostPathMax) {
        return removed;
    }
    const HANDLE again =
        OpenRelative(state_->handle, wide, FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE);
    if (again == INVALID_HANDLE_VALUE) return true;
    CloseHandle(again);
    return false;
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

// Set by the control handler's thread, read by every worker between entries: on a cache line
// of its own, so that no counter the workers write shares it.
alignas(64) std::atomic<bool> stopRequested{false};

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

bool WriteOutput(const std::vector<std::string_view>& pieces) {
    for (const std::string_view piece : pieces) {
        if (!WriteAll(STD_OUTPUT_HANDLE, piece)) return false;
    }
    return true;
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

void ProtectOutputFiles() {
    RememberOutputFiles();
}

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
long HandlesLeft(long) {
    return 1L << 20;
}

// A job object may cap the memory of a process, but the walk sets none for itself.
long ThreadsThatFit() {
    return 1L << 20;
}

int StopStatus() {
    return stopRequested.load(std::memory_order_relaxed) ? 130 : 0;
}

}  // namespace extsweep
