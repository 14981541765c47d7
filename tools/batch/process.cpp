// Child processes. Each child gets a process group of its own, so that the
// terminal's Ctrl-C reaches the batch alone (which then ends the children
// deliberately, knowing they were interrupted), and the hard kill can end a
// run together with anything it started. On Linux a child is also ended by
// SIGKILL when the batch dies, so a batch killed hard leaves no run behind
// that could write into a folder that its successor reuses.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <csignal>
#include <string>
#include <vector>

#include "batch/batch.h"

pid_t startProcess(const std::vector<std::string>& argv, const std::string& dir, const std::string& outFile,
                   const std::string& errFile) {
    // Everything the child needs is made before the fork: between fork and
    // exec it only makes async-signal-safe calls.
    std::vector<std::string> copies(argv);
    std::vector<char*> pointers;
    for (std::string& arg : copies) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const std::string outPath = dir + "/" + outFile;
    const std::string errPath = dir + "/" + errFile;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0) setpgid(pid, pid);
        return pid;
    }
    setpgid(0, 0);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
#endif
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const int fd : {in, out, err}) {
        if (fd > 2) close(fd);
    }
    execv(pointers[0], pointers.data());
    _exit(127);
}

int shellStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 255;
}

double wallSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}
