/*
 * Checks which wide strings IsSingleName accepts: a name passes with dots, a colon or a fullwidth
 * backslash, but not with a slash, a backslash or a NUL.
 */
#include "platform/ListedName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using extsweep::IsSingleName;

TEST(IsSingleName, SeparatorsAndNulMakeNoSingleName) {
    const struct {
        // The explicit length keeps the NUL in the string; 10 counts nine letters plus the NUL.
        std::wstring name;
        bool single;
    } cases[] = {
        {L"a.obj", true},
        {L"trailing dot.", true},
        {L"fullwidth \xff3c backslash", true},
        {L"colon:in name", true},
        {L"back\\slash.obj", false},
        {L"\\leading", false},
        {L"trailing\\", false},
        {L"forward/slash.obj", false},
        {std::wstring(L"nul\0inside", 10), false},
        {std::wstring(L"\0", 1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSingleName(c.name), c.single) << c.name.size() << " wide characters";
    }
}

}  // namespace
