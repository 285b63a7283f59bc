// Bytes -> argument vector -> SwitchTable, checked against a table built here independently.
// Tokens are separated by NUL bytes; the one-byte token "\xff" stands for a null argv slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cmdline/SwitchTable.h"

namespace {

bool LooksLikeSwitch(const std::string* token) {
    return token != nullptr && token->size() >= 2 && (*token)[0] == '-' &&
           !((*token)[1] >= '0' && (*token)[1] <= '9');
}

void Check(bool condition) {
    if (!condition) std::abort();
}

// GetArgument must give `expected`, or throw the int 0 when there is none.
void CheckArgument(const extsweep::SwitchTable& table, const std::string& name, std::uint32_t index,
                   const std::string* expected) {
    try {
        const std::string value = table.GetArgument(name.c_str(), index);
        Check(expected != nullptr && value == *expected);
    } catch (int thrown) {
        Check(expected == nullptr && thrown == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> tokens(1, std::string());
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            tokens.emplace_back();
        } else {
            tokens.back() += static_cast<char>(data[i]);
        }
    }
    std::vector<const char*> argv = {"extsweep"};
    std::vector<const std::string*> seen;  // what each argv slot holds, null for a null slot
    for (const std::string& token : tokens) {
        const bool null = token == "\xff";
        argv.push_back(null ? nullptr : token.c_str());
        seen.push_back(null ? nullptr : &token);
    }

    // The rules of the table, written out: a switch takes the next token as its first value
    // unless that is a switch (then an empty value); later values go to the current switch;
    // a repeated name keeps its first entry and values; leading values are dropped.
    std::map<std::string, std::vector<std::string>> expected;
    std::vector<std::string>* current = nullptr;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!LooksLikeSwitch(seen[i])) {
            if (current != nullptr && seen[i] != nullptr) current->push_back(*seen[i]);
            continue;
        }
        const std::string& name = *seen[i];
        std::string value;
        if (i + 1 < seen.size() && seen[i + 1] != nullptr && !LooksLikeSwitch(seen[i + 1])) {
            value = *seen[++i];
        }
        auto entry = expected.find(name);
        if (entry == expected.end()) {
            entry = expected.emplace(name, std::vector<std::string>{value}).first;
        }
        current = &entry->second;
    }

    extsweep::SwitchTable table;
    const int distinct = table.Parse(static_cast<int>(argv.size()), argv.data());
    std::set<std::string> names;
    for (const std::string* token : seen) {
        if (LooksLikeSwitch(token)) names.insert(*token);
    }
    Check(distinct == static_cast<int>(names.size()));
    Check(names.size() == expected.size());

    for (const auto& [name, values] : expected) {
        Check(table.HasSwitch(name.c_str()));
        Check(!values.empty());
        for (std::uint32_t index = 0; index < values.size(); ++index) {
            CheckArgument(table, name, index, &values[index]);
        }
        CheckArgument(table, name, static_cast<std::uint32_t>(values.size()), nullptr);
    }
    // Every token and a few names that no token may create: present exactly when expected.
    std::vector<std::string> probes = {"-ext", "-test", "-path", "-", "", "--"};
    for (const std::string* token : seen) {
        if (token != nullptr) probes.push_back(*token);
    }
    for (const std::string& probe : probes) {
        const bool has = table.HasSwitch(probe.c_str());
        Check(has == (expected.count(probe) != 0));
        if (!has) CheckArgument(table, probe, 0, nullptr);
    }
    return 0;
}
