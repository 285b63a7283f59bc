/*
 * Everything here only reads and returns: ReadOptions sorts each token of a parsed table into a
 * setting, the first unknown switch or the first unexpected value, and leaves it to the caller to
 * act on them. ExtensionListWarnings works apart from it, on the text of the list alone, and takes
 * its wording from Problem.
 */
#include "cmdline/Options.h"

#include <vector>

#include "finder/SplitList.h"
#include "platform/Platform.h"

namespace extsweep {

namespace {

constexpr std::string_view kPathColonForm = "-path:";

bool IsPathColonForm(std::string_view token) {
    // A token shorter than the prefix is no special case, since substr cuts the count to what is
    // there. A bare "-path:" passes too and names an empty folder, which takeRoot ignores.
    return token.substr(0, kPathColonForm.size()) == kPathColonForm;
}

// "/?" is what a Windows user types first; the others are the spellings of every other tool.
bool IsHelpRequest(std::string_view token) {
    return token == "--help" || token == "-help" || token == "-h" || token == "-?" || token == "/?";
}

bool IsVersionRequest(std::string_view token) {
    return token == "--version" || token == "-version";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Why an item of the extension list cannot mean what it seems to, or nothing when it is plain.
// The reasons that make an item match nothing at all come first.
std::string_view Problem(std::string_view item) {
    // The first test that fits gives the only reason, so "*.obj" is reported for its dot and not
    // for its star.
    if (FindLastSeparator(item) != std::string_view::npos)
        return "matches no file: an extension never holds a path separator";
    if (item.find('.') != std::string_view::npos)
        return "matches no file: an extension is what follows the last dot of a name, so it "
               "holds no dot";
    if (item.find(';') != std::string_view::npos)
        return "is one item, compared as written: items are separated by commas";
    if (item != "*" && item.find('*') != std::string_view::npos)
        return "is compared as written: \"*\" matches every file only as an item of its own";
    if (item.find('?') != std::string_view::npos)
        return "is compared as written: \"?\" is no wildcard";
    // An empty item must not reach front() or back(), and it is plain: it falls through to the
    // empty result.
    if (!item.empty() && IsBlank(item.front()))
        return "matches only extensions that begin with a blank: blanks belong to the item";
    if (!item.empty() && IsBlank(item.back()))
        return "matches only extensions that end with a blank: blanks belong to the item";
    return {};
}

}  // namespace

Options ReadOptions(const SwitchTable& switches) {
    Options options;
    // The flag is needed beside the text because an argument can itself be empty (""), and only
    // the first one is kept.
    const auto unexpected = [&](const std::string& token) {
        if (options.hasUnexpectedArgument) return;
        options.hasUnexpectedArgument = true;
        options.unexpectedArgument = token;
    };
    // `token` is what gets reported when a root is already set: after "-path a", "-path:b" is
    // named whole, not as "b".
    const auto takeRoot = [&](const std::string& folder, const std::string& token) {
        if (folder.empty()) return;
        if (options.root.empty()) {
            options.root = folder;
        } else {
            unexpected(token);
        }
    };
    for (const SwitchTable::Token& token : switches.Tokens()) {
        // Tested before switches and values part, because "/?" does not start with '-' and so
        // arrives as a value. "--help" also ends up in unknownSwitch below, so a caller has to
        // look at help and version first.
        options.help = options.help || IsHelpRequest(token.text);
        options.version = options.version || IsVersionRequest(token.text);
        if (token.isSwitch) {
            const std::string& name = token.text;
            if (name == "-ext") {
                options.hasExtensions = true;
            } else if (name == "-test") {
                options.reportOnly = true;
            } else if (name == "-exclude") {
                options.hasExcludedFolders = true;
            } else if (IsPathColonForm(name)) {
                takeRoot(name.substr(kPathColonForm.size()), name);
            } else if (name != "-path" && options.unknownSwitch.empty()) {
                // "-path" itself sets nothing; its folder arrives as the next token.
                options.unknownSwitch = name;
            }
            continue;
        }
        // In "-ext obj pch -ext lib", obj is used, pch is not first and lib follows a repeated
        // switch, so pch becomes the unexpected argument.
        const bool used = token.first && !token.repeated;
        if (used && token.owner == "-ext") {
            options.extensionList = token.text;
        } else if (used && token.owner == "-exclude") {
            options.excludedFolders = token.text;
        } else if (used && token.owner == "-path") {
            takeRoot(token.text, token.text);
        } else {
            unexpected(token.text);
        }
    }
    return options;
}

std::string ExtensionListWarnings(std::string_view list) {
    std::string warnings;
    std::vector<std::string_view> named;
    for (const std::string_view item : SplitList(list)) {
        const std::string_view problem = Problem(item);
        if (problem.empty()) continue;
        bool again = false;
        // Repeats are found without regard to case: ".obj,.OBJ" gives one line, in the first
        // spelling.
        for (const std::string_view before : named) again = again || EqualsNoCase(before, item);
        if (again) continue;
        named.push_back(item);
        warnings += "extsweep: warning: the -ext item \"";
        warnings += item;
        warnings += "\" ";
        warnings += problem;
        warnings += '\n';
    }
    return warnings;
}

}  // namespace extsweep
