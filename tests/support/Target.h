// The extsweep binary under test and the conventions of its platform: how it is started, how
// it spells paths and how its lines end.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class Fixture;

// A name in a folder listing: as it is on the host, and as the tool spells it (the same UTF-8
// text for every name the tests make: the Windows build reads names in UTF-16 and writes
// UTF-8).
struct ListedName {
    std::string host;
    std::string shown;
};

struct Target {
    std::string binary;      // the executable under test
    bool wine = false;       // a Windows .exe run under wine
    char separator = '/';    // what the tool puts between folder and name
    std::string probe;       // winprobe.exe (EXTSWEEP_WINE_PROBE), lists folders under wine
    std::string localePath;  // compiled host locales for wine (EXTSWEEP_WINE_LOCPATH)

    // The platform's spelling of a host path ("/tmp/x" is "Z:\tmp\x" under wine).
    std::string ToolPath(const std::string& hostPath) const;
    // Host '/' separators in a command-line argument become the tool's own.
    std::string ToolArgument(const std::string& argument) const;
    // The command that runs the tool with these arguments. `locale` is the host locale a
    // Windows target starts in, which sets its ANSI code page (empty: C.UTF-8, code page 1252).
    std::vector<std::string> Command(const std::vector<std::string>& arguments,
                                     const std::string& locale = "") const;
    // The command that starts the Windows tool with the command line "<exe>" + commandTail,
    // exactly as written (no argument quoting on the way).
    std::vector<std::string> RawCommand(const std::string& commandTail,
                                        const std::string& locale = "") const;
    // The entries of the fixture's root-relative folder, "." and ".." left out, in the order
    // the tool's own listing delivers them (readdir natively, FindFirstFileExW under wine).
    std::vector<ListedName> List(const Fixture& fixture, const std::string& relative,
                                 const std::string& locale = "") const;
    // Whether the locale can be given to a Windows target (it must be compiled for wine).
    bool HasLocale(const std::string& locale) const;
    // Expected text in the tool's line ends (CR LF on Windows).
    std::string LineEnds(const std::string& text) const;
};

// The binary named by EXTSWEEP_BIN, else the one this build made: the native extsweep, or with
// EXTSWEEP_TARGET=wine the cross-built extsweep.exe, run in this build's wine prefix
// (WINEPREFIX, EXTSWEEP_WINE_PROBE and EXTSWEEP_WINE_LOCPATH override the build's own).
const Target& CurrentTarget();

}  // namespace testsupport
