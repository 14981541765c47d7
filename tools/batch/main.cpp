// karven-batch: the entry point. It reads the options (with CLI11), builds
// the run list and then, by mode: runs what is not done and prints the
// summary (run, the default), prints the job list of what is not done
// (plan), or settles the runs from their folders and prints the summary
// (merge). compare reads two per-run tables instead and runs nothing.
#include <limits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "io/limits.h"
#include "io/printable.h"
#include "shared/resultsLine.h"

Options options;
std::vector<Run> runs;

namespace {

const char* usageText =
    "usage: karven-batch [run|plan|merge] [options] [FILE|FOLDER ...]\n"
    "       karven-batch compare A.csv B.csv [--plot FILE.svg]\n"
    "  run      run what is not done yet, then print the summary (the default)\n"
    "  plan     print one shell command per run not done yet (for GNU parallel or sbatch --array)\n"
    "  merge    gather the results lines of the run folders, then print the summary\n"
    "  compare  compare the per-run tables (--csv) of two batches, per group and per instance\n"
    "Instances: tagged files and folders searched for them (cycle time from the file), and manifests.\n"
    "  -m, --manifest FILE  TSV lines: file, cycle time [, limit [, lower bound [, upper bound]]]\n"
    "  -o, --output FILE    results file of the batch (default \"KRV1 for SALBP-1.out\")\n"
    "  -w, --work DIR       folder of the run folders (default karven-runs)\n"
    "  -j, --jobs N         runs side by side (default: the number of cores)\n"
    "  -l, --limit SECONDS  time limit of every run without its own (default 10; 0: none)\n"
    "  --grace SECONDS      hard kill this long after the limit (default 5 + 10% of the limit)\n"
    "  -c, --cycle C        cycle time of the instance files given (instead of their own)\n"
    "  --engine karven|karven1  the solver that runs (default karven)\n"
    "  --threads N          threads of every karven run (default 1); with -j never more than the cores\n"
    "  --memory MB          memory of visited states of every karven run (default: half the physical\n"
    "                       memory shared among the runs side by side, at least 256 MB each)\n"
    "  --engine-args \"...\"  further options of every karven run, such as \"--seed 7\"\n"
    "  --binary PATH        the solver's program (default: the engine's one next to karven-batch)\n"
    "  --checker PATH       karven-check (default: the one next to karven-batch)\n"
    "  --optima FILE        TSV with a header naming the columns name and optimum (and c, or cycle_time)\n"
    "  --csv FILE           per-run table\n"
    "  --plot FILE.svg      share of runs proven optimal against time, per group (compare: per file)\n"
    "  --group-by prefix|folder  groups of the summary (default: the name without its number)\n"
    "  --retry              run again what was killed or failed\n"
    "  --progress SECONDS   period of the progress lines when standard error is not a terminal (default 10)\n";

int usage() {
    std::fprintf(stderr, "%s", usageText);
    return 2;
}

// What the value of an option must be; the text names it in messages.
enum ValueKind { FileValue, FolderValue, JobsValue, LimitValue, SecondsValue, CycleValue, GroupValue, EngineValue,
                 MemoryValue, TextValue };

const std::string cycleRangeText = "a whole number from 1 to " + std::to_string(largestCycleTime);

const char* expectedText(ValueKind kind) {
    switch (kind) {
        case FileValue: return "a file name";
        case FolderValue: return "a folder name";
        case JobsValue: return "a whole number of at least 1";
        case LimitValue: return "a number of seconds (0: no limit)";
        case SecondsValue: return "a number of seconds of at least 0";
        case CycleValue: return cycleRangeText.c_str();
        case GroupValue: return "prefix or folder";
        case EngineValue: return "karven or karven1";
        case MemoryValue: return "a whole number of megabytes of at least 1";
        case TextValue: return "solver options";
    }
    return "";
}

// The options with a value, by their CLI11 names. Each spelling becomes an
// option of its own, so that a message names the spelling given.
struct ValueOption {
    const char* names;  // "-j,--jobs"; the last one names the option in takeValue
    ValueKind kind;
};

const ValueOption valueOptions[] = {
    {"-m,--manifest", FileValue}, {"-o,--output", FileValue},   {"-w,--work", FolderValue},
    {"-j,--jobs", JobsValue},     {"-l,--limit", LimitValue},   {"--grace", SecondsValue},
    {"-c,--cycle", CycleValue},   {"--binary", FileValue},      {"--checker", FileValue},
    {"--optima", FileValue},      {"--csv", FileValue},         {"--plot", FileValue},
    {"--group-by", GroupValue},   {"--progress", SecondsValue}, {"--engine", EngineValue},
    {"--threads", JobsValue},     {"--memory", MemoryValue},    {"--engine-args", TextValue},
};

std::string printable(const std::string& text) { return printableText(text); }

std::string inQuotes(const std::string& text) { return "\"" + printable(text) + "\""; }

// A number in the plain decimal form that karven1 reads as a time limit:
// an optional sign, digits with an optional fraction, an optional exponent;
// the whole text, and finite ("inf", "nan" and hexadecimal are not numbers).
bool plainDecimal(const std::string& text, double& value) {
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    size_t digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos, ++digits;
    }
    if (digits == 0) return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        size_t exponentDigits = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    if (pos != text.size()) return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

// Whether the value fits its kind; sets the number of the numeric kinds.
bool valueFits(ValueKind kind, const std::string& text, double& number) {
    switch (kind) {
        case FileValue:
        case FolderValue: return !text.empty();
        case JobsValue: {
            // digits only; more jobs than fit in an int run no more side by side than INT_MAX
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
            int64_t value = 0;
            for (const char ch : text) value = std::min<int64_t>(value * 10 + (ch - '0'), INT_MAX);
            number = static_cast<double>(value);
            return value >= 1;
        }
        case LimitValue: return plainDecimal(text, number);
        case SecondsValue: return plainDecimal(text, number) && number >= 0;
        case CycleValue: {
            int64_t cycle = 0;
            if (!parseDecimal(text, cycle) || cycle < 1 || cycle > largestCycleTime) return false;
            number = static_cast<double>(cycle);
            return true;
        }
        case GroupValue: return text == "prefix" || text == "folder";
        case EngineValue: return text == "karven1" || text == "karven";
        case MemoryValue: {
            int64_t megabytes = 0;
            if (!parseDecimal(text, megabytes) || megabytes < 1 || text[0] == '+' || text[0] == '-') return false;
            number = static_cast<double>(megabytes);
            return true;
        }
        case TextValue: return true;
    }
    return false;
}

// One line naming the option and what is wrong, then the usage.
int usageError(const std::string& message) {
    std::fprintf(stderr, "karven-batch: %s\n", message.c_str());
    return usage();
}

// Stores a value that fits its option, named by its long name.
void takeValue(const std::string& name, const std::string& value, double number) {
    if (name == "--manifest") options.manifests.push_back(value);
    else if (name == "--output") options.output = value;
    else if (name == "--work") options.work = value;
    else if (name == "--jobs") options.jobs = static_cast<int>(number);
    else if (name == "--limit") options.limit = value;
    else if (name == "--grace") options.grace = number;
    else if (name == "--cycle") options.cycle = static_cast<int64_t>(number);
    else if (name == "--binary") options.binary = value;
    else if (name == "--checker") options.checker = value;
    else if (name == "--optima") options.optima = value;
    else if (name == "--csv") options.csv = value;
    else if (name == "--plot") options.plot = value;
    else if (name == "--group-by") options.groupByFolder = value == "folder";
    else if (name == "--progress") options.progressSeconds = number;
    else if (name == "--engine") options.engine = value == "karven" ? KarvenEngine : Karven1Engine;
    else if (name == "--threads") options.threads = static_cast<int>(number);
    else if (name == "--memory") {
        options.memory = static_cast<int64_t>(number);
        options.memoryGiven = true;
    } else if (name == "--engine-args") options.engineArgsText = value;
}

// Accepts the values of the kind; for any other it says what it expects.
CLI::Validator fitting(ValueKind kind) {
    return CLI::Validator(
        [kind](std::string& text) {
            double number = 0;
            if (valueFits(kind, text, number)) return std::string();
            return std::string("expected ") + expectedText(kind) + ", got " + inQuotes(text);
        },
        "");
}

std::vector<std::string> spellings(const std::string& names) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t comma; (comma = names.find(',', start)) != std::string::npos; start = comma + 1) {
        out.push_back(names.substr(start, comma - start));
    }
    out.push_back(names.substr(start));
    return out;
}

// Parses the arguments after the mode with CLI11. Every value is checked and
// taken as it comes, in the order of the command line, so that the first
// error met is the one reported, the last of a repeated option counts and
// every --manifest is kept. Returns -1 to go on, or the exit status: 0 after
// the help, 2 after a usage error.
int parseArguments(std::vector<std::string> args, const std::vector<ValueOption>& allowed, bool withRetry,
                   std::vector<std::string>& positionals) {
    CLI::App app{"", "karven-batch"};
    app.set_help_flag("-h,--help");
    std::map<std::string, ValueKind> kindOf;
    for (const ValueOption& option : allowed) {
        const std::vector<std::string> names = spellings(option.names);
        const std::string name = names.back();
        for (const std::string& spelling : names) {
            kindOf[spelling] = option.kind;
            app.add_option_function<std::string>(spelling,
                                                 [name, kind = option.kind](const std::string& value) {
                                                     double number = 0;
                                                     valueFits(kind, value, number);
                                                     takeValue(name, value, number);
                                                 })
                ->check(fitting(option.kind))
                ->trigger_on_parse();
        }
    }
    if (withRetry) app.add_flag("--retry", options.retry);
    app.add_option("FILE", positionals);
    std::reverse(args.begin(), args.end());  // CLI11 takes them from the back
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", usageText);
        return 0;
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> extras = app.remaining();
        return usageError("unknown option " + printable(extras.empty() ? std::string() : extras.front()));
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // an option at the end, without its value
        const std::string what = mismatch.what();
        const auto found = kindOf.find(what.substr(0, what.find(':')));
        if (found == kindOf.end()) return usageError(printable(what));
        return usageError(found->first + ": expected " + expectedText(found->second) + ", got nothing");
    } catch (const CLI::ParseError& error) {
        // the message of a validator above: the spelling, then what is wrong
        return usageError(printable(error.what()));
    }
    return -1;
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
    options.engine = KarvenEngine;
    options.memory = 0;
    options.memoryGiven = false;
    options.threads = 1;
    options.checker = folder + "/karven-check";

    int first = 1;
    if (argc > 1) {
        for (const char* mode : {"run", "plan", "merge", "compare"}) {
            if (std::strcmp(argv[1], mode) == 0) {
                options.mode = mode;
                first = 2;
            }
        }
    }
    const std::vector<std::string> args(argv + first, argv + argc);
    if (options.mode == "compare") {
        std::vector<std::string> tables;
        const int status = parseArguments(args, {{"--plot", FileValue}}, false, tables);
        if (status >= 0) return status;
        if (tables.size() != 2) {
            return usageError("compare: expected 2 CSV files (A.csv B.csv), got " + std::to_string(tables.size()));
        }
        return compareTables(tables[0], tables[1], options.plot);
    }
    const int status = parseArguments(args, std::vector<ValueOption>(std::begin(valueOptions), std::end(valueOptions)),
                                      true, options.inputs);
    if (status >= 0) return status;

    // Runs side by side times threads per run stay within the cores: more
    // threads than cores are refused, and too many runs are lowered.
    const int available = cores > 0 ? static_cast<int>(cores) : 1;
    if (options.threads > 1 && options.engine != KarvenEngine) {
        return usageError("--threads: karven1 searches with one thread; more threads need --engine karven");
    }
    if (options.threads > available) {
        return usageError("--threads: " + std::to_string(options.threads) + " threads per run exceed the " +
                          std::to_string(available) + " cores");
    }
    if (options.mode == "run" && static_cast<int64_t>(options.jobs) * options.threads > available) {
        const int lowered = std::max(1, available / options.threads);
        std::fprintf(stderr, "karven-batch: %d runs of %d threads side by side would need %lld cores of %d: -j lowered to %d\n",
                     options.jobs, options.threads, static_cast<long long>(options.jobs) * options.threads, available,
                     lowered);
        options.jobs = lowered;
    }
    if (options.engine != KarvenEngine && options.memoryGiven) {
        return usageError("--memory: karven1 has a memory of its own that cannot be set; --memory needs --engine karven");
    }
    if (options.engine != KarvenEngine && !options.engineArgsText.empty()) {
        return usageError("--engine-args: karven1 takes no options; --engine-args needs --engine karven");
    }
    if (options.cycle > 0 && options.engine != KarvenEngine && options.cycle > INT32_MAX) {
        return usageError("-c: karven1 reads cycle times from 1 to 2147483647, got " + std::to_string(options.cycle));
    }
    std::string argsError;
    if (!splitEngineArgs(options.engineArgsText, options.engineArgs, argsError)) {
        return usageError("--engine-args: " + argsError);
    }
    if (options.engine == KarvenEngine && !options.memoryGiven) options.memory = sharedMemoryMegabytes(options.jobs);
    if (options.binary.empty()) options.binary = folder + "/" + engineName();
    if (!absoluteProgram(options.binary, engineName())) return 2;
    if (!findVersion()) return 2;
    if (options.mode != "plan" && !absoluteProgram(options.checker, "karven-check")) return 2;
    if (!buildRunList()) return 2;
    if (!options.optima.empty() && !loadOptima()) return 2;

    if (options.mode == "plan") {
        if (!loadOutput()) {
            std::fprintf(stderr, "karven-batch: cannot read \"%s\"\n", options.output.c_str());
            return 2;
        }
        reportOtherSettings();
        printPlan();
        return 0;
    }
    if (!openOutput()) return 2;
    reportOtherSettings();
    for (Run& run : runs) {
        if (!settleRun(run)) return 2;
    }
    if (options.mode == "run") {
        const int status = runPending();
        if (status != 0) return status;
    }
    return summarize();
}
