/*
 * Parse goes through the arguments once and fills two records: the map behind HasSwitch and
 * GetArgument, and the token list, which also keeps the order and the values the map drops.
 */
#include "cmdline/SwitchTable.h"

#include <cctype>
#include <cstring>

namespace extsweep {

int SwitchTable::Parse(int argc, const char* const* argv) {
    entries_.clear();
    tokens_.clear();
    // Stays valid while switches are added, since a std::map does not move its entries. Null until
    // the first switch.
    std::vector<std::string>* current = nullptr;
    std::string owner;  // the switch the loose values belong to
    bool repeated = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        if (!IsSwitch(argv[i])) {
            if (current != nullptr) current->emplace_back(argv[i]);
            tokens_.push_back({argv[i], false, repeated, owner, false});
            continue;
        }
        owner = argv[i];
        auto [entry, added] = entries_.try_emplace(owner);
        repeated = !added;
        tokens_.push_back({owner, true, repeated, std::string(), false});
        std::string value;
        if (i + 1 < argc && argv[i + 1] != nullptr && !IsSwitch(argv[i + 1])) {
            value = argv[++i];
            tokens_.push_back({value, false, repeated, owner, true});
        }
        // A new switch gets an entry even without a value, so index 0 exists for it. With "-ext a
        // -ext b c" the map holds a and c; b is only in the token list.
        if (added) entry->second.push_back(std::move(value));
        current = &entry->second;
    }
    return static_cast<int>(entries_.size());
}

bool SwitchTable::IsSwitch(const char* token) {
    // The cast matters: isdigit is undefined for a negative char.
    return token != nullptr && token[0] == '-' && token[1] != '\0' &&
           !std::isdigit(static_cast<unsigned char>(token[1]));
}

bool SwitchTable::HasSwitch(const char* name) const {
    return entries_.count(name) != 0;
}

std::string SwitchTable::GetArgument(const char* name, std::uint32_t index) const {
    const auto entry = entries_.find(name);
    if (entry == entries_.end() || index >= entry->second.size()) throw 0;
    return entry->second[index];
}

}  // namespace extsweep
