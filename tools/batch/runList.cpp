// The list of runs. Instance files and folders come from the command line
// (folders are searched recursively for tagged files, in natural name order),
// and manifests list files with their cycle time and optional limit and
// bounds. Every run is named by the file name of its instance: the run
// folder links that name to the instance, so the results line names it as a
// user's own run in that folder would. Two runs whose lines could not be
// told apart (the same first 80 characters of the name and the same cycle
// time) are refused, since resuming and merging find a run by its line.
// A run's folder is named by the instance, the cycle time and a tag of its
// settings, so that runs with other settings never share a folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "driver/reader.h"
#include "io/limits.h"
#include "shared/resultsLine.h"

namespace {

bool hasControlCharacter(const std::string& text) {
    for (const char ch : text) {
        if (static_cast<unsigned char>(ch) < ' ' || ch == 0x7f) return true;
    }
    return false;
}

std::string baseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Natural order: runs of digits compare by their value.
bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i] >= '0' && a[i] <= '9';
        const bool digitB = b[j] >= '0' && b[j] <= '9';
        if (digitA && digitB) {
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && a[endA] >= '0' && a[endA] <= '9') ++endA;
            while (endB < b.size() && b[endB] >= '0' && b[endB] <= '9') ++endB;
            std::string numberA = a.substr(i, endA - i);
            std::string numberB = b.substr(j, endB - j);
            numberA.erase(0, std::min(numberA.find_first_not_of('0'), numberA.size()));
            numberB.erase(0, std::min(numberB.find_first_not_of('0'), numberB.size()));
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            if (numberA != numberB) return numberA < numberB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

// The name without its extension and without a trailing number and its
// separator: "instance_n=20_17.alb" is in group "instance_n=20".
std::string namePrefix(const std::string& name) {
    std::string stem = name;
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    std::string prefix = stem;
    while (!prefix.empty() && prefix.back() >= '0' && prefix.back() <= '9') prefix.pop_back();
    while (!prefix.empty() && (prefix.back() == '_' || prefix.back() == '-' || prefix.back() == '.' || prefix.back() == ' ')) {
        prefix.pop_back();
    }
    return prefix.empty() ? stem : prefix;
}

// A folder name made of safe characters, unique per name and cycle time.
std::string runFolderName(const std::string& name, int64_t cycle) {
    std::string safe;
    bool changed = false;
    for (const char ch : name) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                           ch == '_' || ch == '-' || ch == '=' || ch == '+';
        safe += plain ? ch : '_';
        changed = changed || !plain;
    }
    if (safe.empty() || safe[0] == '.' || safe[0] == '-') {
        safe = "_" + safe;
        changed = true;
    }
    std::string folder = safe + "-c" + std::to_string(cycle);
    if (changed) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a of the exact name
        for (const char ch : name) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
        char text[20];
        std::snprintf(text, sizeof text, "-%08llx", static_cast<unsigned long long>(hash & 0xffffffffull));
        folder += text;
    }
    return folder;
}

bool isRealNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

bool isIntegerText(const std::string& text) {
    int64_t value = 0;
    return parseDecimal(text, value);
}

struct PendingRun {
    std::string instance;  // as given
    int64_t cycle;         // 0: from the file
    std::string limit;
    std::string lowerBound;
    std::string upperBound;
    std::string origin;    // where it was listed, for messages
};

// The cycle time of a run without one: --cycle, or the file's own section.
bool cycleOfFile(const PendingRun& pending, int64_t& cycle) {
    if (pending.cycle != 0) {
        cycle = pending.cycle;
        return true;
    }
    if (options.cycle != 0) {
        cycle = options.cycle;
        return true;
    }
    const char* problem = nullptr;
    switch (readTaggedCycleTime(pending.instance, cycle)) {
        case CycleSectionFound:
            return true;
        case CycleFileUnreadable:
            problem = "cannot be read";
            break;
        case CycleFileNotTagged:
            problem = "is not a tagged file; give its cycle time with --cycle or in a manifest";
            break;
        case CycleSectionMissing:
            problem = "has no <cycle time> section; give its cycle time with --cycle or in a manifest";
            break;
        case CycleSectionMalformed:
            problem = "has no readable <cycle time> section";
            break;
    }
    std::fprintf(stderr, "karven-batch: %s: %s\n", pending.instance.c_str(), problem);
    return false;
}

bool isTaggedFile(const std::string& path) {
    int64_t ignored = 0;
    const CycleSectionStatus status = readTaggedCycleTime(path, ignored);
    return status != CycleFileUnreadable && status != CycleFileNotTagged;
}

// A plain problem file in a folder: named *.in2. It runs only with -c,
// since it holds no cycle time.
bool isPlainInstanceName(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".in2") == 0;
}

// The largest cycle time the engine reads: karven1 keeps its 32-bit limit,
// karven reads the range that the tools share.
int64_t largestEngineCycle() { return options.engine == KarvenEngine ? largestCycleTime : INT32_MAX; }

// Tagged files under a folder, recursively, in natural order per folder.
void scanFolder(const std::string& folder, std::vector<PendingRun>& pending, int& skipped) {
    std::vector<std::string> names;
    std::error_code error;
    // The iterator's error_code forms, so that nothing throws.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    if (error) std::fprintf(stderr, "karven-batch: %s: %s\n", folder.c_str(), error.message().c_str());
    std::sort(names.begin(), names.end(), naturalLess);
    for (const std::string& name : names) {
        const std::string path = joined(folder, name);
        struct stat info;
        if (stat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            scanFolder(path, pending, skipped);
        } else if (S_ISREG(info.st_mode)) {
            if (isTaggedFile(path) || (options.cycle != 0 && isPlainInstanceName(name))) {
                pending.push_back({path, 0, options.limit, "", "", folder});
            } else {
                ++skipped;
            }
        }
    }
}

bool readManifest(const std::string& manifest, std::vector<PendingRun>& pending) {
    std::ifstream file(manifest, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "karven-batch: cannot read the manifest \"%s\"\n", manifest.c_str());
        return false;
    }
    const std::string base = folderOf(manifest);
    std::string text;
    int lineNumber = 0;
    bool sound = true;
    while (std::getline(file, text)) {
        ++lineNumber;
        const std::string line = withoutCarriageReturn(text);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields = splitAtTabs(line);
        while (fields.size() < 5) fields.push_back("");
        for (std::string& field : fields) {
            if (field == "-") field.clear();
        }
        const std::string where = manifest + ":" + std::to_string(lineNumber);
        int64_t cycle = 0;
        if (!fields[1].empty() && !parseDecimal(fields[1], cycle)) {
            if (lineNumber == 1) continue;  // a header line
            std::fprintf(stderr, "karven-batch: %s: cycle time \"%s\" is not a number\n", where.c_str(), fields[1].c_str());
            sound = false;
            continue;
        }
        const char* problem = nullptr;
        if (fields[0].empty()) problem = "no file name";
        else if (!fields[1].empty() && (cycle < 1 || cycle > largestEngineCycle())) problem = "the cycle time lies outside the range of the engine";
        else if (!fields[2].empty() && !isRealNumber(fields[2])) problem = "the time limit is not a number";
        else if (!fields[3].empty() && !isIntegerText(fields[3])) problem = "the lower bound is not a whole number";
        else if (!fields[4].empty() && !isIntegerText(fields[4])) problem = "the upper bound is not a whole number";
        else if (!fields[4].empty() && fields[3].empty()) problem = "an upper bound needs a lower bound before it";
        if (problem != nullptr) {
            std::fprintf(stderr, "karven-batch: %s: %s\n", where.c_str(), problem);
            sound = false;
            continue;
        }
        const std::string instance = fields[0][0] == '/' ? fields[0] : joined(base, fields[0]);
        pending.push_back({instance, cycle, fields[2].empty() ? options.limit : fields[2], fields[3], fields[4], where});
    }
    return sound;
}

}  // namespace

bool buildRunList() {
    std::vector<PendingRun> pending;
    bool sound = true;
    for (const std::string& manifest : options.manifests) sound = readManifest(manifest, pending) && sound;
    for (const std::string& input : options.inputs) {
        struct stat info;
        if (stat(input.c_str(), &info) != 0) {
            std::fprintf(stderr, "karven-batch: %s: %s\n", input.c_str(), std::strerror(errno));
            sound = false;
        } else if (S_ISDIR(info.st_mode)) {
            int skipped = 0;
            scanFolder(input, pending, skipped);
            if (skipped > 0) {
                std::fprintf(stderr, "karven-batch: %s: %d files that are not instances (tagged files, or .in2 files with -c) left out\n",
                             input.c_str(), skipped);
            }
        } else {
            pending.push_back({input, 0, options.limit, "", "", input});
        }
    }

    std::error_code error;
    std::filesystem::create_directories(options.work, error);
    char* work = realpath(options.work.c_str(), nullptr);
    if (work == nullptr) {
        std::fprintf(stderr, "karven-batch: cannot make the work folder \"%s\"\n", options.work.c_str());
        return false;
    }
    const std::string workFolder = work;
    std::free(work);

    std::map<std::pair<std::string, int64_t>, size_t> byKey;
    for (const PendingRun& item : pending) {
        Run run{};
        run.instance = item.instance;
        char* absolute = realpath(item.instance.c_str(), nullptr);
        if (absolute == nullptr) {
            std::fprintf(stderr, "karven-batch: %s: %s\n", item.instance.c_str(), std::strerror(errno));
            sound = false;
            continue;
        }
        run.absolute = absolute;
        std::free(absolute);
        if (!cycleOfFile(item, run.cycle)) {
            sound = false;
            continue;
        }
        if (run.cycle < 1 || run.cycle > largestEngineCycle()) {
            std::fprintf(stderr, "karven-batch: %s: cycle time %lld outside 1 to %lld, the range of %s\n",
                         item.instance.c_str(), static_cast<long long>(run.cycle),
                         static_cast<long long>(largestEngineCycle()), engineName());
            sound = false;
            continue;
        }
        run.name = baseName(item.instance);
        run.key = recordedName(run.name);
        const bool reserved = run.name == resultsFileName || run.name == consoleFile || run.name == errorsFile ||
                              run.name == statusFile || run.name == settingsFile || run.name == checkLineFile || run.name == checkReportFile ||
                              run.name == "status.tmp" || run.name == "." || run.name == "..";
        if (hasControlCharacter(run.absolute) || hasControlCharacter(run.instance) || reserved) {
            std::fprintf(stderr, "karven-batch: %s: a file name with control characters or the name of a run folder file cannot be run\n",
                         item.instance.c_str());
            sound = false;
            continue;
        }
        run.limit = item.limit;
        run.lowerBound = item.lowerBound;
        run.upperBound = item.upperBound;
        run.group = options.groupByFolder ? folderOf(item.instance) : namePrefix(run.name);
        run.settings = settingsFields(run.limit);
        run.folder = workFolder + "/" + runFolderName(run.name, run.cycle) + "-s" + settingsTag(run.settings);
        run.outcome = NotRun;
        run.checkStatus = -1;
        run.knownOptimum = -1;
        const auto found = byKey.find({run.key, run.cycle});
        if (found != byKey.end()) {
            if (runs[found->second].absolute == run.absolute) continue;  // the same file listed twice
            std::fprintf(stderr, "karven-batch: %s and %s would both write results lines named \"%s\" with c = %lld\n",
                         runs[found->second].instance.c_str(), run.instance.c_str(), run.key.c_str(),
                         static_cast<long long>(run.cycle));
            sound = false;
            continue;
        }
        byKey[{run.key, run.cycle}] = runs.size();
        runs.push_back(run);
    }
    if (sound && runs.empty()) {
        std::fprintf(stderr, "karven-batch: no runs: give instance files, folders or a manifest\n");
        return false;
    }
    return sound;
}

double killAfter(const Run& run) {
    const double limit = std::strtod(run.limit.c_str(), nullptr);
    if (limit == 0.0) return 0.0;
    const double counted = limit > 0.0 ? limit : 0.0;
    const double grace = options.grace >= 0.0 ? options.grace : 5.0 + 0.1 * counted;
    return counted + grace;
}

// karven gets the run's limit unless it is 0 (no limit, as for karven1); it
// writes its results line into the run folder's results file only because
// --results names it. It has no starting lower bound: a manifest's lower
// bound is left out.
std::vector<std::string> programArguments(const Run& run) {
    if (options.engine == KarvenEngine) {
        std::vector<std::string> args{run.name, "-c", std::to_string(run.cycle)};
        if (std::strtod(run.limit.c_str(), nullptr) != 0.0) {
            args.push_back("-t");
            args.push_back(run.limit);
        }
        if (!run.upperBound.empty()) {
            args.push_back("--upper-bound");
            args.push_back(run.upperBound);
        }
        args.push_back("-j");
        args.push_back(std::to_string(options.threads));
        args.push_back("--memory");
        args.push_back(std::to_string(options.memory));
        for (const char* arg : {"-q", "--results", resultsFileName}) args.push_back(arg);
        for (const std::string& arg : options.engineArgs) args.push_back(arg);
        return args;
    }
    std::vector<std::string> args{run.name, std::to_string(run.cycle), run.limit};
    if (!run.lowerBound.empty()) args.push_back(run.lowerBound);
    if (!run.upperBound.empty()) args.push_back(run.upperBound);
    return args;
}

const char* engineName() { return options.engine == KarvenEngine ? "karven" : "karven1"; }
