#include "platform/FileIdentity.h"

#include <winternl.h>

#include <initializer_list>

namespace extsweep {

bool FileIdOf(HANDLE handle, std::uint64_t& id) {
    FILE_INTERNAL_INFORMATION info{};
    IO_STATUS_BLOCK status{};
    if (!NT_SUCCESS(
            NtQueryInformationFile(handle, &status, &info, sizeof info, FileInternalInformation))) {
        return false;
    }
    id = static_cast<std::uint64_t>(info.IndexNumber.QuadPart);
    return true;
}

namespace {

struct Identity {
    std::uint64_t file;
    DWORD volume;
    bool volumeKnown;
};

Identity outputFiles[2];
int outputFileCount = 0;

// Wine cannot tell the volume of a standard handle it made from a Unix file (a shell's
// redirect): such an output is known by its file ID alone, which can only keep a file too many.
bool IdentityOf(HANDLE handle, Identity& identity) {
    if (!FileIdOf(handle, identity.file)) return false;
    BY_HANDLE_FILE_INFORMATION info;
    identity.volumeKnown = GetFileInformationByHandle(handle, &info) != 0;
    identity.volume = identity.volumeKnown ? info.dwVolumeSerialNumber : 0;
    return true;
}

}  // namespace

void RememberOutputFiles() {
    outputFileCount = 0;
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
        if (GetFileType(handle) != FILE_TYPE_DISK) continue;
        Identity identity;
        if (IdentityOf(handle, identity)) outputFiles[outputFileCount++] = identity;
    }
}

bool AnyOutputFile() {
    return outputFileCount != 0;
}

bool MayBeOutputFile(std::uint64_t id) {
    for (int i = 0; i < outputFileCount; ++i) {
        if (outputFiles[i].file == id) return true;
    }
    return false;
}

// The file ID alone (one cheap query) rules out nearly every file; the volume is asked for
// only when it matches.
bool IsOutputHandle(HANDLE handle) {
    std::uint64_t id = 0;
    if (outputFileCount == 0 || !FileIdOf(handle, id) || !MayBeOutputFile(id)) return false;
    Identity identity;
    if (!IdentityOf(handle, identity)) return false;
    for (int i = 0; i < outputFileCount; ++i) {
        const Identity& output = outputFiles[i];
        if (output.file == identity.file &&
            (!output.volumeKnown || !identity.volumeKnown || output.volume == identity.volume)) {
            return true;
        }
    }
    return false;
}

}  // namespace extsweep
