// A test-only helper, built for Windows and run under wine by the end-to-end tests:
//   winprobe list <folder>   writes each entry of the folder, "." and ".." left out, in the
//                            order _findfirst/_findnext deliver it, one line each:
//                            "<attributes in hex>\t<name as listed>\t<name in UTF-8>\n"
//   winprobe run             starts the command line in EXTSWEEP_COMMAND_LINE exactly as
//                            written, with this process's standard handles, and exits with
//                            its exit status
// The listing is the one the tool itself sees, so the tests expect the real order; the UTF-8
// spelling is how wine names the same file on the host.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int _dowildcard = 0;

namespace {

std::string HostSpelling(const char* name) {
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), wideLength);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string host(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, host.data(), length, nullptr, nullptr);
    host.resize(std::strlen(host.c_str()));
    return host;
}

int List(const char* folder) {
    const std::string pattern = std::string(folder) + "\\*.*";
    _finddata_t record;
    const intptr_t handle = _findfirst(pattern.c_str(), &record);
    if (handle == -1) return errno == ENOENT ? 0 : 2;
    do {
        if (std::strcmp(record.name, ".") == 0 || std::strcmp(record.name, "..") == 0) continue;
        std::printf("%x\t%s\t%s\n", record.attrib, record.name, HostSpelling(record.name).c_str());
    } while (_findnext(handle, &record) == 0);
    _findclose(handle);
    return 0;
}

int Run() {
    const char* commandLine = std::getenv("EXTSWEEP_COMMAND_LINE");
    if (commandLine == nullptr) return 125;
    std::string line = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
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

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 3 && std::strcmp(argv[1], "list") == 0) return List(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "run") == 0) return Run();
    std::fputs("usage: winprobe list <folder> | winprobe run\n", stderr);
    return 125;
}
