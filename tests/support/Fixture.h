// Small file trees in a temporary folder, made from a list of entries and removed afterwards.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A temporary folder `base` holding the tree's root folder `base/root`. Entries are paths
// relative to the root, with '/' between folders (they may reach out of it with "../"):
//   "sub/"         a folder
//   "a.obj"        a file (its parent folders are made as needed)
//   "ln@target"    a symbolic link to target; "{root}" and "{base}" in target are replaced
//   "lock.obj!"    a file that even root cannot delete (immutable); see CanLockFiles()
//   "ro.obj#"      a read-only file (mode 0444): Windows, and wine, refuse to delete it
// Every path is reached relative to folder handles, so trees deeper than PATH_MAX work.
class Fixture {
  public:
    explicit Fixture(const std::vector<std::string>& entries);
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    const std::string& Base() const { return base_; }
    const std::string& Root() const { return root_; }

    // Replaces "{root}" and "{base}" in text by the fixture's host paths.
    std::string Expand(std::string text) const;

    // What lstat says of the root-relative path: 'f' file, 'd' folder, 'l' link, 0 missing.
    char KindOf(const std::string& relative) const;

    // The names of a root-relative folder, "." and ".." left out, in the order the system
    // lists them.
    std::vector<std::string> List(const std::string& relative) const;

    // Whether the file system here supports files that root cannot delete.
    static bool CanLockFiles();

  private:
    std::string base_;
    std::string root_;
};

// Replaces every occurrence of `from` in `text` by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

}  // namespace testsupport
