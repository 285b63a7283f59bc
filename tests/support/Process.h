// Runs a program as a separate process and captures what it writes.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int status = -1;        // exit status, or 128 + signal number when it was killed
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
    bool timedOut = false;  // killed because it ran past the time limit
};

// Runs argv[0] with the arguments argv[1..] in the folder `cwd` (the current one when empty).
// The process is killed when it runs longer than `timeoutSeconds`.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd = "",
                         int timeoutSeconds = 120);

// Starts argv[0] with its standard output on `outFd` (standard error to /dev/null) and
// returns its process id without waiting for it.
int StartProcess(const std::vector<std::string>& argv, int outFd);

// Waits for a started process; its exit status, or 128 + signal number when it was killed.
int WaitProcess(int pid);

}  // namespace testsupport
