// The settings of one run, read from the switch table in one pass.
#pragma once

#include <string>
#include <string_view>

#include "cmdline/SwitchTable.h"

namespace extsweep {

struct Options {
    // "--help", "-help", "-h", "-?" or "/?", and "--version" or "-version", anywhere on the
    // command line, as a switch or as a value: the run shows the usage text or the version and
    // touches nothing.
    bool help = false;
    bool version = false;
    bool hasExtensions = false;       // "-ext" is on the command line
    std::string extensionList;        // its first value, as typed
    bool reportOnly = false;          // "-test" is on the command line
    bool hasExcludedFolders = false;  // "-exclude" is on the command line
    std::string excludedFolders;      // its first value, as typed
    std::string root;                 // the folder to start in; empty for the current folder
    // The first switch that is not one of ours (empty when there is none), and the first value
    // the run does not use, in command-line order. Either stops the run: a mistyped switch or a
    // stray word ("- test", a folder typed without "-path") must never turn into a real sweep.
    std::string unknownSwitch;
    bool hasUnexpectedArgument = false;
    std::string unexpectedArgument;
};

// Reads the options off a filled table. Used are the first value of the first "-ext", of the
// first "-exclude" and of the first "-path". The root is the first folder named by "-path" or
// by "-path:<folder>" (the form the usage line shows), whichever comes first; an empty one names
// none. A second folder, in either form, is an unexpected argument: one run sweeps one tree.
Options ReadOptions(const SwitchTable& switches);

// What the run says on standard error about the items of the extension list that cannot mean
// what they seem to (".obj", "*.obj", "obj;pch", " pch"): one line for each such item, naming
// what it matches instead, each item named once. Empty when every item is plain.
std::string ExtensionListWarnings(std::string_view list);

}  // namespace extsweep
