// The settings of one run, read from the switch table in one pass.
#pragma once

#include <string>

#include "cmdline/SwitchTable.h"

namespace extsweep {

struct Options {
    bool hasExtensions = false;  // "-ext" is on the command line
    std::string extensionList;   // its first value, as typed
    bool reportOnly = false;     // "-test" is on the command line
    std::string root;            // the folder to start in; empty for the current folder
    // The first switch that is not one of ours (empty when there is none), and the first value
    // the run does not use, in command-line order. Either stops the run: a mistyped switch or a
    // stray word ("- test", a folder typed without "-path") must never turn into a real sweep.
    std::string unknownSwitch;
    bool hasUnexpectedArgument = false;
    std::string unexpectedArgument;
};

// Reads the options off a filled table. Used are the first value of the first "-ext" and of the
// first "-path"; "-path:<folder>" (the form the usage line shows) gives the root when "-path"
// gives none.
Options ReadOptions(const SwitchTable& switches);

}  // namespace extsweep
