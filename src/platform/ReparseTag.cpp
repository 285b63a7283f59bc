#include "platform/ReparseTag.h"

namespace extsweep {

namespace {

// The values the Windows documentation gives for FILE_ATTRIBUTE_DIRECTORY,
// FILE_ATTRIBUTE_REPARSE_POINT and the name-surrogate bit of a reparse tag.
constexpr std::uint32_t kAttributeFolder = 0x10;
constexpr std::uint32_t kAttributeReparsePoint = 0x400;
constexpr std::uint32_t kTagNameSurrogate = 0x20000000;

}  // namespace

EntryKind KindOfListedEntry(std::uint32_t attributes, std::uint32_t reparseTag) {
    if ((attributes & kAttributeFolder) == 0) return EntryKind::kFile;
    if ((attributes & kAttributeReparsePoint) == 0) return EntryKind::kFolder;
    if (reparseTag == 0 || (reparseTag & kTagNameSurrogate) != 0) return EntryKind::kFolderLink;
    return EntryKind::kFolder;
}

}  // namespace extsweep
