#include "Driver.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "ExitStatus.h"
#include "cmdline/SwitchTable.h"
#include "finder/DeleteHandler.h"
#include "finder/ExtensionFinder.h"
#include "platform/Platform.h"

namespace extsweep {

namespace {

constexpr std::string_view kPathColonForm = "-path:";

void Print(const char* text) {
    std::fputs(text, stdout);
}

bool IsPathColonForm(std::string_view token) {
    return token.substr(0, 6) == kPathColonForm;
}

// A mistyped switch ("-Test", "--test") must never turn a report-only run into a real one, so
// any switch that is not ours stops the run. Command-line order decides which one is named.
const char* FindUnknownSwitch(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (!SwitchTable::IsSwitch(argv[i])) continue;
        const std::string_view token = argv[i];
        if (token == "-ext" || token == "-test" || token == "-path" || IsPathColonForm(token)) {
            continue;
        }
        return argv[i];
    }
    return nullptr;
}

// The usage line advertises "-path:<Path>", so that form sets the root too, unless "-path"
// with a value already did.
std::string PathFromColonForm(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (SwitchTable::IsSwitch(argv[i]) && IsPathColonForm(argv[i])) {
            return argv[i] + kPathColonForm.size();
        }
    }
    return std::string();
}

// Hands each comma-separated item to the finder. A comma at the start or two in a row give an
// empty item (it matches files without extension); a comma at the end gives none.
void AddExtensions(ExtensionFinder& finder, std::string_view list) {
    std::string_view::size_type start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        if (comma == std::string_view::npos) break;
        finder.AddExtension(list.substr(start, comma - start));
        start = comma + 1;
    }
    if (start < list.size()) finder.AddExtension(list.substr(start));
}

}  // namespace

void PrintUsage() {
    Print("ExtSweep deletes files in folders and sub-folders based on extensions.");
    Print("It does not delete folders.");
    Print("\nSyntax: extsweep -ext \"Extension List\" [-test] [-path:<Path>]");
    Print("\n-ext  : specifies the file extensions to be deleted.");
    Print("\n-test : forces the program to run it report mode. Files are not actually ");
    Print("deleted, only reported as 'marked for delete'. Good for testing.");
    Print("\n-path : Specifies an explicit path within which files and folders are searched.");
    Print("If path is not specified, the current directory is used.");
    Print("\nExample:\nDelete file from current directory and its sub-folders:");
    Print("extsweep -ext \"obj,ilk,pch\"");
    Print("\nCopyright (c) 2026 the extsweep authors. Free to use, copy and change.");
    Print("\nHome page: https://extsweep.example/");
    Print("\nSend bug reports to: bugs@extsweep.example\n");
}

int RunExtSweep(int argc, const char* const* argv) {
    if (argc <= 1) {
        PrintUsage();
        return kExitUsage;
    }
    SwitchTable switches;
    if (switches.Parse(argc, argv) < 1) return kExitUsage;
    if (!switches.HasSwitch("-ext")) {
        PrintUsage();
        return kExitUsage;
    }
    const std::string extensionList = switches.GetArgument("-ext", 0);
    if (extensionList.empty()) {
        Print("\nPlease specify the extension(s).");
        return kExitUsage;
    }
    if (const char* unknown = FindUnknownSwitch(argc, argv)) {
        std::printf("\nUnknown switch: %s", unknown);
        return kExitUsage;
    }

    const bool reportOnly = switches.HasSwitch("-test");
    std::string root = switches.HasSwitch("-path") ? switches.GetArgument("-path", 0) : "";
    if (root.empty()) root = PathFromColonForm(argc, argv);
    // An empty root would sweep the top of the current drive: never guess.
    if (root.empty() && !GetCurrentFolder(root)) {
        Print("\nCannot determine the current directory.");
        return kExitUsage;
    }

    ExtensionFinder finder;
    DeleteHandler handler;
    handler.SetReportOnly(reportOnly);
    finder.SetRootPath(root);
    finder.SetHandler(&handler);
    AddExtensions(finder, extensionList);
    finder.Search();

    if (reportOnly) Print("\nProgram is running in test (report) mode.");
    std::fflush(stdout);
    if (const int stopStatus = StopStatus()) return stopStatus;
    if (std::ferror(stdout)) return kExitOutputFailed;
    return finder.ListingFailed() || handler.DeleteFailed() ? kExitIncomplete : kExitOk;
}

}  // namespace extsweep
