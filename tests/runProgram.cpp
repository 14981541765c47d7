/*
 * Starts the program under test as a child process, collects what it prints and how it ends, and
 * supplies the folders, texts and checks the tests build on. A typical test makes a scratch
 * folder, writes a problem file there, runs the program in it and compares the captured output and
 * the results file. Single runs go through runBinary, which serves the child over three pipes;
 * concurrent runs use no pipes and give exit statuses only. Scratch folders are listed in one
 * static object whose destructor deletes them at the end of the process.
 */
#include "runProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Does one read, meant for a descriptor poll has just reported. A result of 0 means that all write
// ends are closed and ends the stream; EINTR and EAGAIN leave it open for the next round.
void drain(int fd, std::string& into, bool& open) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) into.append(buffer, static_cast<size_t>(got));
    else if (got == 0 || (errno != EINTR && errno != EAGAIN)) open = false;
}

// Runs the binary; with alarmSeconds above 0 the child is sent SIGALRM after
// that many seconds (an alarm survives the exec), so a run that hangs ends.
RunResult runBinary(const std::vector<std::string>& args, const std::string& input, const std::string& workDir,
                    unsigned alarmSeconds) {
    // A run may end before it has read all of its input; the write to the
    // closed pipe must then fail with EPIPE instead of killing the tests.
    std::signal(SIGPIPE, SIG_IGN);
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) return {-1, "", "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across exec, so without this reset the program would run
        // with SIGPIPE ignored too.
        std::signal(SIGPIPE, SIG_DFL);
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The child must not keep its own copy of the write end of inPipe, or its standard input
        // would never reach end of file.
        close(inPipe[0]); close(inPipe[1]); close(outPipe[0]); close(outPipe[1]); close(errPipe[0]); close(errPipe[1]);
        if (chdir(workDir.c_str()) != 0) _exit(127);
        if (alarmSeconds > 0) alarm(alarmSeconds);
        // execv wants mutable char pointers ending in a null pointer; binary and copies own the
        // characters and must stay unchanged while argv points into them.
        std::vector<char*> argv;
        std::string binary = KARVEN_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // _exit, unlike exit, runs no static destructors, so a child that failed to start doesn't
        // delete the scratch folders its parent still uses.
        _exit(127);
    }
    // The parent has to drop the child's ends: while it held a write end of outPipe or errPipe,
    // read would never return 0 and the loop below would not finish.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Feed the input while reading both outputs, so that neither side blocks.
    size_t fed = 0;
    bool inOpen = true, outOpen = true, errOpen = true;
    // With no input the child sees end of file at once. Otherwise the pipe is made non-blocking,
    // since POLLOUT promises only some room and a large blocking write could stall while the child
    // waits for its output to be read.
    if (input.empty()) { close(inPipe[1]); inOpen = false; }
    else fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    RunResult result{0, "", ""};
    while (outOpen || errOpen) {
        // Rebuilt every round from the streams still open. The zero in revents matters when poll
        // is interrupted: all entries are then skipped and the loop tries again.
        pollfd fds[3];
        int count = 0;
        if (outOpen) fds[count++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[count++] = {errPipe[0], POLLIN, 0};
        if (inOpen) fds[count++] = {inPipe[1], POLLOUT, 0};
        if (poll(fds, count, 1000) < 0 && errno != EINTR) break;
        for (int k = 0; k < count; ++k) {
            // Any event counts, not just the requested ones: a hang-up or error is also passed on,
            // so that the read or write below notices the closed pipe.
            if (fds[k].revents == 0) continue;
            if (fds[k].fd == outPipe[0]) drain(outPipe[0], result.out, outOpen);
            else if (fds[k].fd == errPipe[0]) drain(errPipe[0], result.err, errOpen);
            else {
                // A write may take only part: if 65536 of 100000 bytes fit, fed becomes 65536 and
                // the next round offers the remaining 34464.
                const ssize_t put = write(inPipe[1], input.data() + fed, input.size() - fed);
                if (put > 0) fed += static_cast<size_t>(put);
                // A lasting error such as EPIPE drops the rest of the input by marking it as fed,
                // so the next line closes the pipe.
                if (put < 0 && errno != EAGAIN && errno != EINTR) fed = input.size();
                if (fed >= input.size()) { close(inPipe[1]); inOpen = false; }
            }
        }
    }
    // The loop ends with the two outputs, which can happen before all input was taken.
    if (inOpen) close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // Waiting comes after the reading, because a child blocked on a full output pipe would never
    // exit.
    waitpid(pid, &status, 0);
    // A run killed by signal 9, for instance, gives 128 + 9 = 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace

// The 0 means that no alarm is set, so a run that hangs blocks the test.
RunResult runKarven(const std::vector<std::string>& args, const std::string& input, const std::string& workDir) {
    return runBinary(args, input, workDir, 0);
}

RunResult runKarvenWithin(const std::vector<std::string>& args, const std::string& input, const std::string& workDir,
                          unsigned seconds) {
    return runBinary(args, input, workDir, seconds);
}

// All children are started before the first wait, so their runs can overlap. Statuses follow start
// order, even when a later child ends first.
std::vector<int> runKarvenConcurrently(const std::vector<std::string>& args, const std::string& workDir, int count) {
    // Everything the children need is built before the first fork: a child
    // only redirects, changes folder and execs.
    std::string binary = KARVEN_BINARY;
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Opened for reading and writing, so one descriptor serves as input and as both outputs.
    const int devNull = open("/dev/null", O_RDWR);
    std::vector<pid_t> children;
    for (int k = 0; k < count; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::signal(SIGPIPE, SIG_DFL);
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
            if (chdir(workDir.c_str()) != 0) _exit(127);
            // Bounds each run to 120 seconds, so the waiting loop below can't hang on one; such a
            // run reports 128 + 14 = 142.
            alarm(120);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        children.push_back(pid);
    }
    if (devNull >= 0) close(devNull);
    std::vector<int> statuses;
    for (const pid_t pid : children) {
        int status = 0;
        // The test for a failed fork must come first: waitpid with -1 waits for any child and
        // would take the status of another run.
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            statuses.push_back(-1);
            continue;
        }
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
}

namespace {

// A new empty folder under the system's temporary folder (or that folder
// itself when none can be made).
std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/karven-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a closing
    // null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    return made != nullptr ? std::string(made) : std::string("/tmp");
}

// Folders of makeScratchDir, removed with their contents when the test
// process ends.
struct ScratchFolders {
    std::vector<std::string> paths;
    ~ScratchFolders() {
        for (const std::string& path : paths) {
            // The overload with an error code doesn't throw; an exception leaving a destructor
            // would terminate the process.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

// Built on first use and destroyed at normal process exit, which is what triggers the removal.
ScratchFolders& scratchFolders() {
    static ScratchFolders folders;
    return folders;
}

}  // namespace

std::string makeScratchDir() {
    const std::string dir = makeTempDir();
    // never register anything but a folder made here (makeTempDir falls back to /tmp)
    if (dir.find("/karven-test-") != std::string::npos) scratchFolders().paths.push_back(dir);
    return dir;
}

// Replaces an existing file. Binary mode keeps CR LF as given, and the file is closed on return,
// before a run reads it.
void writeTextFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
}

// A file that can't be opened gives an empty string, just like an empty file; fileExists tells a
// missing one apart.
std::string readTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A final LF adds no empty line: "a\nb" and "a\nb\n" both give two lines, and an empty text gives
// none.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Unlike splitLines, this keeps an empty last piece: "a\t" gives "a" and "", and an empty line
// gives one empty field, so element 0 exists. A line end stays in the last field.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find('\t', start);
        if (end == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

// Tasks in arcs are numbered from 1. Times 5 and 3 with the arc 1,2 give "2\n5\n3\n1,2\n-1,-1\n".
std::string problemText(const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs) {
    std::ostringstream text;
    text << times.size() << "\n";
    for (int t : times) text << t << "\n";
    for (const auto& [i, j] : arcs) text << i << "," << j << "\n";
    text << "-1,-1\n";
    return text.str();
}

// expectCompletedRun compares this text byte for byte with the start of the output, so spacing and
// blank lines matter.
std::string statisticsBlock(const std::string& name, long long cycle, int n, const std::string& orderStrength,
                            long long sum, long long largest, long long smallest) {
    std::ostringstream text;
    text << "KARVEN 1\n" << std::string(62, '=') << "\n\n\n";
    text << "Problem:    " << name << "\n";
    text << "Cycle time: " << cycle << "\n";
    text << "# tasks:    " << n << "        OrderStrength: " << orderStrength << "\n";
    text << "tsum:       " << sum << "        tmax: " << largest << "        tmin: " << smallest << "\n";
    return text.str();
}

// Returns the first fault found. Arcs must name tasks from 1 to n, as they are used as indices
// unchecked. With cycle 10 and smallest time 2, a task of 9 counts as 10 (9 + 2 > 10), so any
// further task of positive time overloads its station, while a task of 6 counts as 6.
std::string solutionFault(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs,
                          const std::vector<int>& stations, int count) {
    const int n = static_cast<int>(times.size());
    if (static_cast<int>(stations.size()) != n) return "expected " + std::to_string(n) + " stations, got " + std::to_string(stations.size());
    int smallest = 65535;
    for (int t : times) smallest = std::min(smallest, t);
    // Stations are numbered from 1, so element 0 stays unused.
    std::vector<long long> load(static_cast<size_t>(count) + 1, 0);
    std::vector<bool> used(static_cast<size_t>(count) + 1, false);
    for (int j = 0; j < n; ++j) {
        const int s = stations[j];
        // Must precede the updates below, which use s as an index.
        if (s < 1 || s > count) return "task " + std::to_string(j + 1) + " at station " + std::to_string(s);
        // a task that cannot share a station counts with the whole cycle time
        load[s] += times[j] + smallest > cycle ? cycle : times[j];
        used[s] = true;
    }
    for (const auto& [i, j] : arcs) {
        // Equal stations are allowed: a task may share the station of its predecessor.
        if (stations[i - 1] > stations[j - 1]) return "arc " + std::to_string(i) + "," + std::to_string(j) + " runs backwards";
    }
    for (int s = 1; s <= count; ++s) {
        if (!used[s]) return "station " + std::to_string(s) + " is empty";
        if (load[s] > cycle) return "station " + std::to_string(s) + " has time " + std::to_string(load[s]);
    }
    return "";
}

void expectMalformedReport(const RunResult& run, const std::string& dir, const std::string& file, const std::string& text) {
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = splitLines(run.err);
    // ASSERT leaves only this function, not the calling test; it guards the access to lines[0].
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(text), std::string::npos) << lines[0];
    EXPECT_FALSE(fileExists(dir + "/KRV1 for SALBP-1.out"));
}

// The folder must hold no earlier results, since exactly one line is expected.
void expectCompletedRun(const RunResult& run, const std::string& dir, const std::string& file, const std::string& statistics) {
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Compares only the start of the output; a shorter output simply fails to match.
    EXPECT_EQ(run.out.substr(0, statistics.size()), statistics) << run.out;
    EXPECT_NE(run.out.find("Minimal number of stations: "), std::string::npos) << run.out;
    const std::vector<std::string> lines = splitLines(readTextFile(dir + "/KRV1 for SALBP-1.out"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(splitFields(lines[0])[0], file);
}
