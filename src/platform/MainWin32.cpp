// The Windows entry point. wmain gets the command line in UTF-16 as typed, split by the
// runtime's rules (blanks, quotes, \"); each argument becomes UTF-8 once, here, so the driver
// reads them as the POSIX build does.
#include <cstddef>
#include <string>
#include <vector>

#include "Driver.h"
#include "ExitStatus.h"
#include "platform/Platform.h"
#include "platform/WideText.h"

// MinGW's start-up expands wildcards in the arguments unless told not to; "-ext *" must reach
// the driver as the one argument "*", so the start-up only splits the command line.
extern "C" {
int _dowildcard = 0;
}

// An argument holding a lone surrogate has no UTF-8 spelling: any text the driver got in its
// place (U+FFFD) would name another folder or another extension. Such a command line is
// refused before anything is touched, as an unknown switch is; the message shows the argument
// with U+FFFD in the place of the lone half.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments(static_cast<std::size_t>(argc));
    std::vector<const char*> pointers;
    for (int i = 0; i < argc; ++i) {
        if (!extsweep::ToUtf8(argv[i], arguments[i])) {
            extsweep::WriteOutput("\nArgument is not valid Unicode: " + arguments[i]);
            return extsweep::kExitUsage;
        }
        pointers.push_back(arguments[i].c_str());
    }
    pointers.push_back(nullptr);
    extsweep::InstallStopHandlers();
    return extsweep::RunExtSweep(argc, pointers.data());
}
