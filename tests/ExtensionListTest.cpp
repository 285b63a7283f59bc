/*
 * Checks ExtensionList by what it matches, since the tests never read its items back. AddItem,
 * reached through With, takes one item whole, while AddItems takes a list and splits it at commas.
 * The tables pair such input with a file name and the expected answer.
 */
#include "finder/ExtensionList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using extsweep::ExtensionList;

ExtensionList With(const std::vector<std::string>& items) {
    ExtensionList list;
    for (const std::string& item : items) list.AddItem(item);
    return list;
}

// The list as typed after -ext: how commas split it into items.
TEST(AddItems, SplitsAtCommas) {
    // An empty item arises before a comma, so ",obj" and "obj,,pch" match a name without an
    // extension, but the trailing comma of "obj," adds none. Spaces are kept: "obj, pch" holds "
    // pch", which matches "a. pch" and not "a.pch".
    const struct {
        const char* list;
        const char* name;
        bool matches;
    } cases[] = {
        {"obj,pch", "a.pch", true}, {"obj,pch", "a.obj", true},   {"obj,pch", "a.ilk", false},
        {",obj", "README", true},   {"obj,,pch", "README", true}, {"obj,", "README", false},
        {"obj", "README", false},   {"obj, pch", "a.pch", false}, {"obj, pch", "a. pch", true},
        {"*,obj", "README", true},  {"a,*", "x.y", true},         {"o,b,j", "x.obj", false},
    };
    for (const auto& c : cases) {
        // A new list for each row, so that items of one row cannot match the name of the next.
        ExtensionList list;
        list.AddItems(c.list);
        EXPECT_EQ(list.Matches(c.name), c.matches) << "'" << c.list << "' and " << c.name;
    }
}

// Items of 500 and 499 equal letters differ in length alone, so a comparison that stopped early or
// looked only at the tail would take them for the same.
TEST(AddItem, ComparesLongItemsWhole) {
    const std::string item(500, 'q');
    EXPECT_TRUE(With({item}).Matches("x." + item));
    EXPECT_FALSE(With({item}).Matches("x." + item.substr(1)));
    EXPECT_FALSE(With({item.substr(1)}).Matches("x." + item));
}

// Only A to Z fold: bytes that differ in the case bit alone but are not letters stay apart.
TEST(Matches, FoldsOnlyLetters) {
    EXPECT_TRUE(With({"aZ"}).Matches("y.Az"));
    // '@' is 0x40 and the backquote 0x60, so they differ by 0x20 just as 'A' and 'a' do. The
    // letters around them fold, and only the middle byte keeps the two apart.
    EXPECT_FALSE(With({"a@z"}).Matches("x.A`Z"));
    EXPECT_FALSE(With({"[x"}).Matches("y.{X"));
    EXPECT_FALSE(With({"\xc9t"}).Matches("y.\xe9T"));
}

// The empty item stands for no extension, which covers both "README" and "ends."; a list without
// items matches nothing.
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
        // The message reads the first item only if there is one, because one row has an empty
        // list.
        EXPECT_EQ(With(c.items).Matches(c.name), c.matches)
            << c.name << " with " << c.items.size() << " items, first '"
            << (c.items.empty() ? "" : c.items[0]) << "'";
    }
}

}  // namespace
