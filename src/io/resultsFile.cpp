/*
 * Builds result lines as text in memory and appends a finished line to a descriptor the caller
 * opened. The text functions touch no file: checkpointField and secondsField make ready strings,
 * which solvedLineText joins unchanged with the numbers of a SolvedLine. appendWholeLine alone
 * does input and output, and it knows nothing of the fields. It reports a failure in its outcome
 * and leaves the descriptor open.
 */
#include "io/resultsFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The width is a minimum, filled with blanks on the left: 7 at width 3 gives two blanks and "7",
// while 1234 is written in full.
void appendNumber(std::string& line, long long value, int width = 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%*lld", width, value);
    line += buffer;
}

}  // namespace

// Bounds 5 and 7 give "[  5,7]", bounds 7 and 7 give "7"; a lower bound above the upper one also
// leaves the upper one alone.
std::string checkpointField(int64_t lower, int64_t upper) {
    std::string field;
    if (lower < upper) {
        field += '[';
        appendNumber(field, lower, 3);
        field += ',';
        appendNumber(field, upper);
        field += ']';
    } else {
        appendNumber(field, upper);
    }
    return field;
}

std::string secondsField(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", seconds);
    std::string field(buffer);
    // snprintf takes the decimal sign from the locale, so a comma may already stand there; then no
    // point is found and the field stays as it is.
    const size_t point = field.find('.');
    if (point != std::string::npos) field[point] = ',';
    return field;
}

std::string solvedLineText(const SolvedLine& solved) {
    std::string line = solved.name;
    line += '\t';
    appendNumber(line, solved.cycleTime);
    line += '\t';
    if (solved.proven) {
        appendNumber(line, solved.stations);
    } else {
        line += '[';
        appendNumber(line, solved.lowerBound);
        line += ',';
        appendNumber(line, solved.stations);
        line += ']';
    }
    line += '\t';
    line += solved.seconds;
    line += '\t';
    appendNumber(line, solved.nodes, 7);
    for (const std::string& field : solved.checkpoints) {
        line += '\t';
        line += field;
    }
    line += "\tTask assignments:";
    for (const int64_t station : solved.stationOfTask) {
        line += '\t';
        appendNumber(line, station);
    }
    line += "\r\n";
    return line;
}

std::string failedCheckLineText(const std::string& name, int64_t cycleTime, int64_t stations, const std::string& codes) {
    std::string line = name;
    line += '\t';
    appendNumber(line, cycleTime);
    line += '\t';
    appendNumber(line, stations);
    line += "\tINFEASIBLE!\t";
    line += codes;
    line += "\r\n";
    return line;
}

AppendOutcome appendWholeLine(int fd, const std::string& line) {
    AppendOutcome outcome;
    struct stat before;
    // The size must be taken before the write, since it is the length to cut back to; without it
    // no cut is tried.
    const bool sized = fstat(fd, &before) == 0;
    ssize_t written;
    // EINTR means that no byte was written, so repeating the call cannot double a part of the
    // line. A short count ends the loop.
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;
    outcome.complete = written == static_cast<ssize_t>(line.size());
    if (outcome.complete) return outcome;
    outcome.error = written < 0 ? std::strerror(writeError) : "short write";
    if (written > 0 && sized) {
        // A full disk took part of the line: cut it off again, unless another
        // run appended behind it meanwhile.
        struct stat after;
        // With 1000 bytes before and 40 written, only a size of 1040 shows that this part is still
        // the end of the file.
        if (fstat(fd, &after) == 0 && after.st_size == before.st_size + written) {
            if (ftruncate(fd, before.st_size) != 0) {
                outcome.partialLeft = true;
                outcome.truncateError = std::strerror(errno);
            }
        }
    }
    return outcome;
}
