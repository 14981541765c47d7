// The batch's results file. It is opened once, for appending, and locked
// with flock so that a second batch on the same file refuses to start
// instead of running everything twice. Every line is appended with a single
// write on the O_APPEND descriptor, so a batch that dies, however hard,
// leaves whole lines only; solver runs that write to the same file by
// themselves mix with it just as safely. Should the file still end in an
// incomplete line (a full disk, another writer), that tail is cut before the
// first append, so it can never be glued to a new line.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "batch/batch.h"
#include "shared/resultsLine.h"

namespace {

int outputFd = -1;
std::map<std::pair<std::string, int64_t>, std::string> present;  // (name, c) -> first line

// Loads the complete lines of text; returns the length of the part made of
// complete lines.
size_t loadLines(const std::string& text) {
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) return start;
        const std::string line = withoutCarriageReturn(text.substr(start, end - start));
        const std::vector<std::string> fields = splitAtTabs(line);
        int64_t cycle = 0;
        if (fields.size() > 1 && parseDecimal(fields[1], cycle)) present.emplace(std::make_pair(fields[0], cycle), line);
        start = end + 1;
    }
}

std::string wholeFile(int fd) {
    std::string text;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
}

}  // namespace

bool openOutput() {
    outputFd = open(options.output.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (outputFd < 0) {
        std::fprintf(stderr, "karven-batch: cannot open the results file \"%s\": %s\n", options.output.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (flock(outputFd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "karven-batch: another karven-batch is writing to \"%s\"\n", options.output.c_str());
        return false;
    }
    const std::string text = wholeFile(outputFd);
    const size_t complete = loadLines(text);
    if (complete < text.size()) {
        std::fprintf(stderr, "karven-batch: %s: cutting an incomplete last line of %zu bytes\n", options.output.c_str(),
                     text.size() - complete);
        if (ftruncate(outputFd, static_cast<off_t>(complete)) != 0) {
            std::fprintf(stderr, "karven-batch: cannot cut \"%s\": %s\n", options.output.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

bool loadOutput() {
    const int fd = open(options.output.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    loadLines(wholeFile(fd));
    close(fd);
    return true;
}

const std::string* presentLine(const Run& run) {
    const auto found = present.find({run.key, run.cycle});
    return found == present.end() ? nullptr : &found->second;
}

bool appendLine(const Run& run, const std::string& line) {
    if (presentLine(run) != nullptr) return true;
    const std::string text = line + "\r\n";
    ssize_t written;
    do {
        written = write(outputFd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(text.size())) {
        std::fprintf(stderr, "karven-batch: cannot append to \"%s\": %s\n", options.output.c_str(),
                     written < 0 ? std::strerror(errno) : "short write");
        return false;
    }
    present.emplace(std::make_pair(run.key, run.cycle), line);
    return true;
}

RunOutcome outcomeOfLine(const std::string& line) {
    ResultsLine parsed;
    std::string error;
    if (!parseResultsLine(line, parsed, error)) return Failed;
    if (parsed.infeasible) return Infeasible;
    return parsed.proven ? Optimal : TimedOut;
}
