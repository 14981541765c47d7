// Run folders. A folder holds the link to the instance, the console and
// error output of the solver, its results file and the status file, which is
// written last (through a rename, so it is never seen half-written). The
// shell commands of a job list leave exactly the same files, so the batch
// settles a run the same way whether it ran it itself or a cluster did.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "batch/batch.h"
#include "shared/resultsLine.h"

namespace {

std::string inFolder(const Run& run, const char* file) { return run.folder + "/" + file; }

// The last non-empty line of a text.
std::string lastLine(const std::string& text) {
    std::string last;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = withoutCarriageReturn(line);
        if (!line.empty()) last = line;
    }
    return last;
}

std::string firstLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    return withoutCarriageReturn(line);
}

enum FolderRecord {
    NoRecord,      // no status yet
    LineRecord,    // status 0 and one results line for the run
    StopRecord,    // status 0 and no results file
    KillRecord,    // status 137
    FailRecord,    // anything else
};

// What the folder says about the run; line and note are filled accordingly.
FolderRecord readFolder(const Run& run, std::string& line, std::string& note) {
    const std::string status = readSmallFile(inFolder(run, statusFile));
    if (status.empty()) return NoRecord;
    int64_t code = -1;
    if (!parseDecimal(firstLine(status), code)) {
        note = "unreadable status file";
        return FailRecord;
    }
    if (code == killedStatus) {
        // The batch's own hard kill says so on the second line (a job list's
        // run gives the seconds it ran instead); any other SIGKILL came from
        // outside: another user, the out-of-memory killer.
        const std::string second = withoutCarriageReturn(status.substr(std::min(status.find('\n'), status.size())));
        const std::string mark = second.empty() ? std::string() : withoutCarriageReturn(firstLine(second.substr(1)));
        int64_t ran = -1;
        const bool byBatch = mark == graceKillMark ||
                             (mark.rfind("elapsed ", 0) == 0 && parseDecimal(mark.substr(8), ran) && killAfter(run) > 0 &&
                              static_cast<double>(ran) + 1.0 >= killAfter(run));
        if (byBatch) {
            char text[64];
            std::snprintf(text, sizeof text, "killed after %g s", killAfter(run));
            note = text;
            return KillRecord;
        }
        note = "killed by SIGKILL from outside the batch (another process or the out-of-memory killer)";
        return FailRecord;
    }
    if (code > 128 && code < 128 + 65) {
        const char* name = strsignal(static_cast<int>(code - 128));
        const std::string error = firstLine(readSmallFile(inFolder(run, errorsFile)));
        note = "ended by signal " + std::to_string(code - 128) + " (" + (name ? name : "?") + ")" +
               (error.empty() ? "" : ": " + error);
        return FailRecord;
    }
    if (code != 0) {
        const std::string error = firstLine(readSmallFile(inFolder(run, errorsFile)));
        note = "exit status " + std::to_string(code) + (error.empty() ? "" : ": " + error);
        return FailRecord;
    }
    const std::string results = readSmallFile(inFolder(run, resultsFileName));
    if (results.empty()) {
        note = lastLine(readSmallFile(inFolder(run, consoleFile)));
        return StopRecord;
    }
    const size_t end = results.find("\r\n");
    line = results.substr(0, end);
    const std::vector<std::string> fields = splitAtTabs(line);
    int64_t cycle = 0;
    if (end == std::string::npos || end + 2 != results.size() || fields.size() < 2 || fields[0] != run.key ||
        !parseDecimal(fields[1], cycle) || cycle != run.cycle || outcomeOfLine(line) == Failed) {
        line.clear();
        note = "the run's results file holds no single line for it";
        return FailRecord;
    }
    return LineRecord;
}

}  // namespace

std::string readSmallFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool writeWholeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return !file.fail();
}

bool prepareRunFolder(const Run& run) {
    std::error_code error;
    std::filesystem::create_directories(run.folder, error);
    for (const char* file : {statusFile, consoleFile, errorsFile, resultsFileName, checkLineFile, checkReportFile}) {
        unlink(inFolder(run, file).c_str());
    }
    const std::string link = run.folder + "/" + run.name;
    unlink(link.c_str());
    if (symlink(run.absolute.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "karven-batch: cannot link \"%s\": %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return writeWholeFile(inFolder(run, settingsFile), settingsDescription(run.settings) + "\n");
}

bool writeRunStatus(const Run& run, int status, bool killedByBatch) {
    const std::string temporary = run.folder + "/status.tmp";
    const std::string text = std::to_string(status) + "\n" + (killedByBatch ? std::string(graceKillMark) + "\n" : "");
    return writeWholeFile(temporary, text) &&
           rename(temporary.c_str(), inFolder(run, statusFile).c_str()) == 0;
}

bool settleRun(Run& run) {
    run.line.clear();
    run.note.clear();
    if (const std::string* line = presentLine(run)) {
        run.line = *line;
        run.outcome = outcomeOfLine(*line);
        if (run.outcome == Failed) run.note = "its results line cannot be read";
        return true;
    }
    std::string line;
    switch (readFolder(run, line, run.note)) {
        case NoRecord:
            run.outcome = NotRun;
            return true;
        case LineRecord:
            if (!appendLine(run, line)) return false;
            run.line = line;
            run.outcome = outcomeOfLine(line);
            return true;
        case StopRecord:
            run.outcome = Stopped;
            return true;
        case KillRecord:
            run.outcome = Killed;
            return true;
        case FailRecord:
            run.outcome = Failed;
            return true;
    }
    return true;
}

bool runIsDone(const Run& run) {
    if (presentLine(run) != nullptr) return true;
    std::string line;
    std::string note;
    const FolderRecord record = readFolder(run, line, note);
    if (record == NoRecord) return false;
    return !options.retry || record == LineRecord || record == StopRecord;
}
