/*
 * Builds command prefixes for runs of the tool, adjusts this process's own limits and environment,
 * and derives a delete run's expected record from a report run's. The vectors from Unprivileged
 * and WithShim are only the start of a command: the caller appends the rest, and the two can be
 * chained. What AllowOpenFiles raises stays raised for the process, while RunOnWorkers puts its
 * variable back.
 */
#include "fault/Runs.h"

#include <ftw.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/Fixture.h"
#include "support/Target.h"

namespace testsupport {

namespace {

// An nftw callback takes no argument of the caller's, so Unprivileged passes the ids through these
// two. The defaults hold when the system has no "nobody" entry.
uid_t nobodyUid = 65534;
gid_t nobodyGid = 65534;

// Changes a link itself, not its target. A nonzero return ends the nftw walk early.
int GiveToNobody(const char* path, const struct stat*, int, FTW*) {
    return lchown(path, nobodyUid, nobodyGid);
}

}  // namespace

// ASan wants its runtime first among the loaded libraries; the shim only needs to come before
// libc.
std::vector<std::string> WithShim(const std::vector<std::string>& settings) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> command = {
        "env", std::string("LD_PRELOAD=") + EXTSWEEP_FAULT_SHIM,
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
    command.insert(command.end(), settings.begin(), settings.end());
    return command;
}

// The fixture's base must let nobody through.
std::vector<std::string> Unprivileged(const Fixture& fixture) {
    if (geteuid() != 0) return {};
    if (const passwd* nobody = getpwnam("nobody")) {
        nobodyUid = nobody->pw_uid;
        nobodyGid = nobody->pw_gid;
    }
    chmod(fixture.Base().c_str(), 0755);
    // FTW_PHYS keeps the walk from following links, so nothing a link leads to outside the tree
    // changes owner.
    nftw(fixture.Root().c_str(), GiveToNobody, 32, FTW_PHYS);
    return {"setpriv", "--reuid=" + std::to_string(nobodyUid),
            "--regid=" + std::to_string(nobodyGid), "--clear-groups", "--"};
}

bool AllowOpenFiles(unsigned long needed) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < needed) return false;
    if (limit.rlim_cur < needed) {
        limit.rlim_cur = limit.rlim_max;
        return setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    return true;
}

// Only lines ended by a newline are seen, so the totals line must have one, as it does in a report
// record. "Total files found: 7, Total files deleted: 0" becomes "Total files found: 7, Total
// files deleted: 7", and returning there drops the line about report mode. Other lines, such as
// "Error listing: ", pass unchanged.
std::string DeleteRecordOf(const std::string& report) {
    const std::string marked = " marked for delete.";
    std::string expected;
    std::string::size_type start = 0;
    for (auto end = report.find('\n'); end != std::string::npos; end = report.find('\n', start)) {
        std::string line = report.substr(start, end - start);
        if (line.rfind("Total files found: ", 0) == 0) {
            const std::string found = line.substr(0, line.find(','));
            return expected + found +
                   ", Total files deleted: " + found.substr(found.rfind(' ') + 1);
        }
        if (line.size() > marked.size() &&
            line.compare(line.size() - marked.size(), marked.size(), marked) == 0) {
            line = "Deleted: " + line.substr(0, line.size() - marked.size());
        }
        expected += line + "\n";
        start = end + 1;
    }
    return expected;
}

ProcessResult RunOnWorkers(const std::vector<std::string>& args, int workers) {
    const char* saved = std::getenv("EXTSWEEP_THREADS");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string restore = saved != nullptr ? saved : "";
    setenv("EXTSWEEP_THREADS", std::to_string(workers).c_str(), 1);
    std::vector<std::string> command = {CurrentTarget().binary};
    command.insert(command.end(), args.begin(), args.end());
    ProcessResult result = RunProcess(command);
    if (saved == nullptr) {
        unsetenv("EXTSWEEP_THREADS");
    } else {
        setenv("EXTSWEEP_THREADS", restore.c_str(), 1);
    }
    return result;
}

}  // namespace testsupport
