/*
 * Starts programs with fork and execvp and turns their wait status into one number. RunProcess
 * drains both output pipes until they close or the time limit passes, then reaps the child.
 * StartProcess and WaitProcess split the start from the wait, for callers with work to do in
 * between. A program that cannot be started shows up only as status 127.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         int timeoutSeconds) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the raw pipe ends out of the program; the copies dup2 puts on 1 and 2
    // stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The second term may be negative: from 10 s 900 ms to 12 s 100 ms gives 2000 - 800 = 1200
        // ms.
        const long elapsedMs =
            (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        const long leftMs = timeoutSeconds * 1000L - elapsedMs;
        if (leftMs <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // Both pipes are watched together, because a child blocked on one full pipe would never
        // finish the other.
        const int ready = poll(fds, 2, static_cast<int>(leftMs));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative handles, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);
    return result;
}

// `outFd` remains the caller's to close.
int StartProcess(const std::vector<std::string>& argv, int outFd) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 2);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int WaitProcess(int pid) {
    int wstatus = 0;
    // A signal may interrupt the wait before the child ends, so it is repeated.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

}  // namespace testsupport
