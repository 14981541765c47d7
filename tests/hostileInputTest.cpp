// Hostile inputs for the strict reading rules of karven and karven-check,
// beside the malformed corpus: every row is a file that a lax reader would
// turn into another problem (missing times read as 0, a pair dropped, a
// read error taken for the end of the file), each with the one line both
// programs must give after "PROGRAM: FILE: ". karven exits with status 1
// and prints nothing on standard output, karven-check with status 2. The
// rows that the rules accept are solved, and their station count is the
// optimum of the problem as written.
//
// Below the table: read errors at every byte of a file, through a stream
// that fails after K bytes (for the strict and karven1's rules), the
// deadline of reading, and sums of raised times at the edge of 64 bits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failingStream.h"
#include "io/problemReader.h"
#include "karven/solver.h"
#include "runProgram.h"
#include "testSupport.h"
#include "toolRun.h"

namespace {

// Whether line matches pattern, in which "*" stands for any text.
bool matches(const std::string& line, const std::string& pattern) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return line == pattern;
    const std::string head = pattern.substr(0, star);
    const std::string tail = pattern.substr(star + 1);
    return line.size() >= head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string plainHead = "3\n1\n2\n3\n";  // three tasks of times 1, 2, 3; the pairs start on line 5
const std::string taggedHead = "<number of tasks>\n3\n<task times>\n1 1\n2 2\n3 3\n<precedence relations>\n";

std::string chainThenBack(int n) {
    std::string text = std::to_string(n) + "\n";
    for (int j = 1; j <= n; ++j) text += "1\n";
    for (int j = 1; j < n; ++j) text += std::to_string(j) + "," + std::to_string(j + 1) + "\n";
    return text + std::to_string(n) + ",1\n";
}

struct HostileCase {
    const char* name;
    std::string text;
    // the line after "PROGRAM: FILE: " ("*" for any text); empty: the
    // file is read, and `stations` is its optimum at c = 10
    std::string message;
    int stations = 0;
    bool karvenOnly = false;  // a cycle time of the file, which karven-check never reads
    std::string checkMessage = "";  // karven-check's line where its limits differ
};

const std::vector<HostileCase> hostileCases = {
    // pairs that are not two task numbers
    {"blank-before-comma", plainHead + "1 ,3\n", "line 5: \"1 ,3\" is not a precedence i,j of two task numbers"},
    {"letter", plainHead + "a,2\n", "line 5: \"a,2\" is not a precedence i,j of two task numbers"},
    {"point", plainHead + "1,2\n1.,3\n", "line 6: \"1.,3\" is not a precedence i,j of two task numbers"},
    {"blank-for-comma", plainHead + "1 2\n", "line 5: \"1 2\" is not a precedence i,j of two task numbers"},
    {"semicolon", plainHead + "1;2\n", "line 5: \"1;2\" is not a precedence i,j of two task numbers"},
    {"three-numbers", plainHead + "1,2,3\n", "line 5: \"1,2,3\" is not a precedence i,j of two task numbers"},
    {"missing-side", plainHead + ",3\n", "line 5: \",3\" is not a precedence i,j of two task numbers"},
    // pairs of task numbers that name no precedence of the line
    {"task-zero", plainHead + "0,2\n", "line 5: precedence 0,2 names task 0, outside 1 to 3"},  // karven1 skips it
    {"task-above-n", plainHead + "1,2\n2,4\n", "line 6: precedence 2,4 names task 4, outside 1 to 3"},
    {"huge-task", plainHead + "1,99999999999999999999999\n",
     "line 5: precedence 1,99999999999999999999999 names task 99999999999999999999999, outside 1 to 3"},
    {"self-loop", plainHead + "2,2\n", "line 5: precedence 2,2 puts task 2 before itself"},
    {"backward", plainHead + "3,1\n",
     "line 5: precedence 3,1 runs backwards: the tasks must be numbered so that each precedence i,j has i < j"},
    {"cycle", plainHead + "1,2\n2,3\n3,1\n", "line 7: precedence 3,1 closes the cycle 1 -> 2 -> 3 -> 1"},
    {"long-cycle", chainThenBack(20),
     "line 41: precedence 20,1 closes the cycle 1 -> 2 -> 3 -> 4 -> 5 -> ... (10 tasks) -> 16 -> 17 -> 18 -> 19 -> 20 -> 1"},
    // the end of the pairs
    {"negative-pair-for-end", plainHead + "-2,3\n2,3\n", "line 5: precedence -2,3 names task -2, outside 1 to 3"},
    {"pair-after-end", plainHead + "1,2\n-1,-1\n\n2,3\n", "line 8: \"2,3\" stands after the end line -1,-1"},
    // counts and times
    {"empty", "", "the input is empty"},
    {"blanks-only", " \n\t\n", "the input is empty"},
    {"times-missing", "3\n1\n2\n", "3 tasks declared but 2 task times given"},
    {"times-run-into-pairs", "3\n1\n2\n-1,-1\n", "3 tasks declared but 2 task times given"},
    {"count-alone", "50000000\n", "50000000 tasks declared but 0 task times given", 0, false,
     "the task count 50000000 exceeds the limit of 10000000 tasks"},
    {"count-beyond-memory", "99999999999999999999\n", "the task count 99999999999999999999 exceeds the limit of * tasks"},
    {"huge-time", "2\n1\n99999999999999999999999999\n",
     "Task 2 has time 99999999999999999999999999; task times must lie within 0 to *!"},
    {"token-too-long", "1\n" + std::string(5000, '7') + "\n", "invalid integer \"" + std::string(4096, '7') + "...\""},
    // the tagged format
    {"tagged-letter", taggedHead + "a,2\n<end>\n", "line 8: \"a,2\" is not a precedence i,j of two task numbers"},
    {"tagged-no-comma", taggedHead + "1 2\n<end>\n", "line 8: \"1 2\" is not a precedence i,j of two task numbers"},
    {"tagged-self-loop", taggedHead + "2,2\n<end>\n", "line 8: precedence 2,2 puts task 2 before itself"},
    {"tagged-cycle", taggedHead + "1,3\n\n3,1\n<end>\n", "line 10: precedence 3,1 closes the cycle 1 -> 3 -> 1"},
    {"tagged-outside", taggedHead + "0,3\n<end>\n", "line 8: precedence 0,3 names task 0, outside 1 to 3"},
    {"tagged-huge-time", "<number of tasks>\n1\n<task times>\n1 99999999999999999999\n<precedence relations>\n<end>\n",
     "Task 1 has time 99999999999999999999; task times must lie within 0 to *!"},
    {"tagged-huge-cycle", "<number of tasks>\n1\n<cycle time>\n99999999999999999999\n<task times>\n1 1\n"
                          "<precedence relations>\n<end>\n",
     "the cycle time 99999999999999999999 of the file lies outside 1 to *", 0, true},
    // read as written: the optimum at c = 10 of times 1, 2, 3 with the pairs given
    {"byte-order-mark", "\xEF\xBB\xBF" "3\n9\n2\n9\n1,2\n-1,-1\n", "", 3},
    {"tagged-byte-order-mark", "\xEF\xBB\xBF" + taggedHead + "<end>\n", "", 1},
    {"trailing-blanks-crlf-blank-lines", "3\r\n9\r\n2\r\n9\r\n1,3 \t\r\n\r\n 2, 3\r\n", "", 3},
    {"duplicate-pair", "3\n5\n5\n5\n1,2\n1,2\n2,3\n-1,-1 \r\n\n", "", 2},
};

void PrintTo(const HostileCase& row, std::ostream* os) { *os << row.name; }

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

std::string fileOf(const HostileCase& row) {
    return std::string(row.name) + (row.text.find("<number of tasks>") != std::string::npos ? ".alb" : ".in2");
}

TEST_P(HostileInput, KarvenGivesTheLineOrTheOptimum) {
    const HostileCase& row = GetParam();
    const std::string dir = makeScratchDir();
    const std::string file = fileOf(row);
    writeTextFile(dir + "/" + file, row.text);
    std::vector<std::string> args{"-q", "-j", "1", file};
    if (!row.karvenOnly) args.insert(args.begin(), {"-c", "10"});
    const ToolResult run = runTool(KARVEN_SOLVER_BINARY, args, dir, 60);
    if (row.message.empty()) {
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find("\nseconds")),
                  "status: optimal\nstations: " + std::to_string(row.stations));
        return;
    }
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(matches(lines[0], "karven: " + file + ": " + row.message)) << lines[0] << "\nexpected: " << row.message;
}

TEST_P(HostileInput, KarvenCheckReadsTheSame) {
    const HostileCase& row = GetParam();
    if (row.karvenOnly) GTEST_SKIP() << "karven-check takes the cycle time as an argument";
    const std::string dir = makeScratchDir();
    const std::string file = fileOf(row);
    writeTextFile(dir + "/" + file, row.text);
    writeTextFile(dir + "/results.txt", "");
    const ToolResult run = runTool(KARVEN_CHECK_BINARY, {file, "10", "results.txt"}, dir, 60);
    if (row.message.empty()) {
        EXPECT_EQ(run.exitStatus, 3) << run.err;  // read, and no line to check
        return;
    }
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    const std::string& message = row.checkMessage.empty() ? row.message : row.checkMessage;
    EXPECT_TRUE(matches(lines[0], "karven-check: " + file + ": " + message)) << lines[0] << "\nexpected: " << message;
}

std::string rowName(const ::testing::TestParamInfo<HostileCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) name += *p == '-' ? '_' : *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(hostileCases), rowName);

// Files that cannot be read, for every program that reads them: a folder,
// a name that does not exist, /proc/self/mem (opened, but every read fails
// with EIO), and a file without read permission (unless the tests run as
// root, for whom the permission does not hold).
TEST(HostileFiles, ReasonForEveryProgram) {
    const std::string dir = makeScratchDir();
    ASSERT_EQ(system(("mkdir '" + dir + "/folder.in2'").c_str()), 0);
    std::vector<std::pair<std::string, std::string>> files = {
        {"folder.in2", "is a directory"},
        {"absent.in2", "no such file or directory"},
        {"/proc/self/mem", "read error: input/output error"},
    };
    if (geteuid() != 0) {
        writeTextFile(dir + "/locked.in2", plainHead);
        ASSERT_EQ(system(("chmod 000 '" + dir + "/locked.in2'").c_str()), 0);
        files.push_back({"locked.in2", "permission denied"});
    }
    for (const auto& [file, reason] : files) {
        SCOPED_TRACE(file);
        const ToolResult karven = runTool(KARVEN_SOLVER_BINARY, {"-q", "-c", "10", file}, dir, 60);
        EXPECT_EQ(karven.exitStatus, 1);
        EXPECT_EQ(karven.err, "karven: " + file + ": " + reason + "\n");
        EXPECT_EQ(karven.out, "");
        const ToolResult check = runTool(KARVEN_CHECK_BINARY, {file, "10", file}, dir, 60);
        EXPECT_EQ(check.exitStatus, 2);
        EXPECT_EQ(check.err, "karven-check: " + file + ": " + reason + "\n");
    }
    // karven1 keeps its message for a file it cannot open; a read error is
    // one line on standard error and exit status 1, not an empty problem
    const ToolResult karven1 = runTool(KARVEN_BINARY, {"/proc/self/mem", "10"}, dir, 60);
    EXPECT_EQ(karven1.exitStatus, 1);
    EXPECT_EQ(karven1.out, "");
    EXPECT_EQ(karven1.err, "karven1: /proc/self/mem: read error: input/output error\n");
}

// Files without an end line, so that every byte is read: a fault anywhere
// is a read error, in either rule set, and never a smaller problem.
TEST(HostileReadErrors, FaultAtEveryByteIsAReadError) {
    const std::string plain = "4\n5\n3\n6\n2\n1,2\n1,3\n2,4\n3,4\n";
    const std::string tagged = taggedProblemText(10, {5, 3, 6, 2}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}});
    for (const bool strict : {true, false}) {
        const ReaderLimits limits{1000, 1000000, strict};
        for (const std::string& text : {plain, tagged}) {
            const ReadOutcome whole = readProblemText(text, "p.in2", limits, "karven");
            ASSERT_EQ(whole.status, ReadDone) << whole.message;
            const size_t last = text.find("<end>") != std::string::npos ? text.find("<end>") + 5 : text.size();
            for (size_t failAt = 0; failAt <= text.size(); ++failAt) {
                SCOPED_TRACE("strict " + std::to_string(strict) + ", fault after " + std::to_string(failAt) + " of " +
                             text.substr(0, 12));
                const ReadOutcome read = readFailingAfter<8>(text, failAt, limits, "p.in2");
                if (failAt >= last) {
                    EXPECT_EQ(read.status, ReadDone) << read.message;
                    EXPECT_EQ(read.data.times, whole.data.times);
                    EXPECT_EQ(read.data.arcs, whole.data.arcs);
                } else {
                    EXPECT_EQ(read.status, ReadFailed);
                    EXPECT_EQ(read.message, "karven: p.in2: read error: input/output error");
                    EXPECT_TRUE(read.data.times.empty());
                }
            }
        }
    }
}

// An endless input: reading ends at the deadline, and karven says so.
TEST(HostileDeadline, EndlessInputStopsAtTheLimit) {
    ReaderLimits limits{1000000, 1000000, true};
    const auto start = std::chrono::steady_clock::now();
    limits.deadline = start + std::chrono::milliseconds(300);
    const ReadOutcome read = readProblemData("/dev/zero", "/dev/zero", limits, "karven");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(read.status, ReadFailed);
    EXPECT_TRUE(read.timedOut);
    EXPECT_GE(seconds, 0.3);
    EXPECT_LT(seconds, 3.0);

    const ToolResult run = runTool(KARVEN_SOLVER_BINARY, {"-q", "-t", "1", "-c", "10", "/dev/zero"}, makeScratchDir(), 30);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "karven: /dev/zero: the time limit was reached while reading\n");
}

// A pipe that stays open and says nothing after its first lines: the read
// waits for input only up to the deadline, then ends as timed out, both
// through a stream and in karven on a named pipe whose writer never writes,
// or that has no writer at all.
TEST(HostileDeadline, SilentPipeStopsAtTheLimit) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "3\n1\n", 4), 4);
    FILE* stream = fdopen(ends[0], "r");
    ASSERT_NE(stream, nullptr);
    ReaderLimits limits{1000000, 1000000, true};
    const auto start = std::chrono::steady_clock::now();
    limits.deadline = start + std::chrono::milliseconds(200);
    const ReadOutcome read = readProblemStream(stream, "pipe", limits, "karven");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fclose(stream);
    close(ends[1]);
    EXPECT_EQ(read.status, ReadFailed);
    EXPECT_TRUE(read.timedOut);
    EXPECT_EQ(read.message, "karven: pipe: the time limit was reached while reading");
    EXPECT_GE(seconds, 0.2);
    EXPECT_LT(seconds, 3.0);

    const std::string dir = makeScratchDir();
    const std::string fifo = dir + "/silent";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR);  // a writer that never writes, so the open does not block
    ASSERT_GE(writer, 0);
    const ToolResult run = runTool(KARVEN_SOLVER_BINARY, {"-q", "-t", "1", "-c", "10", "silent"}, dir, 30);
    close(writer);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "karven: silent: the time limit was reached while reading\n");

    // no writer at all: the open does not wait for one past the limit either
    ASSERT_EQ(mkfifo((dir + "/unwritten").c_str(), 0600), 0);
    const ToolResult alone = runTool(KARVEN_SOLVER_BINARY, {"-q", "-t", "1", "-c", "10", "unwritten"}, dir, 30);
    EXPECT_EQ(alone.exitStatus, 1);
    EXPECT_EQ(alone.err, "karven: unwritten: the time limit was reached while reading\n");
}

// Raised times at the edge of 64 bits: 9223 tasks of 10^15 and one of
// 372036854775807 sum to 2^63 - 1 exactly; at c = 10^15 no two share a
// station, and raising the last to c would carry the sum past 2^63. The
// solve stays defined (the sanitizer build checks) and finds 9224 stations.
TEST(HostileSums, RaisedTimesAtTheEdgeOf64Bits) {
    std::vector<int64_t> times(9223, 1000000000000000);
    times.push_back(372036854775807);
    std::string error;
    const auto problem = karven::makeProblem(times, {}, error);
    ASSERT_TRUE(problem) << error;
    karven::SolveOptions options;
    options.cycleTime = 1000000000000000;
    options.threads = 1;
    options.timeLimit = 30;
    options.memoryBytes = uint64_t{64} << 20;
    const karven::SolveResult result = karven::solve(*problem, options);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.status, karven::Status::Optimal);
    EXPECT_EQ(result.stations, 9224);
}

}  // namespace
