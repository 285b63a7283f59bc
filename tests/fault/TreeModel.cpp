/*
 * Models a sweep without running the tool: a tree is read from disk into Nodes, and the record and
 * the files left are worked out from those. ReadTree has to run before the sweep changes the tree.
 * Expect then walks the Nodes under a Sweep's settings and yields Reports in order, which Render
 * turns into the record's text. Removed takes the deleted paths from the same Reports, and Without
 * strikes them from Describe's set, for comparison with a tree read afterwards.
 */
#include "fault/TreeModel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace testsupport {

namespace {

// Lists the whole folder before going into any subfolder, so the listing handle is closed by then
// and each level holds just its own descriptor open. The children keep the order readdir gave,
// which Walk and so the expected record follow.
void ReadFolder(int fd, Node& folder) {
    // closedir also closes the descriptor given to fdopendir, while fstatat and openat below still
    // need `fd`.
    const int listed = dup(fd);
    DIR* dir = fdopendir(listed);
    if (dir == nullptr) {
        close(listed);
        return;
    }
    while (const dirent* item = readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        Node child;
        child.name = name;
        struct stat info;
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        child.mode = info.st_mode & 07777;
        child.size = info.st_size;
        if (S_ISDIR(info.st_mode)) {
            child.kind = 'd';
        } else if (S_ISLNK(info.st_mode)) {
            // A link to a folder is 'F'; any other link, a dangling one included, is 'l'. This
            // call follows the link and overwrites `info`, so mode and size must be taken before
            // it.
            child.kind =
                fstatat(fd, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode) ? 'F' : 'l';
        }
        folder.children.push_back(std::move(child));
    }
    closedir(dir);
    for (Node& child : folder.children) {
        if (child.kind != 'd') continue;
        const int sub =
            openat(fd, child.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder that cannot be opened stays in the model as a child without children of its
        // own.
        if (sub < 0) continue;
        ReadFolder(sub, child);
        close(sub);
    }
}

// Each entry reads "<path> <kind> <size>", such as "a/b d 0". Folders get size 0 because their
// real size may change as entries go, which would make an untouched folder look different. Without
// relies on the last two fields holding no spaces.
void DescribeInto(const Node& folder, const std::string& prefix, std::set<std::string>& out) {
    for (const Node& child : folder.children) {
        const std::string rel = prefix.empty() ? child.name : prefix + "/" + child.name;
        out.insert(rel + " " + child.kind + " " +
                   std::to_string(child.kind == 'd' ? 0 : child.size));
        if (child.kind == 'd') DescribeInto(child, rel, out);
    }
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The extension is what follows the last dot: "a.tar.obj" gives "obj". A name without a dot, or
// ending in one, gives the empty extension, which an empty item or "*" matches.
bool Matches(const std::string& name, const std::vector<std::string>& items) {
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (const std::string& item : items) {
        if (item == "*" || EqualsNoCase(item, extension)) return true;
    }
    return false;
}

// A folder opens when it can be read, and its parent searched (checked by the caller). An
// entry whose type is not known is never acted on, and a folder with such entries, or one
// whose listing broke off, is reported after the lines of what it did deliver.
void Walk(const Node& folder, const std::string& rel, const Sweep& sweep,
          std::vector<Report>& reports) {
    // Only the owner's bits count, since the unprivileged user owns the tree; otherwise the bits
    // are ignored.
    const bool searchable = !sweep.unprivileged || (folder.mode & S_IXUSR) != 0;
    const bool writable = !sweep.unprivileged || (folder.mode & S_IWUSR) != 0;
    // Without types from the listing, an entry's type is asked for by name, which needs search.
    if (sweep.noTypes && !searchable && !folder.children.empty()) {
        reports.push_back({'L', rel});
        return;
    }
    // A negative breakAfter means no break, and an empty breakFolder applies the break to every
    // folder.
    const bool breaks =
        sweep.breakAfter >= 0 && (sweep.breakFolder.empty() || folder.name == sweep.breakFolder);
    size_t delivered = 0;
    for (const Node& child : folder.children) {
        // With breakAfter 2 the first two children are handled and the third ends the loop. Every
        // child counts, excluded or not. A folder with fewer children still gets its 'L' after the
        // loop.
        if (breaks && delivered++ == static_cast<size_t>(sweep.breakAfter)) break;
        const std::string childRel = rel.empty() ? child.name : rel + "/" + child.name;
        switch (child.kind) {
            case 'd':
                if (std::any_of(
                        sweep.excluded.begin(), sweep.excluded.end(),
                        [&](const std::string& name) { return EqualsNoCase(name, child.name); }))
                    break;
                // Opening a subfolder takes search permission on this folder and read permission
                // on the subfolder itself.
                if (searchable && (!sweep.unprivileged || (child.mode & S_IRUSR) != 0)) {
                    Walk(child, childRel, sweep, reports);
                } else {
                    reports.push_back({'L', childRel});
                }
                break;
            // A link to a folder is neither entered nor reported, even when its name matches.
            case 'F':
                break;
            case 'l':
                // Whether a link leads to a folder can only be asked in a searchable folder;
                // a link whose target cannot be examined is left alone like a folder link.
                if (!searchable) break;
                [[fallthrough]];
            default:
                if (!Matches(child.name, sweep.items)) break;
                if (sweep.reportOnly) {
                    reports.push_back({'M', childRel});
                } else {
                    // Removing an entry needs both write and search permission on the folder that
                    // holds it, whatever the file's own mode.
                    reports.push_back({searchable && writable ? 'D' : 'E', childRel});
                }
                break;
        }
    }
    if (breaks) reports.push_back({'L', rel});
}

}  // namespace

// `tree` is reset first, so after a failure it is an empty Node. The name is the part after the
// last slash, so a path ending in a slash gives an empty one, which breakFolder cannot pick out.
bool ReadTree(const std::string& path, Node& tree) {
    tree = Node();
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    fstat(fd, &info);
    tree.name = path.substr(path.rfind('/') + 1);
    tree.kind = 'd';
    tree.mode = info.st_mode & 07777;
    ReadFolder(fd, tree);
    close(fd);
    return true;
}

std::set<std::string> Describe(const Node& tree) {
    std::set<std::string> out;
    DescribeInto(tree, "", out);
    return out;
}

// A null tree stands for a root that cannot be listed: the result is a single 'L' with an empty
// path, which Render shows as the root itself.
std::vector<Report> Expect(const Node* tree, const Sweep& sweep) {
    std::vector<Report> reports;
    if (tree == nullptr || (sweep.unprivileged && (tree->mode & S_IRUSR) == 0)) {
        reports.push_back({'L', ""});
    } else {
        Walk(*tree, "", sweep, reports);
    }
    return reports;
}

std::string Render(const std::vector<Report>& reports, const std::string& shown, bool reportOnly) {
    std::string out;
    long found = 0;
    long deleted = 0;
    for (const Report& report : reports) {
        std::string path = shown;
        if (!report.rel.empty()) {
            // A root shown as "/" already ends in the separator, so "a" below it becomes "/a".
            if (path.empty() || path.back() != '/') path += '/';
            path += report.rel;
        }
        switch (report.kind) {
            case 'D':
                out += "Deleted: " + path + "\n";
                ++found;
                ++deleted;
                break;
            case 'M':
                out += path + " marked for delete.\n";
                ++found;
                break;
            case 'E':
                out += "Error deleteing: " + path + "\n";
                ++found;
                break;
            default:
                out += "Error listing: " + path + "\n";
                break;
        }
    }
    // The record's last line has no newline, with or without the report-mode line.
    out += "Total files found: " + std::to_string(found) +
           ", Total files deleted: " + std::to_string(deleted);
    if (reportOnly) out += "\nProgram is running in test (report) mode.";
    return out;
}

// An empty item is kept unless it is last: "obj,,pch" gives "obj", "" and "pch", while "obj,"
// gives just "obj" and an empty list gives no items.
std::vector<std::string> Items(const std::string& list) {
    std::vector<std::string> items(1);
    for (const char c : list) {
        if (c == ',') {
            items.emplace_back();
        } else {
            items.back() += c;
        }
    }
    if (items.back().empty()) items.pop_back();
    return items;
}

std::string FirstDifference(const std::string& actual, const std::string& expected) {
    if (actual == expected) return "";
    size_t at = 0;
    int line = 1;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        if (actual[at++] == '\n') ++line;
    }
    const size_t start = actual.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
    const auto excerpt = [&](const std::string& text) {
        const std::string rest = text.substr(std::min(from, text.size()), 300);
        return rest.substr(0, rest.find('\n'));
    };
    return "line " + std::to_string(line) + " differs (" + std::to_string(actual.size()) +
           " bytes written, " + std::to_string(expected.size()) +
           " expected):\n  actual:   " + excerpt(actual) + "\n  expected: " + excerpt(expected);
}

// Failed deletions ('E') and report-mode matches ('M') are left out, as those files stay.
std::set<std::string> Removed(const std::vector<Report>& reports) {
    std::set<std::string> removed;
    for (const Report& report : reports) {
        if (report.kind == 'D') removed.insert(report.rel);
    }
    return removed;
}

std::set<std::string> Without(std::set<std::string> before, const std::set<std::string>& removed,
                              const std::string& prefix) {
    for (auto it = before.begin(); it != before.end();) {
        // Cuts the kind and size off from the right, so spaces in a name survive: "t/a b.obj l 5"
        // gives "t/a b.obj", and with prefix "t" the inner path is "a b.obj". Entries outside the
        // prefix, and the prefix folder itself, become "\n", a placeholder not expected among the
        // removed paths, so they are kept.
        const std::string rel = it->substr(0, it->rfind(' ', it->rfind(' ') - 1));
        const std::string inner = prefix.empty() ? rel
                                  : rel.compare(0, prefix.size() + 1, prefix + "/") == 0
                                      ? rel.substr(prefix.size() + 1)
                                      : std::string("\n");
        it = removed.count(inner) != 0 ? before.erase(it) : std::next(it);
    }
    return before;
}

}  // namespace testsupport
