#include "support/Target.h"

#include <cstdlib>

#include "support/Fixture.h"

namespace testsupport {

std::string Target::ToolPath(const std::string& hostPath) const {
    if (!wine) return hostPath;
    return "Z:" + ReplaceAll(hostPath, "/", "\\");
}

std::string Target::ToolArgument(const std::string& argument) const {
    return wine ? ReplaceAll(argument, "/", "\\") : argument;
}

std::vector<std::string> Target::Command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command;
    if (wine) command.push_back("wine");
    command.push_back(binary);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::string Target::LineEnds(const std::string& text) const {
    return wine ? ReplaceAll(text, "\n", "\r\n") : text;
}

const Target& CurrentTarget() {
    static const Target target = [] {
        Target t;
        const char* binary = std::getenv("EXTSWEEP_BIN");
        t.binary = binary != nullptr && *binary != '\0' ? binary : EXTSWEEP_NATIVE_BINARY;
        const char* kind = std::getenv("EXTSWEEP_TARGET");
        t.wine = kind != nullptr && std::string(kind) == "wine";
        t.separator = t.wine ? '\\' : '/';
        if (t.wine) setenv("WINEDEBUG", "-all", 0);
        return t;
    }();
    return target;
}

}  // namespace testsupport
