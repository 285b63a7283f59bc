/*
 * Checks the path functions against tables of literal inputs and results, without touching a file
 * system. PathToResolve is tested on paths as typed, ExtendedPath on full paths, and
 * IsExtendedPath on the prefix that marks the extended form.
 */
#include "platform/ExtendedPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace extsweep;

// A drive path gains the extended prefix, while a server path trades its two leading backslashes
// for the prefix with UNC. A device path has its dot turned into a question mark, and a path
// already extended stays as it is. Trailing dots, spaces and backslashes must survive, as in the
// row whose name ends in a space.
TEST(ExtendedPath, FullPathsTakeTheExtendedForm) {
    const struct {
        const wchar_t* full;
        const wchar_t* extended;
    } cases[] = {
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"C:\\src", L"\\\\?\\C:\\src"},
        {L"c:\\src\\", L"\\\\?\\c:\\src\\"},
        {L"Z:\\tmp\\x\uff3c..\uff3c..\\ends.", L"\\\\?\\Z:\\tmp\\x\uff3c..\uff3c..\\ends."},
        {L"C:\\\u65e5\u672c\\a ", L"\\\\?\\C:\\\u65e5\u672c\\a "},
        {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\server\\share\\", L"\\\\?\\UNC\\server\\share\\"},
        {L"\\\\server\\share\\dir\\sub", L"\\\\?\\UNC\\server\\share\\dir\\sub"},
        {L"\\\\?\\C:\\src", L"\\\\?\\C:\\src"},
        {L"\\\\?\\UNC\\server\\share\\dir", L"\\\\?\\UNC\\server\\share\\dir"},
        {L"\\\\?\\Volume{0f1e2d3c-0000-0000-0000-000000000000}\\",
         L"\\\\?\\Volume{0f1e2d3c-0000-0000-0000-000000000000}\\"},
        {L"\\\\.\\C:\\src", L"\\\\?\\C:\\src"},
        {L"\\\\.\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
        // No drive and no server: nothing to extend, the system refuses it as it is.
        {L"", L""},
        {L"src", L"src"},
        {L"C:", L"C:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtendedPath(c.full), c.extended) << std::wstring(c.full).size();
    }
}

// On Windows a bare "C:" means the current folder of that drive, so it gains a backslash to mean
// the root. "C:src" has more after the colon and stays; "1:" and ":" stay too, having no drive
// letter.
TEST(ExtendedPath, OnlyTheBareDriveChangesBeforeResolving) {
    const struct {
        const wchar_t* typed;
        const wchar_t* resolved;
    } cases[] = {
        {L"C:", L"C:\\"},
        {L"z:", L"z:\\"},
        {L"C:\\", L"C:\\"},
        {L"C:/", L"C:/"},
        {L"C:src", L"C:src"},
        {L"C:/src/", L"C:/src/"},
        {L"1:", L"1:"},
        {L":", L":"},
        {L"..", L".."},
        {L"src", L"src"},
        {L"\\\\server\\share", L"\\\\server\\share"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathToResolve(c.typed), c.resolved);
}

// All four characters of the prefix count, and as backslashes: the spelling with slashes and the
// one lacking the last backslash are both refused.
TEST(ExtendedPath, ExtendedRootsAreKnownByTheirPrefix) {
    EXPECT_TRUE(IsExtendedPath(L"\\\\?\\C:\\src"));
    EXPECT_TRUE(IsExtendedPath(L"\\\\?\\UNC\\server\\share"));
    EXPECT_FALSE(IsExtendedPath(L"\\\\.\\C:\\src"));
    EXPECT_FALSE(IsExtendedPath(L"\\\\server\\share"));
    EXPECT_FALSE(IsExtendedPath(L"//?/C:/src"));
    EXPECT_FALSE(IsExtendedPath(L"C:\\src"));
    EXPECT_FALSE(IsExtendedPath(L"\\\\?"));
}

}  // namespace
