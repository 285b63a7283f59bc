/*
 * Checks how ExtensionFinder stores the items it is given and which file names they match. Each
 * case builds a new finder through With, so the order of the items in a test is the order in which
 * they were added.
 */
#include "finder/ExtensionFinder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using extsweep::ExtensionFinder;

ExtensionFinder With(const std::vector<std::string>& items) {
    ExtensionFinder finder;
    for (const std::string& item : items) finder.AddExtension(item);
    return finder;
}

// "OBJ" and "Pch" equal items already held, so they are dropped, and the earlier spelling keeps
// its place. Adding "ilk" and then the empty item puts each in front, which gives "", "ilk",
// "pch", "obj".
TEST(AddExtension, KeepsNewestFirstAndDropsEqualItems) {
    const ExtensionFinder finder = With({"obj", "pch", "OBJ", "Pch", "ilk", ""});
    EXPECT_EQ(finder.Extensions(), (std::vector<std::string>{"", "ilk", "pch", "obj"}));
}

TEST(AddExtension, StoresLongItemsWhole) {
    const std::string item(500, 'q');
    EXPECT_EQ(With({item}).Extensions(), std::vector<std::string>{item});
}

// Only the text after the last dot counts: "x.tar.gz" matches "gz" but not "tar". An asterisk is a
// wildcard only as the whole item; "o*" matches just the literal extension.
TEST(Matches, TableOfItemsAndNames) {
    const struct {
        std::vector<std::string> items;
        const char* name;
        bool matches;
    } cases[] = {
        {{"obj"}, "A.OBJ", true},   {{"obj"}, "b.Obj", true},     {{"obj"}, "obj", false},
        {{"gz"}, "x.tar.gz", true}, {{"tar"}, "x.tar.gz", false}, {{"html"}, "a.htm", false},
        {{"htm"}, "a.html", false}, {{"*"}, "README", true},      {{"*", "txt"}, "b.log", true},
        {{""}, "README", true},     {{""}, "ends.", true},        {{""}, "a.obj", false},
        {{".c"}, "x.c", false},     {{"o*"}, "x.obj", false},     {{"?"}, "x.c", false},
        {{"o*"}, "x.o*", true},     {{"abc"}, ".abc", true},      {{"obj", "pch"}, "x.PCH", true},
        {{}, "a.obj", false},       {{" obj"}, "a.obj", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(With(c.items).Matches(c.name), c.matches)
            << c.name << " with " << c.items.size() << " items, first '"
            << (c.items.empty() ? "" : c.items[0]) << "'";
    }
}

}  // namespace
