// The batch's results file. It is opened once, for appending, and locked
// with flock so that a second batch on the same file refuses to start
// instead of running everything twice. Every line is appended with a single
// write on the O_APPEND descriptor, so a batch that dies, however hard,
// leaves whole lines only; solver runs that write to the same file by
// themselves mix with it just as safely. Should the file still end in an
// incomplete line (a full disk, another writer), that tail is cut before the
// first append, so it can never be glued to a new line.
//
// Beside it lies the settings ledger, FILE.settings: for every line the
// batch appends, one line of the run's settings fields and the results line
// itself, written before the results line. The ledger is what resuming
// reads: a run is present when the ledger holds a line for its name, cycle
// time and settings. Should the batch die between the two writes, the next
// one appends the results line that the ledger holds and the results file
// lacks. Lines of the results file that the ledger does not know (of an
// older batch, of a run by hand) are kept and never reused.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <vector>
#include <sstream>
#include <string>

#include "batch/batch.h"
#include "shared/resultsLine.h"

namespace {

int outputFd = -1;
int ledgerFd = -1;
using RunKey = std::tuple<std::string, int64_t, std::string>;  // name, c, settings
std::map<RunKey, std::string> present;                        // the ledger: -> first line
std::map<RunKey, std::vector<std::string>> ledgerLines;        // the ledger: -> every line
std::multiset<std::string> resultsLines;                      // the lines of the results file
std::map<std::pair<std::string, int64_t>, std::vector<std::string>> settingsOf;  // (name, c) -> ledger settings
std::multiset<std::pair<std::string, int64_t>> resultsKeys;   // (name, c) of the results file's lines

std::string ledgerName() { return options.output + ".settings"; }

// The complete lines of text, each without its CR; the length of the part
// made of complete lines in complete.
std::vector<std::string> completeLines(const std::string& text, size_t& complete) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(withoutCarriageReturn(text.substr(start, end - start)));
        start = end + 1;
    }
    complete = start;
    return lines;
}

void loadResults(const std::string& text, size_t& complete) {
    for (const std::string& line : completeLines(text, complete)) {
        const std::vector<std::string> fields = splitAtTabs(line);
        int64_t cycle = 0;
        if (fields.size() < 2 || !parseDecimal(fields[1], cycle)) continue;
        resultsLines.insert(line);
        resultsKeys.insert({fields[0], cycle});
    }
}

// A ledger line: the settings fields, then the results line.
void loadLedger(const std::string& text, size_t& complete) {
    for (const std::string& entry : completeLines(text, complete)) {
        size_t cut = std::string::npos;  // the TAB after the last settings field
        for (int k = 0; k < settingsFieldCount; ++k) {
            cut = entry.find('\t', cut == std::string::npos ? 0 : cut + 1);
            if (cut == std::string::npos) break;
        }
        if (cut == std::string::npos) continue;
        const std::string settings = entry.substr(0, cut);
        const std::string line = entry.substr(cut + 1);
        const std::vector<std::string> fields = splitAtTabs(line);
        int64_t cycle = 0;
        if (fields.size() < 2 || !parseDecimal(fields[1], cycle)) continue;
        present.emplace(RunKey{fields[0], cycle, settings}, line);
        ledgerLines[RunKey{fields[0], cycle, settings}].push_back(line);
        settingsOf[{fields[0], cycle}].push_back(settings);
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

// Writes text with one write on an O_APPEND descriptor.
bool appendText(int fd, const std::string& text, const std::string& path) {
    ssize_t written;
    do {
        written = write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(text.size())) {
        std::fprintf(stderr, "karven-batch: cannot append to \"%s\": %s\n", path.c_str(),
                     written < 0 ? std::strerror(errno) : "short write");
        return false;
    }
    return true;
}

// Reads the whole file, loads its complete lines and cuts an incomplete
// last line. False after a message.
bool loadAndCut(int fd, const std::string& path, void (*load)(const std::string&, size_t&)) {
    const std::string text = wholeFile(fd);
    size_t complete = 0;
    load(text, complete);
    if (complete < text.size()) {
        std::fprintf(stderr, "karven-batch: %s: cutting an incomplete last line of %zu bytes\n", path.c_str(),
                     text.size() - complete);
        if (ftruncate(fd, static_cast<off_t>(complete)) != 0) {
            std::fprintf(stderr, "karven-batch: cannot cut \"%s\": %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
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
    const std::string ledger = ledgerName();
    ledgerFd = open(ledger.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (ledgerFd < 0) {
        std::fprintf(stderr, "karven-batch: cannot open the settings ledger \"%s\": %s\n", ledger.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!loadAndCut(outputFd, options.output, loadResults) || !loadAndCut(ledgerFd, ledger, loadLedger)) return false;
    // Lines the ledger holds more often than the results file: the batch
    // died between the two writes.
    std::map<std::string, size_t> recorded;
    for (const auto& [key, lines] : ledgerLines) {
        for (const std::string& line : lines) ++recorded[line];
    }
    for (const auto& [line, count] : recorded) {
        for (size_t k = resultsLines.count(line); k < count; ++k) {
            if (!appendText(outputFd, line + "\r\n", options.output)) return false;
            resultsLines.insert(line);
        }
    }
    return true;
}

bool loadOutput() {
    const int fd = open(options.output.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    size_t complete = 0;
    loadResults(wholeFile(fd), complete);
    close(fd);
    const int ledger = open(ledgerName().c_str(), O_RDONLY | O_CLOEXEC);
    if (ledger >= 0) {
        loadLedger(wholeFile(ledger), complete);
        close(ledger);
    }
    return true;
}

const std::string* presentLine(const Run& run) {
    const auto found = present.find(RunKey{run.key, run.cycle, run.settings});
    return found == present.end() ? nullptr : &found->second;
}

bool appendLine(const Run& run, const std::string& line) {
    if (presentLine(run) != nullptr) return true;
    if (!appendText(ledgerFd, run.settings + "\t" + line + "\n", ledgerName())) return false;
    present.emplace(RunKey{run.key, run.cycle, run.settings}, line);
    settingsOf[{run.key, run.cycle}].push_back(run.settings);
    if (!appendText(outputFd, line + "\r\n", options.output)) return false;
    resultsLines.insert(line);
    resultsKeys.insert({run.key, run.cycle});
    return true;
}

void reportOtherSettings() {
    int other = 0;
    int unrecorded = 0;
    std::string example;
    for (const Run& run : runs) {
        const auto found = settingsOf.find({run.key, run.cycle});
        const size_t recorded = found == settingsOf.end() ? 0 : found->second.size();
        if (found != settingsOf.end()) {
            for (const std::string& settings : found->second) {
                if (settings == run.settings) continue;
                ++other;
                if (example.empty()) example = settings;
            }
        }
        const size_t lines = resultsKeys.count({run.key, run.cycle});
        if (lines > recorded) unrecorded += static_cast<int>(lines - recorded);
    }
    if (other > 0) {
        std::fprintf(stderr,
                     "karven-batch: %s holds %d earlier runs of these instances made with other settings (such as %s); "
                     "they are kept and not reused\n",
                     options.output.c_str(), other, settingsDescription(example).c_str());
    }
    if (unrecorded > 0) {
        std::fprintf(stderr,
                     "karven-batch: %s holds %d lines of these instances without recorded settings (of an older "
                     "batch or a run by hand); they are kept and not reused\n",
                     options.output.c_str(), unrecorded);
    }
}

RunOutcome outcomeOfLine(const std::string& line) {
    ResultsLine parsed;
    std::string error;
    if (!parseResultsLine(line, parsed, error)) return Failed;
    if (parsed.infeasible) return Infeasible;
    return parsed.proven ? Optimal : TimedOut;
}
