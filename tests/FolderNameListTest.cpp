#include "finder/FolderNameList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using extsweep::FolderNameList;

// A folder is left out when its whole name equals an item, without regard to case.
TEST(FolderNameList, MatchesWholeNamesInAnyCase) {
    const struct {
        const char* list;
        const char* name;
        bool matches;
    } cases[] = {
        {"vendor", "vendor", true},    {"vendor", "VENDOR", true},    {"VENDOR", "Vendor", true},
        {"vendor", "vendorx", false},  {"vendor", "xvendor", false},  {"vendor", "vend", false},
        {".git,vendor", ".git", true}, {".git,vendor", "git", false}, {"a b", "a b", true},
        {" vendor", "vendor", false},  {"x.obj", "x.OBJ", true},      {"*", "anything", false},
        {",vendor", "", false},        {"vendor,", "vendor", true},
    };
    for (const auto& c : cases) {
        FolderNameList list;
        list.AddItems(c.list);
        EXPECT_EQ(list.Matches(c.name), c.matches) << c.list << " / " << c.name;
    }
}

// An empty item names no folder, so a list of commas is no list at all.
TEST(FolderNameList, EmptyItemsAreDropped) {
    for (const char* text : {"", ",", ",,", ", ,"}) {
        FolderNameList list;
        list.AddItems(text);
        EXPECT_EQ(list.Empty(), std::string(text) != ", ,") << text;
    }
}

}  // namespace
