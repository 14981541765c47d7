/*
 * Reads a problem from a file or standard input, settles its cycle time and builds the Problem to
 * be solved. isTaskTable decides the form, readInput fills a ProblemData by one of two readers,
 * and inputCycleTime and inputProblem then work on that filled data. Each step returns an
 * InputFault: an empty one for success, otherwise a one-line message with 1 for bad input or 2 for
 * a cycle time the user must give. Both readers get the same limits, taken from the machine's
 * memory and maxTaskTime.
 */
#include "karven/app/input.h"

#include "io/printable.h"
#include "io/taskTable.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include "karven/app/commandLine.h"

namespace karven {

std::string printable(const std::string& text) { return printableText(text); }

uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell; 4 GiB is then assumed.
    if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 32;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

namespace {
constexpr uint64_t leastBytesPerTask = 256;
constexpr const char* programName = "karven";
}  // namespace

int64_t taskLimit() {
    const uint64_t byMemory = physicalMemory() / leastBytesPerTask;
    // With 16 GiB the limit is 2^34 / 256 = 67108864 tasks. The cap, reached at about 512 GiB,
    // keeps task numbers within the int32_t indices of Arc.
    return static_cast<int64_t>(std::min<uint64_t>(byMemory, INT32_MAX - 2));
}

ReaderLimits readerLimits() { return ReaderLimits{taskLimit(), maxTaskTime}; }

std::string reportNameOf(const std::string& file) { return file == "-" ? std::string("standard input") : file; }

InputFault readInput(const std::string& file, ProblemData& data) {
    const std::string reportName = reportNameOf(file);
    // The reader is given an empty name for standard input. data is replaced only on ReadDone and
    // keeps its old content otherwise.
    ReadOutcome outcome = readProblemData(file == "-" ? std::string() : file, reportName, readerLimits(), programName);
    switch (outcome.status) {
        case ReadDone: data = std::move(outcome.data); return {};
        // The reader's report of a malformed integer begins with the program's name.
        case ReadFailed: return {outcome.message.substr(std::string(programName).size() + 2), 1};
        case ReadStopped: break;
    }
    return {printable(reportName) + ": " + outcome.message, 1};
}

bool isTaskTable(const std::string& file, const std::string& format) {
    // An explicit format overrides the name. Without one, "-" is too short to match and is read as
    // a plain or tagged file.
    if (!format.empty()) return format == "csv";
    if (file.size() < 4) return false;
    std::string end = file.substr(file.size() - 4);
    for (char& ch : end) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return end == ".csv";
}

InputFault readInput(const std::string& file, ProblemData& data, bool table) {
    if (!table) return readInput(file, data);
    const std::string shownName = printable(reportNameOf(file));
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        struct stat info {};
        std::ifstream in(file, std::ios::binary);
        // Opening a directory as a stream can succeed on Linux, hence the separate test.
        if (!in || stat(file.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
            return {shownName + ": Input file not found!", 1};
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string error;
    if (!readTaskTable(text, taskLimit(), maxTaskTime, data, error)) return {shownName + ": " + error, 1};
    return {};
}

InputFault inputCycleTime(const std::string& file, const ProblemData& data, std::optional<int64_t> given,
                          const std::string& howToGive, int64_t& cycleTime) {
    const std::string shownName = printable(reportNameOf(file));
    // A given cycle time wins before the file's own is looked at, so even an out-of-range one in
    // the file does no harm here.
    if (given) {
        cycleTime = *given;
        return {};
    }
    if (data.table) return {shownName + ": a task table holds no cycle time; give one with " + howToGive, 2};
    if (!data.tagged) return {shownName + ": a plain problem file holds no cycle time; give one with " + howToGive, 2};
    if (!data.hasCycleTime) {
        return {shownName +
                    ": the tagged file has no <cycle time> section of one whole number; give the cycle time with " +
                    howToGive,
                2};
    }
    if (data.cycleTime < 1 || data.cycleTime > maxCycleTime) {
        return {shownName + ": the cycle time " + std::to_string(data.cycleTime) + " of the file lies outside 1 to " +
                    std::to_string(maxCycleTime),
                1};
    }
    cycleTime = data.cycleTime;
    return {};
}

InputFault inputProblem(const std::string& file, const ProblemData& data, std::shared_ptr<const Problem>& problem) {
    std::vector<Arc> arcs;
    arcs.reserve(data.arcs.size());
    // Tasks are numbered from 1 in the data and from 0 in Problem: the arc 1,2 becomes 0,1.
    for (const auto& [i, j] : data.arcs) arcs.push_back({static_cast<int32_t>(i - 1), static_cast<int32_t>(j - 1)});
    std::string error;
    problem = makeProblem(data.times, arcs, error);
    // A null problem means makeProblem refused the data, with the reason in error. An empty file
    // name leaves that reason without a prefix.
    if (!problem) return {file.empty() ? error : printable(reportNameOf(file)) + ": " + error, 1};
    return {};
}

}  // namespace karven
