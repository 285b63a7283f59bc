// The extsweep binary under test and the conventions of its platform: how it is started, how
// it spells paths and how its lines end.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct Target {
    std::string binary;    // the executable under test
    bool wine = false;     // a Windows .exe run under wine
    char separator = '/';  // what the tool puts between folder and name

    // The platform's spelling of a host path ("/tmp/x" is "Z:\tmp\x" under wine).
    std::string ToolPath(const std::string& hostPath) const;
    // Host '/' separators in a command-line argument become the tool's own.
    std::string ToolArgument(const std::string& argument) const;
    // The command that runs the tool with these arguments.
    std::vector<std::string> Command(const std::vector<std::string>& arguments) const;
    // Expected text in the tool's line ends (CR LF on Windows).
    std::string LineEnds(const std::string& text) const;
};

// The binary named by EXTSWEEP_BIN (EXTSWEEP_TARGET=wine for a Windows .exe), else the native
// build's extsweep.
const Target& CurrentTarget();

}  // namespace testsupport
