// Runs the built extsweep as a separate process on small trees and checks its exact output,
// its exit status and the files it leaves behind. The same table runs against every target
// (see support/Target.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Version.h"
#include "support/Fixture.h"
#include "support/Process.h"
#include "support/Target.h"

using testsupport::CurrentTarget;
using testsupport::Fixture;
using testsupport::ReplaceAll;
using testsupport::RunProcess;

namespace {

const char kUsage[] =
    "ExtSweep deletes files in folders and sub-folders based on extensions.It does not delete "
    "folders.\n"
    "Syntax: extsweep -ext \"Extension List\" [-test] [-path:<Path>] [-exclude \"Folder List\"]\n"
    "-ext  : specifies the file extensions to be deleted.\n"
    "-test : forces the program to run it report mode. Files are not actually deleted, only "
    "reported as 'marked for delete'. Good for testing.\n"
    "-path : Specifies an explicit path within which files and folders are searched.If path is "
    "not specified, the current directory is used.\n"
    "-exclude : specifies the names of folders, separated by commas, that are not searched, at "
    "any depth. The path itself is always searched.\n"
    "Example:\n"
    "Delete file from current directory and its sub-folders:extsweep -ext \"obj,ilk,pch\"\n"
    "Copyright (c) 2026 the extsweep authors. Free to use, copy and change.\n"
    "Home page: https://extsweep.example/\n"
    "Send bug reports to: bugs@extsweep.example\n";
const char kNoExtensions[] = "\nPlease specify the extension(s).";
const char kReportNotice[] = "\nProgram is running in test (report) mode.";
const char kVersion[] = "extsweep " EXTSWEEP_VERSION_TEXT "\n";
const char kNoExcludedFolders[] = "\nPlease specify the folder name(s) to exclude.";
const char kExcludedPath[] = "\n-exclude takes folder names, not paths: ";

// What standard error says of an item of the extension list that cannot mean what it seems to.
const char kDotReason[] =
    "matches no file: an extension is what follows the last dot of a name, so it holds no dot";
const char kStarReason[] =
    "is compared as written: \"*\" matches every file only as an item of its own";
const char kQuestionReason[] = "is compared as written: \"?\" is no wildcard";
const char kSemicolonReason[] = "is one item, compared as written: items are separated by commas";
const char kSeparatorReason[] = "matches no file: an extension never holds a path separator";
const char kLeadingBlankReason[] =
    "matches only extensions that begin with a blank: blanks belong to the item";
const char kTrailingBlankReason[] =
    "matches only extensions that end with a blank: blanks belong to the item";

std::string Warning(const std::string& item, const std::string& reason) {
    return "extsweep: warning: the -ext item \"" + item + "\" " + reason + "\n";
}

// One run of the tool. `reports` are the lines the walk must write, in any order: the runner
// puts them in the order of the real listing, depth-first, and checks the bytes. Each is
// "D rel" (Deleted), "M rel" (marked for delete), "E rel" (Error deleteing) or "L rel" (Error
// listing; "L ." for the walked folder itself), rel relative to the walked folder.
// "{drive}" stands for a Windows drive letter that is mapped to the fixture's root for the run
// (so "{drive}" and "{drive}/" are the top of that drive), under wine only.
struct Case {
    const char* name;
    std::vector<std::string> tree;
    std::vector<std::string> args;  // "{root}" and "{base}" stand for the fixture's folders
    std::vector<std::string> reports;
    std::string expected;  // the whole output; "{lines}" stands for the walk's lines
    int status;
    std::string cwd = "";          // root-relative folder to run in
    std::string walked = "";       // root-relative folder the tool walks
    std::string shown = "{root}";  // how the tool spells the walked folder in its lines
    bool needsLock = false;        // uses files that cannot be deleted
    bool posixOnly = false;
    bool windowsOnly = false;
    bool rawCommandLine = false;  // the args, joined by blanks, are the command line as typed
    std::string locale = "";      // host locale for a Windows run: it sets the ANSI code page
    std::string err = "";         // what standard error must say (under wine: hold)
};

std::string Totals(int found, int deleted) {
    return "Total files found: " + std::to_string(found) +
           ", Total files deleted: " + std::to_string(deleted);
}

// One separator between folder and name: a root typed with a trailing separator keeps it, and
// Windows takes '/' for one too ("C:/src/" gives "C:/src/name"). In UTF-8 no byte of a longer
// character is ASCII, so the last byte tells.
std::string Join(const std::string& folder, const std::string& name, char separator) {
    if (folder.empty()) return name;
    const char last = folder.back();
    if (last == separator || last == '/') return folder + name;
    return folder + separator + name;
}

// One line is always one file, and a name cannot drive the terminal: control characters are
// written as '?', every other byte as it is.
std::string Printable(std::string path) {
    for (char& c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x01 && byte <= 0x1f) || byte == 0x7f) c = '?';
    }
    return path;
}

std::string LineFor(char kind, const std::string& raw) {
    const std::string path = Printable(raw);
    switch (kind) {
        case 'D':
            return "Deleted: " + path + "\n";
        case 'M':
            return path + " marked for delete.\n";
        case 'E':
            return "Error deleteing: " + path + "\n";
        default:
            return "Error listing: " + path + "\n";
    }
}

class Runner {
  public:
    Runner(const Fixture& fixture, const Case& c) : fixture_(fixture), case_(c) {
        for (const std::string& report : c.reports) reports_[report.substr(2)] = report[0];
    }

    // An argument or path text: placeholders filled in, '/' turned into the tool's separator.
    // "{rootfs}" is the root in the tool's spelling with '/' for every separator, and "{slash}" a
    // '/' that stays.
    std::string ToolText(const std::string& text) const {
        const std::string root = CurrentTarget().ToolPath(fixture_.Root());
        return ReplaceAll(ReplaceAll(CurrentTarget().ToolArgument(Placeholders(text)), "{rootfs}",
                                     ReplaceAll(root, "\\", "/")),
                          "{slash}", "/");
    }

    // Output text: placeholders filled in, nothing else changed (the usage text has URLs).
    std::string Placeholders(const std::string& text) const {
        const auto& target = CurrentTarget();
        return ReplaceAll(ReplaceAll(ReplaceAll(text, "{root}", target.ToolPath(fixture_.Root())),
                                     "{base}", target.ToolPath(fixture_.Base())),
                          "{drive}", kMappedDrive);
    }

    static constexpr const char* kMappedDrive = "Y:";

    // The walk's lines in the order of the real listing.
    std::string ExpectedLines() {
        std::string lines;
        const std::string shown = ToolText(case_.shown);
        if (Take(".") == 'L') {
            lines = LineFor('L', shown);
        } else {
            Walk("", shown, lines);
        }
        for (const auto& [rel, kind] : reports_) {
            ADD_FAILURE() << "the case expects a line for " << rel
                          << ", which the walk never meets";
        }
        return lines;
    }

  private:
    char Take(const std::string& rel) {
        const auto found = reports_.find(rel);
        if (found == reports_.end()) return 0;
        const char kind = found->second;
        reports_.erase(found);
        return kind;
    }

    std::string HostRelative(const std::string& rel) const {
        return case_.walked.empty() ? rel : rel.empty() ? case_.walked : case_.walked + "/" + rel;
    }

    void Walk(const std::string& rel, const std::string& shown, std::string& lines) {
        const char separator = CurrentTarget().separator;
        for (const auto& name : CurrentTarget().List(fixture_, HostRelative(rel), case_.locale)) {
            const std::string childRel = rel.empty() ? name.host : rel + "/" + name.host;
            const std::string childShown = Join(shown, name.shown, separator);
            const std::string host = HostRelative(childRel);
            char kind = fixture_.KindOf(host);
            struct stat info;
            if (kind == 'l' && stat((fixture_.Root() + "/" + host).c_str(), &info) == 0 &&
                S_ISDIR(info.st_mode)) {
                continue;  // links to folders are neither followed nor reported
            }
            if (kind == 'd') {
                if (Take(childRel) == 'L') {
                    lines += LineFor('L', childShown);
                } else {
                    Walk(childRel, childShown, lines);
                }
            } else if (const char report = Take(childRel)) {
                lines += LineFor(report, childShown);
                if (report == 'D') deleted_.push_back(host);
            }
        }
    }

    const Fixture& fixture_;
    const Case& case_;
    std::map<std::string, char> reports_;

  public:
    std::vector<std::string> deleted_;
};

std::string EntryPath(std::string entry) {
    if (!entry.empty() && entry.back() == '!') entry.pop_back();
    if (!entry.empty() && entry.back() == '#') entry.pop_back();
    const auto at = entry.find('@');
    if (at != std::string::npos) entry.resize(at);
    if (!entry.empty() && entry.back() == '/') entry.pop_back();
    return entry;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Maps the drive letter Y: of the wine prefix to a host folder for one run. It never replaces
// a mapping that is there already: that could point the run at a real tree. Cases that run side
// by side share the prefix, so each holds a lock in it for as long as its mapping lives.
class MappedDrive {
  public:
    explicit MappedDrive(const std::string& hostFolder) {
        const char* prefix = std::getenv("WINEPREFIX");
        const char* home = std::getenv("HOME");
        const std::string folder = prefix != nullptr && *prefix != '\0'
                                       ? prefix
                                       : std::string(home != nullptr ? home : "") + "/.wine";
        lock_ =
            open((folder + "/extsweep-drive-y.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock_ >= 0) flock(lock_, LOCK_EX);
        link_ = folder + "/dosdevices/y:";
        struct stat info;
        if (lstat(link_.c_str(), &info) == 0 || symlink(hostFolder.c_str(), link_.c_str()) != 0) {
            link_.clear();
        }
    }
    ~MappedDrive() {
        if (!link_.empty()) unlink(link_.c_str());
        if (lock_ >= 0) close(lock_);
    }
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;
    bool Mapped() const { return !link_.empty(); }

  private:
    std::string link_;
    int lock_ = -1;
};

bool UsesDrive(const Case& c) {
    for (const std::string& arg : c.args) {
        if (arg.find("{drive}") != std::string::npos) return true;
    }
    return false;
}

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, OutputStatusAndFilesLeft) {
    const Case& c = GetParam();
    const auto& target = CurrentTarget();
    if (c.posixOnly && target.wine) GTEST_SKIP() << "a POSIX-only case";
    if (c.windowsOnly && !target.wine) GTEST_SKIP() << "a Windows-only case";
    if (c.needsLock && !Fixture::CanLockFiles()) {
        GTEST_SKIP() << "this file system cannot make files that root cannot delete";
    }
    if (!target.HasLocale(c.locale)) {
        GTEST_SKIP() << "the locale " << c.locale << " is not compiled in EXTSWEEP_WINE_LOCPATH";
    }
    Fixture fixture(c.tree);
    std::unique_ptr<MappedDrive> drive;
    if (UsesDrive(c)) {
        drive = std::make_unique<MappedDrive>(fixture.Root());
        ASSERT_TRUE(drive->Mapped()) << Runner::kMappedDrive << " is taken in the wine prefix";
    }
    Runner runner(fixture, c);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(runner.ToolText(arg));
    const std::string lines = runner.ExpectedLines();
    const std::string expected =
        target.LineEnds(ReplaceAll(runner.Placeholders(c.expected), "{lines}", lines));

    std::string commandTail;
    for (const std::string& arg : args) commandTail += " " + arg;
    const auto command = c.rawCommandLine ? target.RawCommand(commandTail, c.locale)
                                          : target.Command(args, c.locale);
    const auto result = RunProcess(command, fixture.Root() + "/" + c.cwd);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (!target.wine) {
        EXPECT_EQ(result.err, c.err);
    } else if (!c.err.empty()) {
        EXPECT_NE(result.err.find(target.LineEnds(c.err)), std::string::npos) << result.err;
    }
    for (const std::string& entry : c.tree) {
        const std::string path = EntryPath(entry);
        if (path.rfind("../", 0) == 0) {
            EXPECT_NE(fixture.KindOf(path), 0) << path << " is outside the root and must be left";
            continue;
        }
        bool deleted = false;
        for (const std::string& gone : runner.deleted_) deleted = deleted || gone == path;
        EXPECT_EQ(fixture.KindOf(path) == 0, deleted)
            << path << (deleted ? " should be gone" : " should be left");
    }
}

// Linux passes at most 128 KiB in one argument; longer tokens are tried in-process.
std::string Long(char c, size_t n) {
    return std::string(n, c);
}

// A chain of folders of 200-character names, `levels` deep, with a match at the bottom.
std::vector<std::string> DeepTree(int levels) {
    std::string path;
    for (int level = 0; level < levels; ++level) path += Long('d', 200) + "/";
    return {path + "bottom.obj", path + "bottom.txt"};
}
std::string DeepFile(int levels) {
    return DeepTree(levels)[0];
}

// A file for each letter with its extension in upper case, and one in lower case.
std::vector<std::string> LetterTree() {
    std::vector<std::string> tree;
    for (char c = 'a'; c <= 'z'; ++c) {
        tree.push_back(std::string(1, c) + "u." + char(c - 'a' + 'A'));
        tree.push_back(std::string(1, c) + "l." + c);
    }
    return tree;
}
std::vector<std::string> LetterReports() {
    std::vector<std::string> reports;
    for (const std::string& entry : LetterTree()) reports.push_back("D " + entry);
    return reports;
}
// Every letter as an item, starting at `a` ('a' or 'A').
std::string Letters(char a) {
    std::string list;
    for (char c = a; c < a + 26; ++c) list += std::string(list.empty() ? "" : ",") + c;
    return list;
}

// clang-format off
const Case kCases[] = {
    // The command line.
    {"NoArgumentsPrintUsage", {"a.obj"}, {}, {}, kUsage, 1},
    {"OnlyValuesWriteNothing", {"a.obj"}, {"obj"}, {}, "", 1},
    {"LoneDashAndNumberAreValues", {"a.obj"}, {"-", "-5"}, {}, "", 1},
    {"TestAloneNeedsExt", {"a.obj"}, {"-test"}, {}, kUsage, 1},
    {"ExtSwitchIsCaseSensitive", {"a.obj"}, {"-EXT", "obj"}, {}, kUsage, 1},
    {"DoubleDashAloneIsNoExt", {"a.obj"}, {"--"}, {}, kUsage, 1},
    {"ExtAsLastArgument", {"a.obj"}, {"-ext"}, {}, kNoExtensions, 1},
    {"ExtFollowedBySwitch", {"a.obj"}, {"-ext", "-test"}, {}, kNoExtensions, 1},
    {"ExtWithEmptyValue", {"a.obj"}, {"-ext", ""}, {}, kNoExtensions, 1},
    {"NoExtensionsWinsOverUnknownSwitch", {"a.obj"}, {"-ext", "-Test"}, {}, kNoExtensions, 1},
    {"MistypedTestSwitchStopsTheRun", {"a.obj"}, {"-ext", "obj", "-Test"}, {}, "\nUnknown switch: -Test", 1},
    {"DoubleDashTestStopsTheRun", {"a.obj"}, {"-ext", "obj", "--test"}, {}, "\nUnknown switch: --test", 1},
    {"FirstUnknownSwitchIsNamed", {"a.obj"}, {"-ext", "obj", "-tset", "-Q"}, {}, "\nUnknown switch: -tset", 1},
    {"DoubleDashIsAnUnknownSwitch", {"a.obj"}, {"-ext", "obj", "--"}, {}, "\nUnknown switch: --", 1},
    {"UnknownSwitchBeforeExtIsNamed", {"a.obj"}, {"-x", "-ext", "obj"}, {}, "\nUnknown switch: -x", 1},
    // A value the run does not use stops it: it is a typo, or a folder typed without -path.
    {"DashAloneIsAnUnexpectedArgument", {"a.obj"}, {"-ext", "obj", "-", "test"}, {}, "\nUnexpected argument: -", 1},
    {"WordIsAnUnexpectedArgument", {"a.obj"}, {"-ext", "obj", "test"}, {}, "\nUnexpected argument: test", 1},
    {"EnDashTestIsAnUnexpectedArgument", {"a.obj"}, {"-ext", "obj", "\xe2\x80\x93test"}, {}, "\nUnexpected argument: \xe2\x80\x93test", 1,
     "", "", "{root}", false, true},
    {"FolderWithoutPathIsAnUnexpectedArgument", {"a.obj", "somefolder/b.obj"}, {"-ext", "obj", "somefolder"}, {},
     "\nUnexpected argument: somefolder", 1},
    {"DriveFolderWithoutPathIsAnUnexpectedArgument", {"a.obj"}, {"-ext", "obj", "C:\\src"}, {}, "\nUnexpected argument: C:\\src", 1},
    {"WordAfterEmptyColonFormIsAnUnexpectedArgument", {"a.obj", "build/b.obj"}, {"-ext", "obj", "-test", "-path:", "build"}, {},
     "\nUnexpected argument: build", 1},
    {"WordAfterColonFormIsAnUnexpectedArgument", {"one/a.obj", "two/b.obj"}, {"-ext", "obj", "-path:{root}/one", "two"}, {},
     "\nUnexpected argument: two", 1},
    {"WordBeforeFirstSwitchIsAnUnexpectedArgument", {"a.obj"}, {"obj", "-ext", "obj"}, {}, "\nUnexpected argument: obj", 1},
    {"SecondPathValueIsAnUnexpectedArgument", {"a/x.obj", "b/y.obj"}, {"-ext", "obj", "-path", "a", "b"}, {},
     "\nUnexpected argument: b", 1},
    {"RepeatedPathValueIsAnUnexpectedArgument", {"a/x.obj", "b/y.obj"}, {"-ext", "obj", "-path", "a", "-path", "b"}, {},
     "\nUnexpected argument: b", 1},
    {"FirstUnexpectedArgumentIsNamed", {"a.obj"}, {"first", "-ext", "obj", "second", "-path", "{root}", "third"}, {},
     "\nUnexpected argument: first", 1},
    {"UnexpectedArgumentsInCommandLineOrder", {"a.obj"}, {"-ext", "obj", "x", "-path", "{root}", "y"}, {},
     "\nUnexpected argument: x", 1},
    {"RepeatedTestSwitchHasNoValue", {"a.obj"}, {"-ext", "obj", "-test", "-test"}, {"M a.obj"},
     "{lines}" + Totals(1, 0) + kReportNotice, 0},
    {"UsageWinsOverUnexpectedArgument", {"a.obj"}, {"extra", "-test"}, {}, kUsage, 1},
    // Help and version come before every check, and touch nothing.
    {"DoubleDashHelpPrintsUsage", {"a.obj"}, {"--help"}, {}, kUsage, 0},
    {"DashHelpPrintsUsage", {"a.obj"}, {"-help"}, {}, kUsage, 0},
    {"DashHPrintsUsage", {"a.obj"}, {"-h"}, {}, kUsage, 0},
    {"DashQuestionMarkPrintsUsage", {"a.obj"}, {"-?"}, {}, kUsage, 0},
    {"SlashQuestionMarkPrintsUsage", {"a.obj"}, {"{slash}?"}, {}, kUsage, 0},
    {"DoubleDashHelpAfterASweep", {"a.obj"}, {"-ext", "obj", "-path", "{root}", "--help"}, {}, kUsage, 0},
    {"DashHelpAfterReportMode", {"a.obj"}, {"-ext", "obj", "-test", "-help"}, {}, kUsage, 0},
    {"DashHAsThePathsValue", {"a.obj"}, {"-ext", "obj", "-path", "-h"}, {}, kUsage, 0},
    {"DashQuestionMarkAfterUnknownSwitch", {"a.obj"}, {"-ext", "obj", "-Test", "-?"}, {}, kUsage, 0},
    {"SlashQuestionMarkAsTheExtValue", {"a.obj"}, {"-ext", "{slash}?"}, {}, kUsage, 0},
    {"SlashQuestionMarkAfterTwoRoots", {"a.obj", "one/", "two/"}, {"-ext", "obj", "-path:one", "-path:two", "{slash}?"}, {}, kUsage, 0},
    {"HelpWithEmptyExt", {"a.obj"}, {"-ext", "", "-h"}, {}, kUsage, 0},
    {"HelpWinsOverVersion", {"a.obj"}, {"--version", "-h"}, {}, kUsage, 0},
    {"MistypedHelpIsAnUnknownSwitch", {"a.obj"}, {"-ext", "obj", "-Help"}, {}, "\nUnknown switch: -Help", 1},
    {"DoubleDashVersion", {"a.obj"}, {"--version"}, {}, kVersion, 0},
    {"DashVersion", {"a.obj"}, {"-version"}, {}, kVersion, 0},
    {"VersionAfterASweep", {"a.obj"}, {"-ext", "obj", "-path", "{root}", "-version"}, {}, kVersion, 0},
    {"VersionAfterUnexpectedArgument", {"a.obj"}, {"-ext", "obj", "stray", "--version"}, {}, kVersion, 0},
    {"NoExtensionsWinsOverUnexpectedArgument", {"a.obj"}, {"-ext", "", "extra"}, {}, kNoExtensions, 1},
    {"UnknownSwitchWinsOverUnexpectedArgument", {"a.obj"}, {"-ext", "obj", "extra", "-Q"}, {}, "\nUnknown switch: -Q", 1},
    {"HugeUnknownSwitch", {"a.obj"}, {"-ext", "obj", "-" + Long('t', 100000)}, {}, "\nUnknown switch: -" + Long('t', 100000), 1, "", "", "{root}", false, true},
    {"HugeSwitchWithoutExt", {"a.obj"}, {"-" + Long('e', 100000)}, {}, kUsage, 1, "", "", "{root}", false, true},
    {"HugeExtensionListMatchesNothing", {"a.obj"}, {"-ext", Long('o', 100000), "-path", "{root}"}, {}, "{lines}" + Totals(0, 0), 0, "", "", "{root}", false, true},
    // A Windows command line holds at most 32767 characters.
    {"LongUnknownSwitchOnWindows", {"a.obj"}, {"-ext", "obj", "-" + Long('t', 30000)}, {}, "\nUnknown switch: -" + Long('t', 30000), 1, "", "", "{root}", false, false, true},
    {"LongExtensionListOnWindows", {"a.obj"}, {"-ext", Long('o', 30000), "-path", "{root}"}, {}, "{lines}" + Totals(0, 0), 0, "", "", "{root}", false, false, true},

    // Deleting and reporting.
    {"DeletesMatchesInEveryFolder", {"a.obj", "b.OBJ", "keep.txt", "README", "sub/c.pch", "sub/deeper/d.Pch", "sub/e.c"},
     {"-ext", "obj,pch", "-path", "{root}"}, {"D a.obj", "D b.OBJ", "D sub/c.pch", "D sub/deeper/d.Pch"}, "{lines}" + Totals(4, 4), 0},
    {"ReportModeTouchesNothing", {"a.obj", "keep.txt", "sub/c.pch"},
     {"-ext", "obj,pch", "-test", "-path", "{root}"}, {"M a.obj", "M sub/c.pch"}, "{lines}" + Totals(2, 0) + kReportNotice, 0},
    {"StarAndOwnExtensionReportOnce", {"a.txt", "b.log"}, {"-ext", "*,txt", "-path", "{root}"},
     {"D a.txt", "D b.log"}, "{lines}" + Totals(2, 2), 0},
    {"StarAndOwnExtensionMarkOnce", {"a.txt", "b.log"}, {"-ext", "txt,*", "-test", "-path", "{root}"},
     {"M a.txt", "M b.log"}, "{lines}" + Totals(2, 0) + kReportNotice, 0},
    {"SameItemInOtherCaseCountsOnce", {"a.obj"}, {"-ext", "obj,OBJ", "-path", "{root}"}, {"D a.obj"}, "{lines}" + Totals(1, 1), 0},
    {"LongItemIsComparedWhole", {"a.html", "b.htm", "c.htmlx"}, {"-ext", "html", "-path", "{root}"},
     {"D a.html"}, "{lines}" + Totals(1, 1), 0},
    {"ShortItemDoesNotMatchLonger", {"a.html", "b.htm"}, {"-ext", "htm", "-path", "{root}"},
     {"D b.htm"}, "{lines}" + Totals(1, 1), 0},
    {"ExtensionOf200Characters", {"a." + Long('x', 200), "b." + Long('x', 199)}, {"-ext", Long('X', 200), "-path", "{root}"},
     {"D a." + Long('x', 200)}, "{lines}" + Totals(1, 1), 0},
    {"OnlyTheLastDotCounts", {"x.tar.gz", "y.gz.tar"}, {"-ext", "tar", "-path", "{root}"},
     {"D y.gz.tar"}, "{lines}" + Totals(1, 1), 0},
    {"EmptyItemMatchesFilesWithoutExtension", {"README", "ends.", "a.obj", "b.txt", ".abc"},
     {"-ext", ",obj", "-path", "{root}"}, {"D README", "D ends.", "D a.obj"}, "{lines}" + Totals(3, 3), 0},
    // Win32 drops a trailing dot or blank when it resolves a path; the extended paths the
    // Windows build hands to the system keep them, so each name reaches its own file.
    {"NamesEndingInDotOrBlankAreReached", {"ends.", "blank ", "dot./a.obj", "folder /b.obj", "c.obj", "keep.txt"},
     {"-ext", ",obj", "-path", "{root}"}, {"D ends.", "D blank ", "D dot./a.obj", "D folder /b.obj", "D c.obj"}, "{lines}" + Totals(5, 5), 0},
    {"LeadingDotNameHasAnExtension", {".abc", "abc"}, {"-ext", "abc", "-path", "{root}"},
     {"D .abc"}, "{lines}" + Totals(1, 1), 0},
    {"DoubleCommaGivesEmptyItem", {"README", "a.obj", "b.pch"}, {"-ext", "obj,,pch", "-path", "{root}"},
     {"D README", "D a.obj", "D b.pch"}, "{lines}" + Totals(3, 3), 0},
    {"TrailingCommaAddsNothing", {"README", "a.obj"}, {"-ext", "obj,", "-path", "{root}"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0},
    {"BlanksBelongToTheItem", {"a.obj", "b.pch"}, {"-ext", "obj, pch", "-path", "{root}"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0, "", "", "{root}", false, false, false, false, "", Warning(" pch", kLeadingBlankReason)},
    {"ItemWithDotMatchesNothing", {"x.c"}, {"-ext", ".c", "-path", "{root}"}, {}, "{lines}" + Totals(0, 0), 0,
     "", "", "{root}", false, false, false, false, "", Warning(".c", kDotReason)},
    {"OnlyStarIsAWildcard", {"a.obj", "b.o*", "c.?"}, {"-ext", "o*,?", "-path", "{root}"},
     {"D b.o*", "D c.?"}, "{lines}" + Totals(2, 2), 0, "", "", "{root}", false, true, false, false, "",
     Warning("o*", kStarReason) + Warning("?", kQuestionReason)},
    // Windows names hold no '*' or '?', so such items match nothing there.
    {"OnlyStarIsAWildcardOnWindows", {"a.obj", "b.ob", "c"}, {"-ext", "o*,?", "-path", "{root}"},
     {}, "{lines}" + Totals(0, 0), 0, "", "", "{root}", false, false, true, false, "",
     Warning("o*", kStarReason) + Warning("?", kQuestionReason)},
    {"FoldersAreNeverDeleted", {"old.obj/inner.obj", "old.obj/keep.txt", "empty.obj/"}, {"-ext", "obj", "-path", "{root}"},
     {"D old.obj/inner.obj"}, "{lines}" + Totals(1, 1), 0},
    {"StarDeletesFilesButNoFolder", {"a/b/c.x", "a/d", "e/"}, {"-ext", "*", "-path", "{root}"},
     {"D a/b/c.x", "D a/d"}, "{lines}" + Totals(2, 2), 0},
    {"HiddenFilesAreTestedLikeOthers", {".hidden.obj", ".git/x.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D .hidden.obj", "D .git/x.obj"}, "{lines}" + Totals(2, 2), 0},
    {"NamesWithSpacesAndPercentSigns", {"a b.obj", "%s%d.obj", "sub dir/c.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D a b.obj", "D %s%d.obj", "D sub dir/c.obj"}, "{lines}" + Totals(3, 3), 0},
    // Names are exact, whatever the system's code page could spell: a look-alike is a name of
    // its own, and a folder named with fullwidth backslashes and dots is one folder, inside.
    {"FullwidthBackslashesStayInTheirName", {"../outside/victim.obj", "x\xef\xbc\xbc..\xef\xbc\xbc..\xef\xbc\xbcoutside/inner.obj", "a.obj"},
     {"-ext", "obj", "-path", "{root}"}, {"D x\xef\xbc\xbc..\xef\xbc\xbc..\xef\xbc\xbcoutside/inner.obj", "D a.obj"}, "{lines}" + Totals(2, 2), 0},
    {"LookAlikeNamesAreEachDeletedOnce", {"\xc4\x81.obj", "a.obj", "\xc3\xa0.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D \xc4\x81.obj", "D a.obj", "D \xc3\xa0.obj"}, "{lines}" + Totals(3, 3), 0},
    {"NamesInCjkAndWithEmoji", {"\xe6\x97\xa5\xe6\x9c\xac.obj", "\xf0\x9f\x98\x80.obj", "\xf0\x9f\x98\x80/\xe4\xb8\xad\xe6\x96\x87.obj", "\xe8\xa1\xa8/b.obj", "keep.txt"},
     {"-ext", "obj", "-path", "{root}"}, {"D \xe6\x97\xa5\xe6\x9c\xac.obj", "D \xf0\x9f\x98\x80.obj", "D \xf0\x9f\x98\x80/\xe4\xb8\xad\xe6\x96\x87.obj", "D \xe8\xa1\xa8/b.obj"}, "{lines}" + Totals(4, 4), 0},
    {"RootInCjk", {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/a.obj", "b.obj"}, {"-ext", "obj", "-path", "{root}/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0, "", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "{root}/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
    {"ExtensionInCjk", {"a.\xe6\x97\xa5\xe6\x9c\xac", "b.\xe4\xb8\xad\xe6\x96\x87", "c.obj"}, {"-ext", "\xe6\x97\xa5\xe6\x9c\xac", "-path", "{root}"},
     {"D a.\xe6\x97\xa5\xe6\x9c\xac"}, "{lines}" + Totals(1, 1), 0},
    // Fullwidth letters and a Cyrillic o look like "obj" and are not.
    {"LookAlikeExtensionsDoNotMatch", {"a.obj", "b.\xef\xbd\x8f\xef\xbd\x82\xef\xbd\x8a", "c.\xd0\xbe" "bj"}, {"-ext", "obj", "-path", "{root}"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0},
    // Only case folds: no sharp s for "ss", no ligature for "ae", no Kelvin sign for "k".
    {"CaseFoldsButNothingElse", {"a.ss", "b.\xc3\x9f", "c.ae", "d.\xc3\xa6", "e.\xe2\x84\xaa", "f.SS", "g.K"},
     {"-ext", "ss,ae,k", "-path", "{root}"}, {"D a.ss", "D c.ae", "D f.SS", "D g.K"}, "{lines}" + Totals(4, 4), 0},
    {"ExtensionMatchesInEitherCase", {"A.ZIP", "b.zip", "c.Zip", "d.zipx"}, {"-ext", "ZIP", "-path", "{root}"},
     {"D A.ZIP", "D b.zip", "D c.Zip"}, "{lines}" + Totals(3, 3), 0},
    {"EveryUpperCaseLetterFolds", LetterTree(), {"-ext", Letters('A'), "-path", "{root}"},
     LetterReports(), "{lines}" + Totals(52, 52), 0},
    {"EveryLowerCaseLetterFolds", LetterTree(), {"-ext", Letters('a'), "-path", "{root}"},
     LetterReports(), "{lines}" + Totals(52, 52), 0},
    // '@' and '[' lie next to 'A' and 'Z'; '`' and '{' are them with the case bit set. (A name
    // cannot hold '@' here: the fixture takes it for a link.)
    {"OnlyLettersFold", {"b.[", "c.`", "d.{"}, {"-ext", "@,[", "-path", "{root}"},
     {"D b.["}, "{lines}" + Totals(1, 1), 0},
    {"OnlyLettersFoldTheOtherWay", {"b.[", "c.`", "d.{"}, {"-ext", "`,{", "-path", "{root}"},
     {"D c.`", "D d.{"}, "{lines}" + Totals(2, 2), 0},
    // Names cannot forge lines or drive the terminal (POSIX names only: Windows forbids these).
    {"NewlineInNameIsWrittenAsQuestionMark", {"thesis.tex", "thesis.tex\nold.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D thesis.tex\nold.obj"}, "{lines}" + Totals(1, 1), 0, "", "", "{root}", false, true},
    {"TerminalControlsInNamesAreWrittenAsQuestionMarks", {"\x1b]0;x\x07\x1b[2J.obj", "\x01\x1f\x7f.obj", "caf\xc3\xa9\x80\xff.obj"},
     {"-ext", "obj", "-test", "-path", "{root}"}, {"M \x1b]0;x\x07\x1b[2J.obj", "M \x01\x1f\x7f.obj", "M caf\xc3\xa9\x80\xff.obj"},
     "{lines}" + Totals(3, 0) + kReportNotice, 0, "", "", "{root}", false, true},
    {"ControlCharactersInFolderNames", {"tab\tdir/a.obj", "cr\rdir/b.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D tab\tdir/a.obj", "D cr\rdir/b.obj"}, "{lines}" + Totals(2, 2), 0, "", "", "{root}", false, true},
    {"BytesAbove127InItemAndName", {"a.\xe9t\xe9", "b.\xc9T\xc9"}, {"-ext", "\xe9t\xe9", "-path", "{root}"},
     {"D a.\xe9t\xe9"}, "{lines}" + Totals(1, 1), 0, "", "", "{root}", false, true},
    // Windows folds every letter the system's upper-case table knows, not only A to Z.
    {"AccentedLettersCompareWithoutCaseOnWindows", {"a.\xc3\xa9t\xc3\xa9", "b.\xc3\x89T\xc3\x89", "c.ete"},
     {"-ext", "\xc3\xa9t\xc3\xa9", "-path", "{root}"}, {"D a.\xc3\xa9t\xc3\xa9", "D b.\xc3\x89T\xc3\x89"}, "{lines}" + Totals(2, 2), 0, "", "", "{root}", false, false, true},

    // Choosing the root.
    {"RootWithTrailingSeparator", {"a.obj", "sub/b.obj"}, {"-ext", "obj", "-path", "{root}/"},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "", "", "{root}/"},
    {"CurrentFolderWithoutPath", {"a.obj", "sub/b.obj"}, {"-ext", "obj"},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0},
    {"RelativeRootIsUsedAsTyped", {"a.obj", "sub/b.obj", "sub/deeper/c.obj"}, {"-ext", "obj", "-path", "sub"},
     {"D b.obj", "D deeper/c.obj"}, "{lines}" + Totals(2, 2), 0, "", "sub", "sub"},
    {"ParentFolderAsRoot", {"a.obj", "sub/b.obj"}, {"-ext", "obj", "-path", ".."},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "sub", "", ".."},
    {"RelativeRootThroughParent", {"here/a.obj", "there/b.obj", "there/sub/c.obj"}, {"-ext", "obj", "-path", "../there"},
     {"D b.obj", "D sub/c.obj"}, "{lines}" + Totals(2, 2), 0, "here", "there", "../there"},
    {"CurrentFolderAsDot", {"a.obj", "sub/b.obj"}, {"-ext", "obj", "-path", "."},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "", "", "."},
    {"PathAsLastArgumentUsesCurrentFolder", {"a.obj"}, {"-ext", "obj", "-path"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0},
    {"EmptyPathUsesCurrentFolder", {"a.obj"}, {"-path", "", "-ext", "obj"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0},
    {"PathFollowedBySwitchUsesCurrentFolder", {"a.obj"}, {"-ext", "obj", "-path", "-test"},
     {"M a.obj"}, "{lines}" + Totals(1, 0) + kReportNotice, 0},
    {"WordAfterTestStopsTheRun", {"here/a.obj", "there/b.obj"}, {"-ext", "obj", "-test", "there"},
     {}, "\nUnexpected argument: there", 1},
    {"PathColonFormSetsTheRoot", {"here/a.obj", "there/b.obj"}, {"-ext", "obj", "-path:{root}/there"},
     {"D b.obj"}, "{lines}" + Totals(1, 1), 0, "here", "there", "{root}/there"},
    // One run sweeps one tree: a second folder, in either form, stops the run; an empty one
    // names no folder.
    {"PathAfterColonFormIsASecondRoot", {"here/a.obj", "there/b.obj"}, {"-path:here", "-ext", "obj", "-path", "there"},
     {}, "\nUnexpected argument: there", 1},
    {"ColonFormAfterPathIsASecondRoot", {"one/a.obj", "two/b.obj"}, {"-ext", "obj", "-path", "one", "-path:two"},
     {}, "\nUnexpected argument: -path:two", 1},
    {"SecondColonFormIsASecondRoot", {"one/a.obj", "two/b.obj"}, {"-ext", "obj", "-path:one", "-path:two"},
     {}, "\nUnexpected argument: -path:two", 1},
    {"SameRootTwiceIsASecondRoot", {"one/a.obj"}, {"-ext", "obj", "-path:one", "-path", "one"},
     {}, "\nUnexpected argument: one", 1},
    {"SecondRootWaitsForAnUnknownSwitch", {"one/a.obj", "two/b.obj"}, {"-ext", "obj", "-path:one", "-path:two", "-Q"},
     {}, "\nUnknown switch: -Q", 1},
    {"EmptyColonFormThenColonForm", {"here/a.obj", "there/b.obj"}, {"-ext", "obj", "-path:", "-path:{root}/there"},
     {"D b.obj"}, "{lines}" + Totals(1, 1), 0, "here", "there", "{root}/there"},
    {"EmptyPathThenColonForm", {"here/a.obj", "there/b.obj"}, {"-path", "", "-ext", "obj", "-path:{root}/there"},
     {"D b.obj"}, "{lines}" + Totals(1, 1), 0, "here", "there", "{root}/there"},
    {"DoubleDashColonFormIsAnUnknownSwitch", {"a.obj", "one/b.obj"}, {"-ext", "obj", "--path:one"},
     {}, "\nUnknown switch: --path:one", 1},
    {"ColonFormAfterEmptyPath", {"here/a.obj", "there/b.obj"}, {"-ext", "obj", "-path", "-path:{root}/there"},
     {"D b.obj"}, "{lines}" + Totals(1, 1), 0, "here", "there", "{root}/there"},
    {"EmptyColonFormUsesCurrentFolder", {"a.obj"}, {"-ext", "obj", "-path:"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0},
    {"DoubleDashColonPathIsAnUnknownSwitch", {"a.obj"}, {"-ext", "obj", "--path:x"}, {}, "\nUnknown switch: --path:x", 1},
    {"SecondExtValueStopsTheRun", {"a.obj", "b.pch", "c.ilk"}, {"-ext", "obj", "pch", "-ext", "ilk", "-path", "{root}"},
     {}, "\nUnexpected argument: pch", 1},
    {"RepeatedSwitchValueStopsTheRun", {"a.obj", "b.pch"}, {"-ext", "obj", "-path", "{root}", "-ext", "pch"},
     {}, "\nUnexpected argument: pch", 1},
    {"EmptyRootFolderIsNoError", {"empty/"}, {"-ext", "obj", "-path", "{root}/empty"},
     {}, "{lines}" + Totals(0, 0), 0, "", "empty", "{root}/empty"},
    {"MissingRootIsReported", {"a.obj"}, {"-ext", "obj", "-path", "{root}/missing"},
     {"L ."}, "{lines}" + Totals(0, 0), 2, "", "missing", "{root}/missing"},
    {"RootThatIsAFileIsReported", {"a.obj"}, {"-ext", "obj", "-path", "{root}/a.obj"},
     {"L ."}, "{lines}" + Totals(0, 0), 2, "", "a.obj", "{root}/a.obj"},
    {"MissingRootInReportMode", {}, {"-ext", "obj", "-test", "-path", "{root}/missing"},
     {"L ."}, "{lines}" + Totals(0, 0) + kReportNotice, 2, "", "missing", "{root}/missing"},

    // Folders left out by name.
    {"ExcludedFolderIsLeftAtEveryDepth", {"a.obj", "vendor/b.obj", "src/vendor/c.obj", "src/d.obj", "src/x/y/vendor/e.obj", "src/x/y/f.obj", "vendorx/g.obj", "x.vendor/h.obj"},
     {"-ext", "obj", "-exclude", "vendor", "-path", "{root}"}, {"D a.obj", "D src/d.obj", "D src/x/y/f.obj", "D vendorx/g.obj", "D x.vendor/h.obj"}, "{lines}" + Totals(5, 5), 0},
    {"ExcludeComparesWithoutCase", {"Vendor/a.obj", "src/VENDOR/b.obj", "src/c.obj"}, {"-ext", "obj", "-exclude", "vEnDoR", "-path", "{root}"},
     {"D src/c.obj"}, "{lines}" + Totals(1, 1), 0},
    {"SeveralExcludedNamesInReportMode", {".git/x.obj", "node_modules/y.obj", "src/.git/w.obj", "src/z.obj"}, {"-ext", "obj", "-test", "-exclude", ".git,node_modules"},
     {"M src/z.obj"}, "{lines}" + Totals(1, 0) + kReportNotice, 0},
    {"RootOfAnExcludedNameIsWalked", {"vendor/a.obj", "vendor/vendor/b.obj", "vendor/sub/c.obj"}, {"-ext", "obj", "-exclude", "vendor", "-path", "{root}/vendor"},
     {"D a.obj", "D sub/c.obj"}, "{lines}" + Totals(2, 2), 0, "", "vendor", "{root}/vendor"},
    {"CurrentFolderOfAnExcludedNameIsWalked", {"vendor/a.obj", "vendor/Vendor/b.obj"}, {"-ext", "obj", "-exclude", "VENDOR"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0, "vendor", "vendor", "{root}/vendor"},
    {"ExcludeLeavesFilesOfThatName", {"x.obj", "d/x.obj/inner.obj", "d/e.obj"}, {"-ext", "obj", "-exclude", "x.obj", "-path", "{root}"},
     {"D x.obj", "D d/e.obj"}, "{lines}" + Totals(2, 2), 0},
    {"ExcludedItemWithSlashStopsTheRun", {"src/vendor/a.obj"}, {"-ext", "obj", "-exclude", "vendor,src{slash}vendor"},
     {}, std::string(kExcludedPath) + "src/vendor", 1},
    {"ExcludedItemWithBackslashStopsTheRunOnWindows", {"src/vendor/a.obj"}, {"-ext", "obj", "-exclude", "src/vendor", "-path", "{root}"},
     {}, std::string(kExcludedPath) + "src\\vendor", 1, "", "", "{root}", false, false, true},
    {"EmptyExcludeListStopsTheRun", {"a.obj"}, {"-ext", "obj", "-exclude", ""}, {}, kNoExcludedFolders, 1},
    {"ExcludeAsLastArgumentStopsTheRun", {"a.obj"}, {"-ext", "obj", "-exclude"}, {}, kNoExcludedFolders, 1},
    {"ExcludeListOfCommasStopsTheRun", {"a.obj"}, {"-ext", "obj", "-exclude", ",,"}, {}, kNoExcludedFolders, 1},
    {"SecondExcludeValueStopsTheRun", {"a/x.obj", "b/y.obj"}, {"-ext", "obj", "-exclude", "a", "-exclude", "b"}, {},
     "\nUnexpected argument: b", 1},
    {"ExcludeWithoutExtPrintsUsage", {"a.obj"}, {"-exclude", "a"}, {}, kUsage, 1},

    // Windows roots. "Y:" is mapped to the fixture's root: a bare drive is the top of the drive
    // as "Y:\\" is, because the walk joins every name to it with a backslash. The top of a drive
    // lists no "." and "..".
    {"BareDriveIsTheTopOfTheDrive", {"a.obj", "sub/b.obj", "keep.txt"}, {"-ext", "obj", "-path", "{drive}"},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "", "", "{drive}", false, false, true},
    {"EmptyDriveGivesOnlyTheTotals", {}, {"-ext", "obj", "-path", "{drive}"},
     {}, "{lines}" + Totals(0, 0), 0, "", "", "{drive}", false, false, true},
    {"BareDriveFromItsSubFolderSweepsTheWholeDrive", {"a.obj", "sub/b.obj", "sub/c.txt"}, {"-ext", "obj", "-path", "{drive}"},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "sub", "", "{drive}", false, false, true},
    {"DriveWithBackslashIsTheTopOfTheDrive", {"a.obj", "sub/b.obj"}, {"-ext", "obj", "-test", "-path", "{drive}/"},
     {"M a.obj", "M sub/b.obj"}, "{lines}" + Totals(2, 0) + kReportNotice, 0, "", "", "{drive}/", false, false, true},
    {"DriveWithSlashIsTheTopOfTheDrive", {"a.obj", "sub/b.obj"}, {"-ext", "obj", "-path", "{drive}{slash}"},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "", "", "{drive}{slash}", false, false, true},
    // "Y:sub" is sub in the folder current on drive Y:, its top in a new process.
    {"DriveRelativeRoot", {"a.obj", "sub/b.obj"}, {"-ext", "obj", "-path", "{drive}sub"},
     {"D b.obj"}, "{lines}" + Totals(1, 1), 0, "", "sub", "{drive}sub", false, false, true},
    // A root typed with '/' joins its names with one backslash and never doubles its own
    // trailing '/'.
    {"RootTypedWithSlashes", {"a.obj", "sub/b.obj"}, {"-ext", "obj", "-path", "{rootfs}"},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "", "", "{rootfs}", false, false, true},
    {"RootTypedWithTrailingSlash", {"a.obj", "sub/b.obj"}, {"-ext", "obj", "-path", "{rootfs}{slash}"},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "", "", "{rootfs}{slash}", false, false, true},
    // A root in the extended form goes to the system as typed, and is printed as typed.
    {"RootInExtendedForm", {"a.obj", "sub/b.obj", "ends."}, {"-ext", ",obj", "-path", "//?/{root}"},
     {"D a.obj", "D sub/b.obj", "D ends."}, "{lines}" + Totals(3, 3), 0, "", "", "//?/{root}", false, false, true},
    {"RootInExtendedFormWithTrailingBackslash", {"a.obj", "sub/b.obj"}, {"-ext", "obj", "-path", "//?/{root}/"},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "", "", "//?/{root}/", false, false, true},
    {"RootWithTwoTrailingBackslashes", {"a.obj"}, {"-ext", "obj", "-path", "{root}//"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0, "", "", "{root}//", false, false, true},
    // The ANSI code page (932 here) no longer matters: names are read in UTF-16 and written in
    // UTF-8. In code page 932 the second byte of U+8868 is 0x5C, a backslash, which once made the
    // root end in a separator; a name outside that code page (a with macron, an emoji) was
    // turned into a look-alike or '?'.
    {"TrailByteIsNoSeparator", {"\xe8\xa1\xa8/a.obj", "\xe8\xa1\xa8/sub/b.obj"}, {"-ext", "obj", "-path", "{root}/\xe8\xa1\xa8"},
     {"D a.obj", "D sub/b.obj"}, "{lines}" + Totals(2, 2), 0, "", "\xe8\xa1\xa8", "{root}/\xe8\xa1\xa8", false, false, true, false, "ja_JP.UTF-8"},
    {"NamesOutsideTheCodePageComeOutExact", {"\xc4\x81.obj", "a.obj", "\xf0\x9f\x98\x80.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D \xc4\x81.obj", "D a.obj", "D \xf0\x9f\x98\x80.obj"}, "{lines}" + Totals(3, 3), 0, "", "", "{root}", false, false, true, false, "ja_JP.UTF-8"},

    // The start-up's splitting of a command line as typed (Windows only).
    {"QuotedValuesLoseTheirQuotes", {"sub dir/a.obj", "sub dir/b.pch", "sub dir/c.txt"},
     {"-ext", "\"obj,pch\"", "-path", "\"{root}/sub dir\""}, {"D a.obj", "D b.pch"}, "{lines}" + Totals(2, 2), 0,
     "", "sub dir", "{root}/sub dir", false, false, true, true},
    {"BackslashBeforeClosingQuoteKeepsTheQuote", {"a.obj"}, {"-ext", "obj", "-path", "\"{root}/\"", "-test"},
     {"L ."}, "{lines}" + Totals(0, 0), 2, "", "missing", "{root}\" -test", false, false, true, true},
    {"TwoBackslashesBeforeQuoteGiveOne", {"a.obj"}, {"-ext", "obj", "-path", "\"{root}//\"", "-test"},
     {"M a.obj"}, "{lines}" + Totals(1, 0) + kReportNotice, 0, "", "", "{root}/", false, false, true, true},
    {"StarIsNotExpanded", {"a.obj", "b.txt"}, {"-ext", "*", "-test"},
     {"M a.obj", "M b.txt"}, "{lines}" + Totals(2, 0) + kReportNotice, 0, "", "", "{root}", false, false, true, true},
    // A command line in UTF-16 reaches the driver as typed, whatever the ANSI code page holds.
    {"QuotedArgumentsInCjk", {"\xe6\x97\xa5\xe6\x9c\xac \xe8\xaa\x9e/a.\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac \xe8\xaa\x9e/b.obj", "\xe6\x97\xa5\xe6\x9c\xac \xe8\xaa\x9e/c.txt"},
     {"-ext", "\"\xe6\x97\xa5\xe6\x9c\xac,obj\"", "-path", "\"{root}/\xe6\x97\xa5\xe6\x9c\xac \xe8\xaa\x9e\""},
     {"D a.\xe6\x97\xa5\xe6\x9c\xac", "D b.obj"}, "{lines}" + Totals(2, 2), 0,
     "", "\xe6\x97\xa5\xe6\x9c\xac \xe8\xaa\x9e", "{root}/\xe6\x97\xa5\xe6\x9c\xac \xe8\xaa\x9e", false, false, true, true},

    // Links.
    {"LinkToFolderIsNotFollowed", {"real/a.obj", "link.obj@real", "b.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D real/a.obj", "D b.obj"}, "{lines}" + Totals(2, 2), 0},
    {"LinkToOutsideFolderIsNotFollowed", {"../outside/x.obj", "out@{base}/outside", "a.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0, "", "", "{root}"},
    {"LinkLoopEnds", {"sub/loop@..", "sub/self@.", "sub/a.obj"}, {"-ext", "*", "-path", "{root}"},
     {"D sub/a.obj"}, "{lines}" + Totals(1, 1), 0, "", "", "{root}"},
    // Wine follows a Unix link to a file even when it is opened with FILE_OPEN_REPARSE_POINT,
    // and removes its target (Windows removes the link), so this holds on POSIX only.
    {"LinkToFileIsRemovedNotItsTarget", {"../outside/target.obj", "ln.obj@{base}/outside/target.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D ln.obj"}, "{lines}" + Totals(1, 1), 0, "", "", "{root}", false, true},
    // Wine lists no dangling Unix link at all.
    {"DanglingLinkIsAFile", {"gone.obj@{base}/nowhere"}, {"-ext", "obj", "-path", "{root}"},
     {"D gone.obj"}, "{lines}" + Totals(1, 1), 0, "", "", "{root}", false, true},
    {"RootThatIsALinkIsListed", {"real/a.obj", "alias@real"}, {"-ext", "obj", "-path", "{root}/alias"},
     {"D a.obj"}, "{lines}" + Totals(1, 1), 0, "", "real", "{root}/alias"},

    // Failures.
    // Windows refuses to delete a read-only file (remove clears no attribute); POSIX lets the
    // folder's owner unlink it.
    {"ReadOnlyFileIsReportedOnWindows", {"a.obj", "ro.obj#", "sub/b.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D a.obj", "E ro.obj", "D sub/b.obj"}, "{lines}" + Totals(3, 2), 2, "", "", "{root}", false, false, true},
    // A name wine lists with a '\\' in it would lead, joined to its folder's path, through the
    // link "back" to the outside: it is never opened, and its folder is reported.
    {"BackslashInANameIsNeverOpened", {"back\\slash.obj", "back@{base}/outside", "../outside/slash.obj"},
     {"-ext", "obj", "-path", "{root}"}, {"L ."}, "{lines}" + Totals(0, 0), 2, "", "", "{root}", false, false, true},
    // A lone surrogate has no UTF-8 spelling; U+FFFD in its place would name another folder or
    // extension, so the command line is refused before anything is touched.
    {"LoneSurrogateInPathIsRefused", {"\xef\xbf\xbd/a.obj"}, {"-ext", "obj", "-path", "{root}/{U+D800}"}, {},
     "\nArgument is not valid Unicode: {root}\\\xef\xbf\xbd", 1, "", "", "{root}", false, false, true, true},
    {"LoneSurrogateInExtensionIsRefused", {"victim.\xef\xbf\xbd"}, {"-ext", "{U+DC00}", "-path", "{root}"}, {},
     "\nArgument is not valid Unicode: \xef\xbf\xbd", 1, "", "", "{root}", false, false, true, true},
    {"ReadOnlyFileIsDeletedOnPosix", {"a.obj", "ro.obj#"}, {"-ext", "obj", "-path", "{root}"},
     {"D a.obj", "D ro.obj"}, "{lines}" + Totals(2, 2), 0, "", "", "{root}", false, true},
    // Wine reports the removal of an immutable file as done (it unlinks on close and drops the
    // error); ReadOnlyFileIsReportedOnWindows is the Windows case.
    {"UndeletableFileIsReported", {"a.obj", "locked.obj!", "sub/b.obj"}, {"-ext", "obj", "-path", "{root}"},
     {"D a.obj", "E locked.obj", "D sub/b.obj"}, "{lines}" + Totals(3, 2), 2, "", "", "{root}", true, true},

    // Depth.
    {"FileAThousandCharactersDeep", DeepTree(5), {"-ext", "obj", "-path", "{root}"},
     {"D " + DeepFile(5)}, "{lines}" + Totals(1, 1), 0},
    // Wine removes no file whose host path is longer than PATH_MAX (4,096 bytes); see
    // EndToEndDepth.WineKeepsTheFileItCannotRemoveAndSaysSo.
    {"TreeDeeperThanPathMax", DeepTree(30), {"-ext", "obj", "-path", "{root}"},
     {"D " + DeepFile(30)}, "{lines}" + Totals(1, 1), 0, "", "", "{root}", false, true},
    {"FileThirtyThousandCharactersDeep", DeepTree(150), {"-ext", "obj", "-path", "{root}"},
     {"D " + DeepFile(150)}, "{lines}" + Totals(1, 1), 0, "", "", "{root}", false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// An item that cannot mean what it seems to is named on standard error, and the run is the run
// without it: the same output, status and files left.
struct WarningCase {
    const char* name;
    std::string with;     // the extension list with the item
    std::string without;  // the same list without it
    std::string err;      // what standard error says; '/' is the tool's separator
};

void PrintTo(const WarningCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const WarningCase kWarningCases[] = {
    {"ItemWithDot", ".obj,pch", "pch", Warning(".obj", kDotReason)},
    {"StarWithDot", "*.obj,pch", "pch", Warning("*.obj", kDotReason)},
    {"StarBesideOtherCharacters", "ob*,pch", "pch", Warning("ob*", kStarReason)},
    {"QuestionMark", "ob?,pch", "pch", Warning("ob?", kQuestionReason)},
    {"Semicolon", "obj;pch,txt", "txt", Warning("obj;pch", kSemicolonReason)},
    {"Separator", "sub/obj,pch", "pch", Warning("sub/obj", kSeparatorReason)},
    {"LeadingBlank", "obj, pch", "obj", Warning(" pch", kLeadingBlankReason)},
    {"TrailingBlank", "obj ,pch", "pch", Warning("obj ", kTrailingBlankReason)},
    {"EachItemNamedOnce", ".obj,pch,.OBJ,.obj", "pch", Warning(".obj", kDotReason)},
    {"SeveralItemsInListOrder", "txt, pch,.obj", "txt", Warning(" pch", kLeadingBlankReason) + Warning(".obj", kDotReason)},
};
// clang-format on

class Warnings : public testing::TestWithParam<WarningCase> {};

TEST_P(Warnings, RunIsTheRunWithoutTheItem) {
    const WarningCase& c = GetParam();
    const auto& target = CurrentTarget();
    const std::vector<std::string> tree = {"a.obj", "b.pch", "c.txt", "sub/d.obj", "sub/e.PCH"};
    // Two equal trees, walked as "." so that the lines of both runs are the same text.
    Fixture withItem(tree);
    Fixture withoutItem(tree);
    const auto run = [&](const Fixture& fixture, const std::string& list) {
        return RunProcess(target.Command({"-ext", target.ToolArgument(list), "-path", "."}),
                          fixture.Root());
    };
    const auto warned = run(withItem, c.with);
    const auto plain = run(withoutItem, c.without);
    EXPECT_FALSE(warned.timedOut);
    EXPECT_EQ(warned.out, plain.out);
    EXPECT_EQ(warned.status, plain.status);
    EXPECT_NE(plain.out.find("Deleted: "), std::string::npos) << "the run deletes nothing";
    const std::string err = target.LineEnds(target.ToolArgument(c.err));
    if (target.wine) {
        EXPECT_NE(warned.err.find(err), std::string::npos) << warned.err;
    } else {
        EXPECT_EQ(warned.err, err);
        EXPECT_EQ(plain.err, "");
    }
    for (const std::string& entry : tree) {
        EXPECT_EQ(withItem.KindOf(entry), withoutItem.KindOf(entry)) << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Warnings, testing::ValuesIn(kWarningCases),
                         [](const testing::TestParamInfo<WarningCase>& info) {
                             return info.param.name;
                         });

// The Windows build reaches every folder through its parent's handle, so under wine it lists a
// tree 30,000 characters deep to the bottom, as the POSIX build does (see
// FileThirtyThousandCharactersDeep). But wine removes a file by its host path when its last
// handle closes, which fails beyond PATH_MAX: the file is kept, and its line must say so.
TEST(EndToEndDepth, WineKeepsTheFileItCannotRemoveAndSaysSo) {
    const auto& target = CurrentTarget();
    if (!target.wine) GTEST_SKIP() << "the POSIX build removes files at any depth";
    Fixture fixture(DeepTree(150));
    const std::string root = target.ToolPath(fixture.Root());
    const auto result = RunProcess(target.Command({"-ext", "obj", "-path", root}));
    EXPECT_EQ(result.out, target.LineEnds("Error deleteing: " + root + "\\" +
                                          ReplaceAll(DeepFile(150), "/", "\\") + "\n") +
                              Totals(1, 0));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(fixture.KindOf(DeepFile(150)), 'f');
}

// Output that goes to a file is UTF-8 without a byte-order mark, with the platform's line ends.
TEST(EndToEndOutput, RedirectedOutputIsUtf8) {
    const auto& target = CurrentTarget();
    // One entry in each folder, so the listing order cannot matter.
    Fixture fixture({"\xc4\x81/\xf0\x9f\x98\x80.obj"});
    const std::string root = target.ToolPath(fixture.Root());
    const std::string log = fixture.Base() + "/out.txt";
    std::vector<std::string> command = {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\"",
                                        "sh", log};
    for (const std::string& word : target.Command({"-ext", "obj", "-path", root})) {
        command.push_back(word);
    }
    const auto result = RunProcess(command);
    EXPECT_EQ(result.status, 0);
    std::string written;
    if (FILE* file = std::fopen(log.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            written.append(buffer, n);
        }
        std::fclose(file);
    }
    const std::string separator(1, target.separator);
    EXPECT_EQ(written, target.LineEnds("Deleted: " + root + separator + "\xc4\x81" + separator +
                                       "\xf0\x9f\x98\x80.obj\n") +
                           Totals(1, 1));
}

// Wine gives a program whose output is a terminal a console, and writes what the console shows
// to the terminal in UTF-8; script(1) supplies the terminal. Bytes written to a console are read
// in its code page, so only WriteConsoleW shows a name outside that page as it is.
TEST(EndToEndOutput, ConsoleShowsEveryName) {
    const auto& target = CurrentTarget();
    if (!target.wine) GTEST_SKIP() << "a Windows console";
    Fixture fixture({"\xe6\x97\xa5\xe6\x9c\xac/\xc4\x81.obj"});
    const std::string shell = "exec env LC_ALL=C.UTF-8 wine '" + target.binary +
                              "' -ext obj -test -path '" + target.ToolPath(fixture.Root()) + "'";
    const auto result = RunProcess({"script", "-qec", shell, "/dev/null"}, fixture.Root());
    EXPECT_EQ(result.status, 0);
    const std::string line = target.ToolPath(fixture.Root()) +
                             "\\\xe6\x97\xa5\xe6\x9c\xac\\\xc4\x81.obj marked for delete.";
    EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
    EXPECT_EQ(fixture.KindOf("\xe6\x97\xa5\xe6\x9c\xac/\xc4\x81.obj"), 'f');
}

// When the current folder must be the root but is gone, nothing may be swept in its place.
TEST(EndToEndCurrentFolder, RemovedCurrentFolderStopsTheRun) {
    const auto& target = CurrentTarget();
    if (target.wine) GTEST_SKIP() << "wine needs a current folder to start";
    Fixture fixture({"gone/", "a.obj"});
    const std::string gone = fixture.Root() + "/gone";
    const auto result =
        RunProcess({"/bin/sh", "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\" -ext obj", "sh",
                    gone, target.binary});
    EXPECT_EQ(result.out, "\nCannot determine the current directory.");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(fixture.KindOf("a.obj"), 'f');
}

}  // namespace
