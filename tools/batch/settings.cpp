// The settings a run is made with, as the batch records them: the engine,
// the time limit, the threads, the memory, the further solver options and
// the engine's version. Two runs of one instance with the same settings are
// the same run (resuming takes one for the other); with settings that
// differ in any field they are different runs, kept apart in the ledger and
// in run folders of their own. The version of karven is what it prints for
// --version; karven1 has no such option (its command line is fixed), so it
// is known by a hash of its program file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "shared/resultsLine.h"

namespace {

uint64_t fnv1a(const std::string& text, uint64_t hash = 1469598103934665603ull) {
    for (const char ch : text) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    return hash;
}

std::string hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// A field of the settings holds no TAB or line end.
std::string oneField(const std::string& text) {
    std::string out;
    for (const char ch : text) out += static_cast<unsigned char>(ch) < ' ' ? ' ' : ch;
    return out;
}

// The first line that the program prints for --version; empty when it does
// not run or prints nothing.
std::string versionLine(const std::string& binary) {
    const std::string command = shellQuoted(binary) + " --version 2>/dev/null </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    const int status = pclose(pipe);
    if (status != 0) return "";
    const size_t end = text.find('\n');
    return withoutCarriageReturn(text.substr(0, end));
}

// Options of karven that the batch gives itself, for each run.
bool setByBatch(const std::string& arg) {
    for (const char* own : {"-c", "--cycle-time", "-t", "--time-limit", "-j", "--threads", "--memory", "-q", "--quiet",
                            "--results", "--upper-bound", "--stations", "--json", "--solution", "--svg", "--initial"}) {
        const std::string name = own;
        if (arg == name || (name.size() > 2 && arg.rfind(name + "=", 0) == 0) ||
            (name.size() == 2 && arg.size() > 2 && arg.rfind(name, 0) == 0)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string settingsFields(const std::string& limit) {
    const bool karven = options.engine == KarvenEngine;
    std::string args;
    for (const std::string& arg : options.engineArgs) args += (args.empty() ? "" : " ") + arg;
    return std::string(engineName()) + "\t" + oneField(limit) + "\t" + std::to_string(options.threads) + "\t" +
           (karven ? std::to_string(options.memory) : "-") + "\t" + (args.empty() ? "-" : oneField(args)) + "\t" +
           oneField(options.version);
}

std::string settingsDescription(const std::string& fields) {
    const std::vector<std::string> field = splitAtTabs(fields);
    if (field.size() != static_cast<size_t>(settingsFieldCount)) return fields;
    std::string text = field[0] + ", limit " + (field[1] == "0" ? std::string("none") : field[1] + " s") + ", " +
                       field[2] + (field[2] == "1" ? " thread" : " threads");
    if (field[3] != "-") text += ", memory " + field[3] + " MB";
    if (field[4] != "-") text += ", options \"" + field[4] + "\"";
    return text + ", version \"" + field[5] + "\"";
}

std::string settingsTag(const std::string& fields) { return hex(fnv1a(fields) & 0xffffffffull, 8); }

bool findVersion() {
    if (options.engine == KarvenEngine) {
        options.version = versionLine(options.binary);
        if (options.version.empty()) {
            std::fprintf(stderr, "karven-batch: \"%s --version\" tells no version: is it karven?\n",
                         options.binary.c_str());
            return false;
        }
        return true;
    }
    const std::string program = readSmallFile(options.binary);
    if (program.empty()) {
        std::fprintf(stderr, "karven-batch: cannot read \"%s\"\n", options.binary.c_str());
        return false;
    }
    options.version = "karven1 " + hex(fnv1a(program), 16);
    return true;
}

int64_t sharedMemoryMegabytes(int jobs) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const int64_t physical = pages > 0 && pageSize > 0 ? (static_cast<int64_t>(pages) * pageSize) >> 20 : 0;
    const int64_t share = physical / 2 / std::max(1, jobs);
    return std::max(share, minimumRunMegabytes);
}

bool splitEngineArgs(const std::string& text, std::vector<std::string>& args, std::string& error) {
    args.clear();
    std::string current;
    for (const char ch : text + " ") {
        if (ch == ' ' || ch == '\t') {
            if (!current.empty()) args.push_back(current);
            current.clear();
        } else if (static_cast<unsigned char>(ch) < ' ' || ch == 0x7f) {
            error = "a control character cannot be passed to the solver";
            return false;
        } else {
            current += ch;
        }
    }
    for (const std::string& arg : args) {
        if (setByBatch(arg)) {
            error = arg + " is set by karven-batch for every run; give it with the batch's own option";
            return false;
        }
    }
    if (!args.empty() && args[0][0] != '-') {
        error = "\"" + args[0] + "\" is not an option: the batch names the instance of each run";
        return false;
    }
    return true;
}
