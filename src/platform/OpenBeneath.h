// Opens of a folder below an open one that the system makes safe in the same call: several
// levels at once, as a walk that has let go of the folders between would otherwise do one name
// at a time, or one level that must not cross into another mount.
#pragma once

namespace extsweep {

// Opens the folder at `path` (names joined by '/', none of them "." or "..", shorter than
// PATH_MAX) below the open folder `folder`, never through a link of any kind and never out of
// `folder`, in one system call. Returns the descriptor, or -1 with errno; ENOSYS when the
// system cannot do it in one call (no openat2, or one that refuses these flags), which is then
// not asked again: the caller opens one name at a time instead.
int OpenBeneath(int folder, const char* path);

// Opens the folder `name` inside the open folder `folder`, never through a link, in one system
// call that fails with EXDEV where it would cross into another mount (the folder is a mount
// point): so a folder it opens lies on its parent's file system. ENOSYS as OpenBeneath.
int OpenOnSameMount(int folder, const char* name);

}  // namespace extsweep
