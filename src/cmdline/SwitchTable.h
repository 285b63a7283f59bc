// The command line as a table: every switch name with the values that followed it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace extsweep {

// Records every token that has the form of a switch; it knows no list of valid switches, the
// driver alone decides which names it asks for. Names compare byte for byte, case included.
class SwitchTable {
  public:
    // Empties the table and fills it from argv[1..argc-1]. A switch takes the token after it as
    // its first value unless that token is a switch too (then the value is empty); further
    // values are appended to the current switch; a repeated switch keeps its first entry, and
    // values before the first switch are dropped. Returns the number of distinct switches.
    int Parse(int argc, const char* const* argv);

    // A switch is at least two characters long, starts with '-', and its second character is
    // not a digit: "-5" and "-" are values, "--ext" and "-=" are switches.
    static bool IsSwitch(const char* token);

    bool HasSwitch(const char* name) const;

    // A copy of value number `index` of the switch. Throws the int 0 when the switch is absent
    // or has fewer values.
    std::string GetArgument(const char* name, std::uint32_t index) const;

    // Every token of the last Parse in command-line order, with the part it played: a switch,
    // or a value and the switch it came after. The table keeps the first value of a switch's
    // first occurrence; every other value is a loose one that no GetArgument(name, 0) yields.
    struct Token {
        std::string text;
        bool isSwitch = false;
        bool repeated = false;  // a switch named before, or a value after such a switch
        std::string owner;      // a value's switch; empty before the first switch
        bool first = false;     // a value right after its switch (its first value)
    };
    const std::vector<Token>& Tokens() const { return tokens_; }

  private:
    std::map<std::string, std::vector<std::string>> entries_;
    std::vector<Token> tokens_;
};

}  // namespace extsweep
