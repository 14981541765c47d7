// libFuzzer harness of the problem reader, both formats. Each input is
// written to a file and read by readProblem; then the whole driver runs on
// it in-process with the time limit -1, so that an accepted file also goes
// through preprocessing, the statistics, the root bounds, the dominance
// relations, the orderings, one search node and the final report. The
// dominance relations take time cubic in n when there are few arcs (some
// 30 ms at n = 100 and 0.2 s at n = 200 under the sanitizers and the
// coverage counters), so the driver runs only on files of at most 80 tasks,
// where one execution stays below 20 ms; larger files go through the reader
// alone. The
// station limit, which needs more than 254 tasks, is reached by the
// argument harness. The cycle time is chosen from the tables the read
// produced (and the last input byte), so that most accepted files reach the
// bounds instead of stopping as infeasible.
//
// Checked besides the sanitizers: the reader prints one console line for a
// stop and nothing else, with no control character in it; a file the reader
// rejects ends the run with exit status 0 (its own message) or 1 (a
// malformed number) and never leaves a results file; an accepted file ends
// with exit status 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/reader.h"
#include "fuzzSupport.h"
#include "instance/instance.h"

namespace {

const std::string problemName = "problem.in2";
constexpr int largestDriverRun = 80;  // tasks

const std::string consoleName = "console.txt";

void checkConsole(ReadStatus status) {
    std::string text;
    if (FILE* file = std::fopen(consoleName.c_str(), "rb")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        std::fclose(file);
    }
    const bool oneLine = !text.empty() && text.find('\n') == text.size() - 1;
    if (status == ReadStopped ? !oneLine : !text.empty()) __builtin_trap();
    for (const char ch : text) {
        const unsigned char code = static_cast<unsigned char>(ch);
        if ((code < ' ' && ch != '\n' && ch != '\t') || code == 0x7f) __builtin_trap();
    }
}

// A cycle time for an accepted file: the largest time as read (the tightest
// feasible one), twice it, a third of the sum above it, or the sum.
int64_t chooseCycle(uint8_t selector) {
    const int64_t largest = tmaxAsRead > 0 ? tmaxAsRead : 1;
    switch (selector % 4) {
        case 0: return largest;
        case 1: return 2 * largest;
        case 2: return largest + tsum / 3;
        default: return tsum > largest ? tsum : largest;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpProcess();
    fuzz::ownFiles().push_back(problemName);
    fuzz::ownFiles().push_back(consoleName);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InPrivateFolder here;
    fuzz::writeFile(problemName, data, size);

    int64_t taggedCycle = 0;
    readTaggedCycleTime(problemName, taggedCycle);

    // The reader alone, its console caught in a file: an accepted file prints
    // nothing, a stop prints exactly one line, a malformed number nothing (its
    // report goes to standard error), and no line holds a control character.
    resetAll();
    std::fflush(stdout);
    const int console = open(consoleName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (console < 0 || dup2(console, 1) < 0) std::abort();
    close(console);
    const ReadStatus status = readProblem(problemName, problemName);
    std::fflush(stdout);
    fuzz::sendStdoutToNull();
    checkConsole(status);
    if (status == ReadDone && taskCount > largestDriverRun) return 0;
    const int64_t cycle = status == ReadDone ? chooseCycle(size > 0 ? data[size - 1] : 0) : 10;

    bool wroteResults = false;
    const int exitStatus = fuzz::runProgram({problemName, std::to_string(cycle), "-1"}, &wroteResults);
    switch (status) {
        case ReadDone:
            if (exitStatus != 0) __builtin_trap();
            break;
        case ReadStopped:
            if (exitStatus != 0 || wroteResults) __builtin_trap();
            break;
        case ReadFailed:
            if (exitStatus != 1 || wroteResults) __builtin_trap();
            break;
    }
    return 0;
}
