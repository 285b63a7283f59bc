// A test-only helper, built for Windows and run under wine by the end-to-end tests:
//   winprobe list <folder>   writes each entry of the folder, "." and ".." left out, in the
//                            order FindFirstFileExW/FindNextFileW deliver it, one line each:
//                            "<attributes in hex>\t<reparse tag in hex>\t<name in UTF-8>\n"
//   winprobe run             starts the command line in EXTSWEEP_COMMAND_LINE exactly as
//                            written, with this process's standard handles, and exits with
//                            its exit status; "{U+XXXX}" in it stands for that one UTF-16
//                            code unit, so a lone surrogate gets through. Set beside it:
//     EXTSWEEP_PROBE_OUTPUT=f  the tool's standard output is the file f, made anew and opened
//                              with FILE_SHARE_DELETE, so only the tool's own check keeps it
//     EXTSWEEP_PROBE_HOLD=f    the file f is held open without FILE_SHARE_DELETE while the
//                              tool runs: deleting it is refused with a sharing violation
//     EXTSWEEP_PROBE_BREAK=1   the tool runs in a process group of its own, which gets
//                              Ctrl+Break once the output file holds a line; the probe exits
//                              with 123 when the system does not send it
// The listing is made with the calls the tool itself makes, so the tests expect the real order
// and the names exactly as the tool spells them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
int _dowildcard = 0;
}

namespace {

std::string Utf8(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The folder is a full path ("Z:\\tmp\\..."); in the extended form it reaches folders of any
// depth and names that end in a dot or a blank.
int List(const wchar_t* folder) {
    const std::wstring pattern = L"\\\\?\\" + std::wstring(folder) + L"\\*";
    WIN32_FIND_DATAW record;
    const HANDLE handle =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &record, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : 2;
    do {
        if (std::wcscmp(record.cFileName, L".") == 0 || std::wcscmp(record.cFileName, L"..") == 0) {
            continue;
        }
        const DWORD tag =
            (record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? record.dwReserved0 : 0;
        std::printf("%lx\t%lx\t%s\n", record.dwFileAttributes, tag, Utf8(record.cFileName).c_str());
    } while (FindNextFileW(handle, &record));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(handle);
    return complete ? 0 : 2;
}

const wchar_t* Setting(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr && *value != L'\0' ? value : nullptr;
}

// Sends Ctrl+Break to the tool's group as soon as its output file is no longer empty; false
// when the system would not send it (the probe then exits with kBreakNotSent).
constexpr int kBreakNotSent = 123;

bool BreakOnceWritten(HANDLE output, const PROCESS_INFORMATION& process) {
    for (;;) {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(output, &size) && size.QuadPart > 0) break;
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) return true;
    }
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId)) return true;
    std::fprintf(stderr, "winprobe: GenerateConsoleCtrlEvent failed (%lu)\n", GetLastError());
    return false;
}

// The command line with each "{U+XXXX}" replaced by its code unit.
std::wstring Unescape(const std::wstring& text) {
    std::wstring line;
    for (std::wstring::size_type i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, L"{U+") == 0 && i + 8 <= text.size() && text[i + 7] == L'}') {
            line += static_cast<wchar_t>(std::wcstoul(text.substr(i + 3, 4).c_str(), nullptr, 16));
            i += 7;
        } else {
            line += text[i];
        }
    }
    return line;
}

int Run() {
    const wchar_t* commandLine = _wgetenv(L"EXTSWEEP_COMMAND_LINE");
    if (commandLine == nullptr) return 125;
    std::wstring line = Unescape(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (const wchar_t* file = Setting(L"EXTSWEEP_PROBE_OUTPUT")) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        output = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, kShareAll, &inherited,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) return 124;
        startup.hStdOutput = output;
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    if (const wchar_t* file = Setting(L"EXTSWEEP_PROBE_HOLD")) {
        held = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) return 124;
    }
    const bool sendBreak = Setting(L"EXTSWEEP_PROBE_BREAK") != nullptr;
    if (sendBreak && output == INVALID_HANDLE_VALUE) return 125;
    // Control events travel through a console; a probe started from a pipe has none.
    if (sendBreak && GetConsoleWindow() == nullptr) AllocConsole();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                        sendBreak ? CREATE_NEW_PROCESS_GROUP : 0, nullptr, nullptr, &startup,
                        &process)) {
        return 126;
    }
    const bool breakSent = !sendBreak || BreakOnceWritten(output, process);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return breakSent ? static_cast<int>(status) : kBreakNotSent;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 3 && std::wcscmp(argv[1], L"list") == 0) return List(argv[2]);
    if (argc == 2 && std::wcscmp(argv[1], L"run") == 0) return Run();
    std::fputs("usage: winprobe list <folder> | winprobe run\n", stderr);
    return 125;
}
