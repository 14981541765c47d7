/*
 * Runs programs as child processes for the tests and prepares or splits the text they exchange.
 * One path blocks until the child ends and returns its output from pipes; the other sends output
 * to files and returns a pid at once, which the caller must pass to waitTool to reap the child.
 */
#include "toolRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

namespace {

// The pointers borrow from binary and copies, so both must stay alive and unchanged until execv;
// the closing null marks the end of the list.
std::vector<char*> argvOf(const std::string& binary, std::vector<std::string>& copies) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

ToolResult runTool(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                   unsigned seconds) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {-1, "", "pipe failed"};
    std::vector<std::string> copies(args);
    std::vector<char*> argv = argvOf(binary, copies);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]); close(outPipe[1]); close(errPipe[0]); close(errPipe[1]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        // A pending alarm survives execv, so a hanging tool dies of SIGALRM and is reported as 128
        // + 14 = 142.
        alarm(seconds);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held these write ends, read would never report end of file and the loop
    // below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    ToolResult result{0, "", ""};
    bool outOpen = true, errOpen = true;
    // Both pipes are drained together, since a child blocked on a full error pipe would never
    // close its output.
    while (outOpen || errOpen) {
        pollfd fds[2];
        int count = 0;
        if (outOpen) fds[count++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[count++] = {errPipe[0], POLLIN, 0};
        if (poll(fds, count, 1000) < 0 && errno != EINTR) break;
        for (int k = 0; k < count; ++k) {
            if (fds[k].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
            std::string& into = fds[k].fd == outPipe[0] ? result.out : result.err;
            bool& open = fds[k].fd == outPipe[0] ? outOpen : errOpen;
            if (got > 0) into.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR) open = false;
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    result.exitStatus = waitTool(pid);
    return result;
}

pid_t startTool(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                const std::string& outPath, const std::string& errPath) {
    std::vector<std::string> copies(args);
    std::vector<char*> argv = argvOf(binary, copies);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        // Opened before chdir, so relative output paths start from the caller's directory, whereas
        // a relative binary is looked up in dir.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(devNull, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        alarm(120);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int waitTool(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Exit status 3 gives 3; death by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The order strength is a fixed 0.5, not worked out from the arcs.
std::string taggedProblemText(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    std::ostringstream text;
    text << "<number of tasks>\n" << times.size() << "\n<cycle time>\n" << cycle << "\n<order strength>\n0.5\n<task times>\n";
    for (size_t j = 0; j < times.size(); ++j) text << j + 1 << " " << times[j] << "\n";
    text << "<precedence relations>\n";
    for (const auto& [i, j] : arcs) text << i << "," << j << "\n";
    text << "<end>";
    return text.str();
}

void writeScript(const std::string& path, const std::string& body) {
    {
        // The inner block closes the file before chmod; a script still open for writing may fail
        // to execute.
        std::ofstream file(path, std::ios::binary);
        file << "#!/bin/sh\n" << body;
    }
    chmod(path.c_str(), 0755);
}

// A final newline adds no empty entry: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}
