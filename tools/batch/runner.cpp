// The local runner: up to --jobs runs of the solver side by side. One loop
// waits on a self-pipe that the signal handlers write to (SIGCHLD, and
// SIGINT, SIGTERM, SIGHUP for an interruption), with a timeout that wakes it
// for the next hard kill and the next progress line. A run that passes its
// kill time is ended with SIGKILL and recorded as killed. On an interruption
// no new run starts, the running ones are ended, and they get no status, so
// a resumed batch runs them again; every line already appended stays.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch.h"

namespace {

int wakePipe[2] = {-1, -1};
volatile sig_atomic_t interrupted = 0;

void wake(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &byte, 1);
    errno = saved;
}

void interrupt(int signal) {
    interrupted = signal;
    wake(signal);
}

void installHandlers() {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = wake;
    sigaction(SIGCHLD, &action, nullptr);
    action.sa_handler = interrupt;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

struct Active {
    size_t run;
    pid_t pid;
    double killAt;  // 0: never
    bool killed;    // by the hard kill
    bool stopped;   // by the interruption
};

void startRun(size_t index, std::vector<Active>& active) {
    Run& run = runs[index];
    std::vector<std::string> argv{options.binary};
    for (const std::string& arg : programArguments(run)) argv.push_back(arg);
    const pid_t pid = prepareRunFolder(run) ? startProcess(argv, run.folder, consoleFile, errorsFile) : -1;
    if (pid < 0) {
        // No status: a resumed batch tries again.
        run.outcome = Failed;
        run.note = std::string("cannot start ") + engineName() + " in its run folder";
        return;
    }
    const double after = killAfter(run);
    active.push_back({index, pid, after > 0 ? wallSeconds() + after : 0.0, false, false});
}

// A run has ended: its status, then its line. False when the results file
// cannot be written.
bool finishRun(const Active& ended, int waitStatus) {
    Run& run = runs[ended.run];
    // Ended by the interruption: no status, so it runs again on resume. A run
    // that ended by itself just before keeps its outcome.
    if (ended.stopped && !ended.killed && WIFSIGNALED(waitStatus)) return true;
    const int status = ended.killed ? killedStatus : shellStatus(waitStatus);
    if (!writeRunStatus(run, status, ended.killed)) {
        std::fprintf(stderr, "karven-batch: cannot write the status of %s\n", run.folder.c_str());
    }
    return settleRun(run);
}

}  // namespace

int runPending() {
    std::vector<size_t> pending;
    int done = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
        if (runs[k].outcome == NotRun || (options.retry && (runs[k].outcome == Killed || runs[k].outcome == Failed))) {
            runs[k].outcome = NotRun;
            pending.push_back(k);
        } else {
            ++done;
        }
    }
    installHandlers();
    progressStart(static_cast<int>(runs.size()), done);
    std::vector<Active> active;
    size_t next = 0;
    bool writable = true;
    bool stopping = false;
    for (;;) {
        // Reap every ended child first: a SIGCHLD may have come before the poll.
        for (;;) {
            int waitStatus = 0;
            const pid_t pid = waitpid(-1, &waitStatus, WNOHANG);
            if (pid <= 0) break;
            for (size_t k = 0; k < active.size(); ++k) {
                if (active[k].pid != pid) continue;
                const Active ended = active[k];
                active.erase(active.begin() + static_cast<long>(k));
                if (!finishRun(ended, waitStatus)) writable = false;
                progressUpdate(false);
                break;
            }
        }
        if ((interrupted || !writable) && !stopping) {
            stopping = true;
            for (Active& running : active) {
                running.stopped = true;
                kill(-running.pid, SIGKILL);
            }
        }
        const double now = wallSeconds();
        double nextWake = now + 0.25;
        for (Active& running : active) {
            if (running.killAt == 0.0 || running.killed) continue;
            if (now >= running.killAt) {
                running.killed = true;
                kill(-running.pid, SIGKILL);
            } else if (running.killAt < nextWake) {
                nextWake = running.killAt;
            }
        }
        while (!stopping && active.size() < static_cast<size_t>(options.jobs) && next < pending.size()) {
            startRun(pending[next++], active);
        }
        if (active.empty() && (stopping || next >= pending.size())) break;
        progressUpdate(false);
        pollfd wait{wakePipe[0], POLLIN, 0};
        const int timeout = static_cast<int>((nextWake - wallSeconds()) * 1000.0) + 1;
        poll(&wait, 1, timeout > 0 ? timeout : 0);
        char drain[256];
        while (read(wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    progressUpdate(true);
    progressFinish();
    if (interrupted) {
        int left = 0;
        for (const Run& run : runs) left += run.outcome == NotRun ? 1 : 0;
        std::fprintf(stderr, "karven-batch: interrupted; %d of %zu runs are not done. The same command continues the batch.\n",
                     left, runs.size());
    }
    if (!writable) return 2;
    return interrupted ? 130 : 0;
}
