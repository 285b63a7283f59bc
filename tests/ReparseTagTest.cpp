/*
 * Checks over one table how a listed entry's attributes and reparse tag together decide whether it
 * counts as a file, a folder or a folder link.
 */
#include "platform/ReparseTag.h"

#include <gtest/gtest.h>

namespace {

using namespace extsweep;

TEST(KindOfListedEntry, OnlyNameSurrogateFoldersAreLinks) {
    // The tag matters only when the attributes hold both 0x10 and 0x400: 0x10 alone stays a folder
    // whatever its tag, and 0x420 stays a file. Among the 0x410 rows, 0xA0000003 has the name
    // surrogate bit 0x20000000 and is a link, 0x9000001A lacks it and is a folder; tag 0 lacks it
    // too, yet is a link.
    const struct {
        const char* what;
        std::uint32_t attributes;
        std::uint32_t tag;
        EntryKind kind;
    } cases[] = {
        {"file", 0x20, 0, EntryKind::kFile},
        {"read-only hidden file", 0x23, 0, EntryKind::kFile},
        {"symbolic link to a file", 0x420, 0xA000000C, EntryKind::kFile},
        {"deduplicated file", 0x420, 0x80000013, EntryKind::kFile},
        {"folder", 0x10, 0, EntryKind::kFolder},
        {"folder with a stale tag field", 0x10, 0xA0000003, EntryKind::kFolder},
        {"junction", 0x410, 0xA0000003, EntryKind::kFolderLink},
        {"symbolic link to a folder", 0x410, 0xA000000C, EntryKind::kFolderLink},
        {"WSL symbolic link", 0x410, 0xA000001D, EntryKind::kFolderLink},
        {"wine's Unix link to a folder", 0x410, 0, EntryKind::kFolderLink},
        {"cloud placeholder folder", 0x410, 0x9000001A, EntryKind::kFolder},
        {"cloud placeholder folder, another provider", 0x410, 0x9000101A, EntryKind::kFolder},
        {"deduplicated folder", 0x410, 0x80000013, EntryKind::kFolder},
        {"container folder", 0x410, 0x80000018, EntryKind::kFolder},
        {"container link", 0x410, 0xA0000027, EntryKind::kFolderLink},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KindOfListedEntry(c.attributes, c.tag), c.kind) << c.what;
    }
}

}  // namespace
