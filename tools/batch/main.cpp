// karven-batch: the entry point. It reads the options, builds the run list
// and then, by mode: runs what is not done and prints the summary (run, the
// default), prints the job list of what is not done (plan), or settles the
// runs from their folders and prints the summary (merge).
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch/batch.h"
#include "shared/resultsLine.h"

Options options;
std::vector<Run> runs;

namespace {

const char* usageText =
    "usage: karven-batch [run|plan|merge] [options] [FILE|FOLDER ...]\n"
    "  run      run what is not done yet, then print the summary (the default)\n"
    "  plan     print one shell command per run not done yet (for GNU parallel or sbatch --array)\n"
    "  merge    gather the results lines of the run folders, then print the summary\n"
    "Instances: tagged files and folders searched for them (cycle time from the file), and manifests.\n"
    "  -m, --manifest FILE  TSV lines: file, cycle time [, limit [, lower bound [, upper bound]]]\n"
    "  -o, --output FILE    results file of the batch (default \"KRV1 for SALBP-1.out\")\n"
    "  -w, --work DIR       folder of the run folders (default karven-runs)\n"
    "  -j, --jobs N         runs side by side (default: the number of cores)\n"
    "  -l, --limit SECONDS  time limit of every run without its own (default 10; 0: none)\n"
    "  --grace SECONDS      hard kill this long after the limit (default 5 + 10% of the limit)\n"
    "  -c, --cycle C        cycle time of the instance files given (instead of their own)\n"
    "  --binary PATH        karven1 (default: the one next to karven-batch)\n"
    "  --checker PATH       karven-check (default: the one next to karven-batch)\n"
    "  --optima FILE        TSV lines: name, cycle time, optimal station count\n"
    "  --csv FILE           per-run table\n"
    "  --plot FILE.svg      share of runs proven optimal against time, per group\n"
    "  --group-by prefix|folder  groups of the summary (default: the name without its number)\n"
    "  --retry              run again what was killed or failed\n"
    "  --progress SECONDS   period of the progress lines when standard error is not a terminal (default 10)\n";

int usage() {
    std::fprintf(stderr, "%s", usageText);
    return 2;
}

// The folder of this executable, for the default binaries.
std::string ownFolder(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string(argv0);
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

bool absoluteProgram(std::string& path, const char* what) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr || access(resolved, X_OK) != 0) {
        std::fprintf(stderr, "karven-batch: no %s at \"%s\"\n", what, path.c_str());
        std::free(resolved);
        return false;
    }
    path = resolved;
    std::free(resolved);
    return true;
}

bool realNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *text != '\0' && end != nullptr && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    options.output = resultsFileName;
    options.work = "karven-runs";
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    options.jobs = cores > 0 ? static_cast<int>(cores) : 1;
    options.limit = "10";
    options.grace = -1;
    options.progressSeconds = 10;
    options.mode = "run";
    const std::string folder = ownFolder(argv[0]);
    options.binary = folder + "/karven1";
    options.checker = folder + "/karven-check";

    int first = 1;
    if (argc > 1 && (std::strcmp(argv[1], "run") == 0 || std::strcmp(argv[1], "plan") == 0 || std::strcmp(argv[1], "merge") == 0)) {
        options.mode = argv[1];
        first = 2;
    }
    for (int k = first; k < argc; ++k) {
        const std::string arg = argv[k];
        const bool hasValue = k + 1 < argc;
        const char* value = hasValue ? argv[k + 1] : "";
        double number = 0;
        if (arg == "-h" || arg == "--help") {
            std::printf("%s", usageText);
            return 0;
        } else if (arg == "--retry") {
            options.retry = true;
            continue;
        } else if (arg.size() > 1 && arg[0] == '-' && !hasValue) {
            std::fprintf(stderr, "karven-batch: %s needs a value\n", arg.c_str());
            return usage();
        } else if (arg == "-m" || arg == "--manifest") {
            options.manifests.push_back(value);
        } else if (arg == "-o" || arg == "--output") {
            options.output = value;
        } else if (arg == "-w" || arg == "--work") {
            options.work = value;
        } else if (arg == "-j" || arg == "--jobs") {
            if (!realNumber(value, number) || number < 1 || number != static_cast<int>(number)) return usage();
            options.jobs = static_cast<int>(number);
        } else if (arg == "-l" || arg == "--limit") {
            if (!realNumber(value, number)) return usage();
            options.limit = value;
        } else if (arg == "--grace") {
            if (!realNumber(value, number) || number < 0) return usage();
            options.grace = number;
        } else if (arg == "-c" || arg == "--cycle") {
            int64_t cycle = 0;
            if (!parseDecimal(value, cycle) || cycle < 1 || cycle > INT32_MAX) return usage();
            options.cycle = cycle;
        } else if (arg == "--binary") {
            options.binary = value;
        } else if (arg == "--checker") {
            options.checker = value;
        } else if (arg == "--optima") {
            options.optima = value;
        } else if (arg == "--csv") {
            options.csv = value;
        } else if (arg == "--plot") {
            options.plot = value;
        } else if (arg == "--group-by") {
            if (std::strcmp(value, "folder") != 0 && std::strcmp(value, "prefix") != 0) return usage();
            options.groupByFolder = std::strcmp(value, "folder") == 0;
        } else if (arg == "--progress") {
            if (!realNumber(value, number) || number < 0) return usage();
            options.progressSeconds = number;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "karven-batch: unknown option %s\n", arg.c_str());
            return usage();
        } else {
            options.inputs.push_back(arg);
            continue;
        }
        ++k;
    }

    if (!absoluteProgram(options.binary, "karven1")) return 2;
    if (options.mode != "plan" && !absoluteProgram(options.checker, "karven-check")) return 2;
    if (!buildRunList()) return 2;

    if (options.mode == "plan") {
        if (!loadOutput()) {
            std::fprintf(stderr, "karven-batch: cannot read \"%s\"\n", options.output.c_str());
            return 2;
        }
        printPlan();
        return 0;
    }
    if (!openOutput()) return 2;
    for (Run& run : runs) {
        if (!settleRun(run)) return 2;
    }
    if (options.mode == "run") {
        const int status = runPending();
        if (status != 0) return status;
    }
    return summarize();
}
