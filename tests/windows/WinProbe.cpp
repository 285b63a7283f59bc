// A test-only helper, built for Windows and run under wine by the end-to-end tests:
//   winprobe list <folder>   writes each entry of the folder, "." and ".." left out, in the
//                            order FindFirstFileExW/FindNextFileW deliver it, one line each:
//                            "<attributes in hex>\t<reparse tag in hex>\t<name in UTF-8>\n"
//   winprobe run             starts the command line in EXTSWEEP_COMMAND_LINE exactly as
//                            written, with this process's standard handles, and exits with
//                            its exit status
// The listing is made with the calls the tool itself makes, so the tests expect the real order
// and the names exactly as the tool spells them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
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

int Run() {
    const wchar_t* commandLine = _wgetenv(L"EXTSWEEP_COMMAND_LINE");
    if (commandLine == nullptr) return 125;
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return 126;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 3 && std::wcscmp(argv[1], L"list") == 0) return List(argv[2]);
    if (argc == 2 && std::wcscmp(argv[1], L"run") == 0) return Run();
    std::fputs("usage: winprobe list <folder> | winprobe run\n", stderr);
    return 125;
}
