// Bytes -> command line -> the whole driver, in report mode on a small temporary tree.
// Tokens are separated by NUL bytes. Every run starts "-path <tree> -test": the first -path
// value is the root (a second folder stops the run) and -test can only be added to, never
// taken away, so no input can make the run delete anything or leave the tree. The checks: the
// status is one of the sweep's, the output is well formed (the usage text or the version when
// they are asked for), and the tree is exactly as it was.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Driver.h"
#include "cmdline/Options.h"
#include "cmdline/SwitchTable.h"

namespace {

std::string treeRoot;
std::string treeBefore;
std::FILE* output = nullptr;
int quiet = -1;  // /dev/null

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "driver fuzz: %s\n", what);
        std::abort();
    }
}

// Every entry below `path` with its kind and size, depth-first, sorted by the listing: a
// text that changes when anything is removed, added or rewritten.
void Describe(const std::string& path, std::string& text) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* item = readdir(dir)) names.emplace_back(item->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name == "." || name == "..") continue;
        const std::string child = path + "/" + name;
        struct stat info;
        if (lstat(child.c_str(), &info) != 0) continue;
        text +=
            child + " " + std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + "\n";
        if (S_ISDIR(info.st_mode)) Describe(child, text);
    }
}

void Make(const std::string& relative, const char* linkTarget = nullptr) {
    const std::string path = treeRoot + "/" + relative;
    if (relative.back() == '/') {
        mkdir(path.c_str(), 0755);
    } else if (linkTarget != nullptr) {
        Check(symlink(linkTarget, path.c_str()) == 0, "cannot make a link");
    } else {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Check(fd >= 0, "cannot make a file");
        close(fd);
    }
}

int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
    return remove(path);
}

// Depth-first and without following links: the tree's link to "/" goes, not what it names.
void RemoveTree() {
    nftw(treeRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void MakeTree() {
    char pattern[] = "/tmp/extsweep-fuzz-XXXXXX";
    Check(mkdtemp(pattern) != nullptr, "mkdtemp failed");
    treeRoot = pattern;
    for (const char* entry : {"a.obj", "b.OBJ", "c.pch", "README", ".hidden", "ends.", "x.tar.gz",
                              "sp ace.o%s", "caf\xc3\xa9.\xe9t\xe9", "sub/", "sub/d.obj", "sub/e.c",
                              "sub/deeper/", "sub/deeper/f.ilk", "empty/"}) {
        Make(entry);
    }
    Make("sub/loop", "..");
    Make("ln.obj", "a.obj");
    Make("dangling.obj", "/nonexistent/extsweep-fuzz");
    Make("outside", "/");
    Describe(treeRoot, treeBefore);
    std::atexit(RemoveTree);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeTree();
    // Without a root the driver walks the current folder: make that the tree as well.
    Check(chdir(treeRoot.c_str()) == 0, "cannot enter the tree");
    quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Check(quiet >= 0, "cannot open /dev/null");
    output = std::tmpfile();
    Check(output != nullptr, "no temporary file for the output");
    std::fflush(stdout);
    Check(dup2(fileno(output), 1) == 1, "cannot redirect the output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> tokens(1, std::string());
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            tokens.emplace_back();
        } else {
            tokens.back() += static_cast<char>(data[i]);
        }
    }
    std::vector<const char*> argv = {"extsweep", "-path", treeRoot.c_str(), "-test"};
    for (const std::string& token : tokens) argv.push_back(token.c_str());

    std::fflush(stdout);
    Check(ftruncate(1, 0) == 0 && lseek(1, 0, SEEK_SET) == 0, "cannot reset the output");
    // The warnings about odd extension items go nowhere: libFuzzer reports on standard error.
    const int error = dup(2);
    Check(error >= 0 && dup2(quiet, 2) == 2, "cannot silence standard error");
    const int status = extsweep::RunExtSweep(static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    Check(dup2(error, 2) == 2 && close(error) == 0, "cannot restore standard error");
    Check(status == 0 || status == 1 || status == 2, "status outside 0, 1, 2");

    // A sweep ends with the totals and the report-mode notice; found counts the marked lines.
    std::string out;
    Check(lseek(1, 0, SEEK_SET) == 0, "cannot rewind the output");
    char buffer[65536];
    for (ssize_t got; (got = read(1, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    // Help and version are asked for by a token of their own; they write their text and end.
    extsweep::SwitchTable switches;
    switches.Parse(static_cast<int>(argv.size()), argv.data());
    const extsweep::Options options = extsweep::ReadOptions(switches);
    if (options.help || options.version) {
        Check(status == 0, "help or version without status 0");
        Check(out.rfind(options.help ? "ExtSweep deletes files" : "extsweep ", 0) == 0,
              "help or version without its text");
    } else if (status != 1) {
        static const std::string notice = "\nProgram is running in test (report) mode.";
        Check(out.size() >= notice.size() &&
                  out.compare(out.size() - notice.size(), notice.size(), notice) == 0,
              "a sweep without the report-mode notice");
        long long marked = 0;
        for (std::size_t at = 0; (at = out.find(" marked for delete.\n", at)) != std::string::npos;
             ++at) {
            ++marked;
        }
        const std::string totals =
            "Total files found: " + std::to_string(marked) + ", Total files deleted: 0" + notice;
        Check(out.size() >= totals.size() &&
                  out.compare(out.size() - totals.size(), totals.size(), totals) == 0,
              "totals that disagree with the lines");
        Check((out.find("Error") != std::string::npos) == (status == 2),
              "status 2 without an error line, or the other way round");
    }

    std::string after;
    Describe(treeRoot, after);
    Check(after == treeBefore, "the tree changed");
    return 0;
}
