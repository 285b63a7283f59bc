/*
 * Runs tables of names and paths through the functions that cut at the last dot or last separator,
 * including inputs that have neither.
 */
#include "finder/PathFunctions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"

namespace {

using namespace extsweep;

// Paths are written with '/' and turned into the platform's separator.
std::string P(std::string path) {
    for (char& c : path) {
        if (c == '/') c = kPathSeparator;
    }
    return path;
}

TEST(GetExtension, TextAfterTheLastDot) {
    // A leading dot counts like any other, so ".abc" gives "abc"; no dot, or nothing after it,
    // gives an empty extension.
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        {"a.obj", "obj"},   {"a.tar.gz", "gz"}, {"README", ""},
        {"ends.", ""},      {".abc", "abc"},    {"", ""},
        {"a.HTML", "HTML"}, {"a..b", "b"},      {"x.\xe9t\xe9", "\xe9t\xe9"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetExtension(c.name), c.extension) << c.name;
    const std::string longName = "n." + std::string(300, 'x');
    EXPECT_EQ(GetExtension(longName), std::string(300, 'x'));
}

TEST(GetParentPath, EverythingBeforeTheLastSeparator) {
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"C:/src/*.*", "C:/src"}, {"C:/*.*", "C:"}, {"/*.*", ""},
        {"plain", "plain"},       {"", ""},         {"a/b/", "a/b"},
    };
    // The expected parent goes through P too, since it may hold separators itself.
    for (const auto& c : cases) EXPECT_EQ(GetParentPath(P(c.path)), P(c.parent)) << c.path;
}

TEST(HasTrailingSlash, OnlyTheLastCharacterCounts) {
    EXPECT_FALSE(HasTrailingSlash(""));
    EXPECT_FALSE(HasTrailingSlash(P("a/b")));
    EXPECT_TRUE(HasTrailingSlash(P("a/b/")));
    EXPECT_TRUE(HasTrailingSlash(P("/")));
}

}  // namespace
