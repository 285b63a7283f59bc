#include "cmdline/Options.h"

#include <string_view>

namespace extsweep {

namespace {

constexpr std::string_view kPathColonForm = "-path:";

bool IsPathColonForm(std::string_view token) {
    return token.substr(0, kPathColonForm.size()) == kPathColonForm;
}

}  // namespace

Options ReadOptions(const SwitchTable& switches) {
    Options options;
    std::string colonPath;
    bool sawColonForm = false;
    for (const SwitchTable::Token& token : switches.Tokens()) {
        if (token.isSwitch) {
            const std::string& name = token.text;
            if (name == "-ext") {
                options.hasExtensions = true;
            } else if (name == "-test") {
                options.reportOnly = true;
            } else if (IsPathColonForm(name)) {
                if (!sawColonForm) colonPath = name.substr(kPathColonForm.size());
                sawColonForm = true;
            } else if (name != "-path" && options.unknownSwitch.empty()) {
                options.unknownSwitch = name;
            }
            continue;
        }
        const bool used = token.first && !token.repeated;
        if (used && token.owner == "-ext") {
            options.extensionList = token.text;
        } else if (used && token.owner == "-path") {
            options.root = token.text;
        } else if (!options.hasUnexpectedArgument) {
            options.hasUnexpectedArgument = true;
            options.unexpectedArgument = token.text;
        }
    }
    if (options.root.empty()) options.root = colonPath;
    return options;
}

}  // namespace extsweep
