/*
 * Describes the binary under test and builds the commands that start it, either directly or
 * through wine behind an env command that sets the locale. The wine flag decides whether paths,
 * line ends and listings are taken as they are on the host or converted. Command and RawCommand
 * only return the words to run, while List under wine runs the probe itself and parses its output.
 * CurrentTarget fills one Target from the environment, with the build's own paths as fallback.
 */
#include "support/Target.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/Fixture.h"
#include "support/Process.h"

namespace testsupport {

namespace {

// Wine takes its ANSI code page from the host locale; C.UTF-8 gives 1252 and UTF-8 host names.
std::vector<std::string> WineEnvironment(const Target& target, const std::string& locale) {
    // env reads NAME=value words up to the first other word, which it runs, so callers append the
    // program after these.
    std::vector<std::string> command = {"env"};
    if (locale.empty()) {
        command.push_back("LC_ALL=C.UTF-8");
    } else {
        command.push_back("LC_ALL=" + locale);
        command.push_back("LOCPATH=" + target.localePath);
    }
    return command;
}

}  // namespace

std::string Target::ToolPath(const std::string& hostPath) const {
    if (!wine) return hostPath;
    return "Z:" + ReplaceAll(hostPath, "/", "\\");
}

std::string Target::ToolArgument(const std::string& argument) const {
    return wine ? ReplaceAll(argument, "/", "\\") : argument;
}

std::vector<std::string> Target::Command(const std::vector<std::string>& arguments,
                                         const std::string& locale) const {
    std::vector<std::string> command;
    if (wine) {
        command = WineEnvironment(*this, locale);
        command.push_back("wine");
    }
    command.push_back(binary);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::vector<std::string> Target::RawCommand(const std::string& commandTail,
                                            const std::string& locale) const {
    if (!wine) throw std::logic_error("only a Windows target takes a raw command line");
    std::vector<std::string> command = WineEnvironment(*this, locale);
    // The command line travels as one environment variable, which keeps its quotes and blanks as
    // written. The tail follows the closing quote directly, so it must bring its own leading
    // blank.
    command.push_back("EXTSWEEP_COMMAND_LINE=\"" + ToolPath(binary) + "\"" + commandTail);
    command.insert(command.end(), {"wine", probe, "run"});
    return command;
}

std::vector<ListedName> Target::List(const Fixture& fixture, const std::string& relative,
                                     const std::string& locale) const {
    std::vector<ListedName> names;
    if (!wine) {
        for (const std::string& name : fixture.List(relative)) names.push_back({name, name});
        return names;
    }
    const std::string folder = relative.empty() ? fixture.Root() : fixture.Root() + "/" + relative;
    std::vector<std::string> command = WineEnvironment(*this, locale);
    command.insert(command.end(), {"wine", probe, "list", ToolPath(folder)});
    // The listing only reads the fixture, so a probe that failed is run again: under the load
    // of every test at once, wine has been seen to fail one start in thousands.
    ProcessResult result = RunProcess(command);
    // The lambda reads `result` by reference, so it judges the latest run; at most three are made.
    const auto failed = [&] { return result.status != 0 || result.timedOut; };
    for (int retry = 0; retry < 2 && failed(); ++retry) result = RunProcess(command);
    if (failed()) {
        throw std::runtime_error("winprobe cannot list " + folder + " (status " +
                                 std::to_string(result.status) + "): " + result.err);
    }
    // Each line: attributes, tab, reparse tag, tab, the name in UTF-8, which is both how wine
    // names the file on the host and how the tool spells it.
    std::string::size_type start = 0;
    while (start < result.out.size()) {
        const auto end = result.out.find('\n', start);
        // Without a last line feed `end` is npos, and substr stops at the end of the text.
        const std::string line = result.out.substr(start, end - start);
        start = end == std::string::npos ? result.out.size() : end + 1;
        const auto first = line.find('\t');
        // In "20\t0\ta.obj" the tabs are at 2 and 4, so the name starts at 5. Everything behind
        // the second tab is the name. If there is no first tab, npos + 1 wraps to 0 and the test
        // below drops the line.
        const auto second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        names.push_back({line.substr(second + 1), line.substr(second + 1)});
    }
    return names;
}

bool Target::HasLocale(const std::string& locale) const {
    // The empty locale stands for C.UTF-8, which needs no compiled files from localePath.
    if (locale.empty()) return true;
    struct stat info;
    return !localePath.empty() && stat((localePath + "/" + locale).c_str(), &info) == 0;
}

// The text must hold bare line feeds; an existing "\r\n" would become "\r\r\n".
std::string Target::LineEnds(const std::string& text) const {
    return wine ? ReplaceAll(text, "\n", "\r\n") : text;
}

// The cross build's paths, when this build made one (tests/CMakeLists.txt).
#ifndef EXTSWEEP_WINDOWS_BINARY
#define EXTSWEEP_WINDOWS_BINARY ""
// One test covers all four names, so a build that defines the first must define these three as
// well.
#define EXTSWEEP_WINE_PROBE_DEFAULT ""
#define EXTSWEEP_WINE_PREFIX_DEFAULT ""
#define EXTSWEEP_WINE_LOCPATH_DEFAULT ""
#endif

// A variable that is set but empty counts as unset.
static std::string Setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

const Target& CurrentTarget() {
    // The lambda runs on the first call only, so later changes to the environment do not alter the
    // target.
    static const Target target = [] {
        Target t;
        const char* kind = std::getenv("EXTSWEEP_TARGET");
        t.wine = kind != nullptr && std::string(kind) == "wine";
        t.binary =
            Setting("EXTSWEEP_BIN", t.wine ? EXTSWEEP_WINDOWS_BINARY : EXTSWEEP_NATIVE_BINARY);
        t.separator = t.wine ? '\\' : '/';
        if (t.wine) {
            t.probe = Setting("EXTSWEEP_WINE_PROBE", EXTSWEEP_WINE_PROBE_DEFAULT);
            t.localePath = Setting("EXTSWEEP_WINE_LOCPATH", EXTSWEEP_WINE_LOCPATH_DEFAULT);
            // The last argument 0 keeps a value that is already set. Child processes inherit
            // these, so they must be in place before wine first starts. The first silences wine's
            // debug output; the second disables mscoree and mshtml, so wine does not ask to
            // install Mono or Gecko.
            setenv("WINEDEBUG", "-all", 0);
            setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 0);
            if (*EXTSWEEP_WINE_PREFIX_DEFAULT != '\0') {
                setenv("WINEPREFIX", EXTSWEEP_WINE_PREFIX_DEFAULT, 0);
            }
        }
        return t;
    }();
    return target;
}

}  // namespace testsupport
