// Parsing the command line with CLI11. Every value is checked while it is
// parsed, so that a malformed one is reported as one line naming its option;
// the messages of CLI11 that would not read well on their own line are
// rephrased.
#include "karven/app/commandLine.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "io/numbers.h"
#include "karven/app/input.h"

namespace karven {

namespace {

// A whole number within low..high, in the forms of the problem files
// (decimal, or hexadecimal after "$" or "0x"). Values beyond 64 bits
// saturate and so fall outside the range.
bool wholeInRange(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    // The comparison sees the number after it has been stored, so value may hold an out-of-range
    // number when the result is false: "0" against 1..10 leaves 0 there. Callers must use value
    // only after a true result.
    return parseWholeInteger(text, value) && value >= low && value <= high;
}

// A plain decimal number of seconds from 0 to maxTimeLimit: digits with an
// optional fraction and exponent; no sign, no hexadecimal, inf or nan.
bool secondsInRange(const std::string& text, double& value) {
    // strtod itself would skip leading blanks and take a sign; demanding a digit or a point first
    // rules both out, along with "inf" and "nan". The cast matters because std::isdigit is
    // undefined for a negative char.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    // Keeps out "x", so that strtod cannot read "0x10" as hexadecimal. Signs pass here for the
    // sake of exponents such as "1e-3"; a misplaced one, as in "1-2", is caught below because
    // strtod stops in front of it.
    for (const char ch : text) {
        if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.' && ch != 'e' && ch != 'E' && ch != '+' &&
            ch != '-') {
            return false;
        }
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the end of the text, which refuses "1.5e" and a lone ".". "1e400"
    // overflows to infinity and fails isfinite, while "1.5e3" gives 1500. As above, value is
    // written even when the text is refused.
    return end == text.c_str() + text.size() && std::isfinite(value) && value >= 0 && value <= maxTimeLimit;
}

// The text comes straight from the user, so it passes through printable() before it goes into a
// one-line message.
std::string got(const std::string& text) { return ", got \"" + printable(text) + "\""; }

// A validator that accepts what accept accepts and otherwise says what was expected.
// The validator has no name of its own, so the help shows the type name alone.
CLI::Validator expecting(const std::string& expected, std::function<bool(const std::string&)> accept) {
    // CLI11 takes an empty return as acceptance and any other text as the error message. Both
    // captures are copies because the validator is kept by the option and outlives this call.
    return CLI::Validator(
        [expected, accept](std::string& text) { return accept(text) ? std::string() : "expected " + expected + got(text); },
        "");
}

std::string decimal(int64_t value) { return std::to_string(static_cast<long long>(value)); }

const char* descriptionText =
    "karven: an exact solver of the simple assembly line balancing problem of type 1 (SALBP-1):\n"
    "the fewest stations of cycle time C for the tasks and precedences of FILE.\n"
    "With --stations M, of type 2 (SALBP-2): the smallest cycle time of M stations;\n"
    "with --type-e, the least work content M * C over a range of station counts M.";

// The exit statuses named here must stay in step with those of ParseOutcome and with the numbers
// that input.cpp puts in its InputFault results.
const char* footerText =
    "FILE is a plain or a tagged problem file, or a task table task,time,predecessors (.csv);\n"
    "- reads it from standard input.\n"
    "Exit status: 0 the run completed (proven or not), 1 unreadable input or a failed write,\n"
    "2 a usage error, 130 (SIGINT) or 143 (SIGTERM) interrupted, after the report of the best bounds.";

}  // namespace

// Works in three stages: CLI11 parses and checks each value by itself, then combinations of
// options are checked, and last the numeric texts are converted into options. File names and most
// flags are bound directly to options, so it can be partly filled when the outcome is Finished or
// Usage; only Run makes it fit for use.
ParseOutcome parseCommandLine(int argc, char** argv, CommandLine& options) {
    CLI::App app{descriptionText, "karven"};
    app.footer(footerText);
    app.set_version_flag("--version", std::string("karven ") + karvenVersion);
    // Lets a repeated option override the earlier one: "-c 10 -c 20" means 20. Defaults are copied
    // into an option when it is added, so this has to come before the add_option calls.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // Numbers are first kept as text, for two reasons: CLI11's own number parsing is bypassed in
    // favour of the forms of the problem files, and an empty text later tells that an option was
    // not given, which a value such as 0 could not.
    std::string cycleText, limitText, upperText, memoryText, seedText, stationsText, threadsText;
    // An empty name is refused because an empty string in CommandLine stands for an option that
    // was not given.
    const CLI::Validator named = expecting("a file name", [](const std::string& text) { return !text.empty(); });
    app.add_option("FILE", options.file, "problem file (plain or tagged); - for standard input")
        ->required()
        ->check(named)
        ->type_name("");
    // The message is built from the same constant that the check uses, so the range shown and the
    // range enforced cannot drift apart.
    const std::string cycleRange = "a whole number from 1 to " + decimal(maxCycleTime);
    // The number read inside the check is thrown away; the check only accepts or refuses the text,
    // which is parsed again once the whole command line is known to be valid.
    app.add_option("-c,--cycle-time", cycleText, "cycle time (default: the <cycle time> of a tagged file)")
        ->check(expecting(cycleRange, [](const std::string& text) {
            int64_t value = 0;
            return wholeInRange(text, 1, maxCycleTime, value);
        }))
        ->type_name("C");
    // The limit is a double; the cast to a whole number makes the message read 1000000000 without
    // a fraction.
    app.add_option("-t,--time-limit", limitText, "time limit in seconds (default and 0: none)")
        ->check(expecting("a number of seconds from 0 to " + decimal(static_cast<int64_t>(maxTimeLimit)),
                          [](const std::string& text) {
                              double value = 0;
                              return secondsInRange(text, value);
                          }))
        ->type_name("SECONDS");
    app.add_option("--upper-bound", upperText, "seek only solutions of at most K stations")
        ->check(expecting("a whole number of stations from 1 to " + decimal(maxStationBound),
                          [](const std::string& text) {
                              int64_t value = 0;
                              return wholeInRange(text, 1, maxStationBound, value);
                          }))
        ->type_name("K");
    app.add_option("--stations", stationsText,
                   "seek the smallest cycle time of M stations instead (type 2); -c C is decided first")
        ->check(expecting("a whole number of stations from 1 to " + decimal(maxStationBound),
                          [](const std::string& text) {
                              int64_t value = 0;
                              return wholeInRange(text, 1, maxStationBound, value);
                          }))
        ->type_name("M");
    bool typeE = false;
    app.add_flag("--type-e", typeE,
                 "seek the least work content M * C over a range of station counts M instead (type E)");
    std::string rangeText;
    // Splits at the first colon: "3:8" gives 3 and 8, "5" has no colon and "8:3" fails the order
    // test. Evaluation stops at the first failure, so first may be set while last is untouched.
    // The validator and the final conversion share this function and therefore agree on what a
    // range is.
    const auto parseRange = [](const std::string& text, int64_t& first, int64_t& last) {
        const size_t colon = text.find(':');
        return colon != std::string::npos && wholeInRange(text.substr(0, colon), 1, maxStationBound, first) &&
               wholeInRange(text.substr(colon + 1), 1, maxStationBound, last) && first <= last;
    };
    app.add_option("--stations-range", rangeText, "the station counts of --type-e, A to B (default: see README)")
        ->check(expecting("A:B, whole numbers of stations with 1 <= A <= B <= " + decimal(maxStationBound),
                          [parseRange](const std::string& text) {
                              int64_t first = 0, last = 0;
                              return parseRange(text, first, last);
                          }))
        ->type_name("A:B");
    // The comparison is exact, so "CSV" is refused here although a file name may end in ".CSV".
    // isTaskTable relies on the text being empty, "csv" or "plain".
    app.add_option("--format", options.format,
                   "the form of FILE: csv (a task table) or plain (plain or tagged); default: csv for a name "
                   "ending in .csv")
        ->check(expecting("csv or plain", [](const std::string& text) { return text == "csv" || text == "plain"; }))
        ->type_name("FORM");
    app.add_option("--memory", memoryText, "memory budget of the solver's tables in MB (default: a quarter of the memory available to the process)")
        ->check(expecting("a whole number of megabytes from 1 to " + decimal(maxMemoryMegabytes),
                          [](const std::string& text) {
                              int64_t value = 0;
                              return wholeInRange(text, 1, maxMemoryMegabytes, value);
                          }))
        ->type_name("MB");
    app.add_option("-j,--threads", threadsText, "searching threads (default: every core; 1: the sequential search)")
        ->check(expecting("a whole number of threads from 1 to " + decimal(maxThreads), [](const std::string& text) {
            int64_t value = 0;
            return wholeInRange(text, 1, maxThreads, value);
        }))
        ->type_name("N");
    // Zero is a valid seed, so the lower bound is 0 here, unlike the other whole numbers.
    app.add_option("--seed", seedText, "seed of the randomised heuristics (default 1)")
        ->check(expecting("a whole number from 0 to " + decimal(maxSeed), [](const std::string& text) {
            int64_t value = 0;
            return wholeInRange(text, 0, maxSeed, value);
        }))
        ->type_name("N");
    app.add_flag("--u-line", options.uLine,
                 "balance a U-shaped line: a station may hold tasks of the entry and of the exit leg");
    // For measurement: the threads of the search explore whatever they meet;
    // no thread runs the best-first finder.
    app.add_flag("--no-defer", options.noDefer, "")->group("");
    // An empty group name keeps an option out of the help while it is still parsed.
    app.add_flag("--no-finder-thread", options.noFinderThread, "")->group("");
    CLI::Option* quiet = app.add_flag("-q,--quiet", options.quiet, "no log lines on standard error");
    CLI::Option* verbose =
        app.add_flag("-v,--verbose", options.verbose, "also the instance statistics and the time shares");
    // CLI11 makes the exclusion mutual, so one call covers both orders. Giving both flags raises
    // an error that ends in the general ParseError handler below.
    quiet->excludes(verbose);
    app.add_flag("--print-solution", options.printSolution, "print the stations and their tasks after the summary");
    app.add_option("--solution", options.solutionFile, "write the stations and their tasks to FILE (-: standard output)")
        ->check(named)
        ->type_name("FILE");
    app.add_option("--json", options.jsonFile, "write the result as one JSON object to FILE (-: standard output)")->check(named)
        ->type_name("FILE");
    app.add_option("--svg", options.svgFile, "draw the stations and their loads as an SVG picture in FILE (-: standard output)")
        ->check(named)
        ->type_name("FILE");
    app.add_option("--results", options.resultsFile, "append the results line of karven1's format to FILE")
        ->check(named)
        ->type_name("FILE");

    app.add_option("--initial", options.initialFile,
                   "start from the solution of FILE (a --solution file or a --json result), checked first")
        ->check(named)
        ->type_name("FILE");

    // CLI11 reports help and version requests as exceptions too. ParseError is the base class of
    // the others caught here, so its handler must stay last or it would swallow them.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return ParseOutcome::Finished;
    } catch (const CLI::CallForVersion& version) {
        // The exception carries the text given to set_version_flag, here "karven 0.1.0".
        std::printf("%s\n", version.what());
        return ParseOutcome::Finished;
    } catch (const CLI::RequiredError&) {
        // FILE is the only required option, which is why the message can name it outright. A
        // second required option would need this handler to tell them apart.
        std::fprintf(stderr, "karven: no problem file given (FILE, or - for standard input); see karven --help\n");
        return ParseOutcome::Usage;
    } catch (const CLI::ExtrasError&) {
        // Only the first leftover argument is reported, to keep the message to one line.
        const std::vector<std::string> extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        // A lone "-" means standard input, not an option, so the length test sends a surplus "-"
        // to the message about one problem file only.
        if (first.size() > 1 && first[0] == '-') {
            std::fprintf(stderr, "karven: unknown option %s; see karven --help\n", printable(first).c_str());
        } else {
            std::fprintf(stderr, "karven: unexpected argument \"%s\": one problem file only\n",
                         printable(first).c_str());
        }
        return ParseOutcome::Usage;
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // The only mismatch left with TakeLast: an option without its value.
        std::string name = mismatch.what();
        // Takes the part before the first colon as the option's name. Without a colon, find
        // returns npos and substr keeps the whole message.
        name = name.substr(0, name.find(':'));
        std::fprintf(stderr, "karven: %s: the value is missing\n", printable(name).c_str());
        return ParseOutcome::Usage;
    } catch (const CLI::ParseError& error) {
        // A refused value arrives here with the option's name in front of the text from
        // expecting(), for example: --threads: expected a whole number of threads from 1 to 4096,
        // got "0".
        std::fprintf(stderr, "karven: %s\n", printable(error.what()).c_str());
        return ParseOutcome::Usage;
    }

    // Rules between options start here, after parsing, because a validator sees only the text of
    // its own option. The first broken rule ends the run, so a single line is printed. Note that
    // --stations together with -c is allowed.
    if (!stationsText.empty() && !upperText.empty()) {
        std::fprintf(stderr, "karven: --upper-bound: the station count is the one of --stations; give one of them\n");
        return ParseOutcome::Usage;
    }
    if (!stationsText.empty() && !options.resultsFile.empty()) {
        std::fprintf(stderr,
                     "karven: --results: a results line records the fewest stations of a cycle time; it cannot "
                     "be written with --stations\n");
        return ParseOutcome::Usage;
    }
    if (!rangeText.empty() && !typeE) {
        std::fprintf(stderr, "karven: --stations-range: the range is one of --type-e; give --type-e too\n");
        return ParseOutcome::Usage;
    }
    if (typeE && (!stationsText.empty() || !upperText.empty() || !options.resultsFile.empty() || !cycleText.empty())) {
        std::fprintf(stderr, "karven: --type-e: each station count of the range has its own cycle time; give "
                             "neither -c, --stations, --upper-bound nor --results with it\n");
        return ParseOutcome::Usage;
    }
    if (typeE && options.uLine) {
        std::fprintf(stderr, "karven: --type-e: the scan over station counts is one of straight lines; it cannot be "
                             "run with --u-line\n");
        return ParseOutcome::Usage;
    }
    if (!stationsText.empty() && !options.initialFile.empty()) {
        std::fprintf(stderr, "karven: --initial: a solution of the fewest stations cannot start --stations\n");
        return ParseOutcome::Usage;
    }
    if (typeE && !options.initialFile.empty()) {
        std::fprintf(stderr, "karven: --initial: a solution of one cycle time cannot start --type-e\n");
        return ParseOutcome::Usage;
    }
    if (options.uLine && !options.initialFile.empty()) {
        std::fprintf(stderr, "karven: --initial: a solution of a straight line cannot start --u-line\n");
        return ParseOutcome::Usage;
    }
    options.typeE = typeE;
    // The validator has already accepted this text, so the result needs no test. Without the
    // option both ends stay 0, which selects the default range.
    if (!rangeText.empty()) parseRange(rangeText, options.rangeFirst, options.rangeLast);
    if (options.uLine && !options.resultsFile.empty()) {
        std::fprintf(stderr, "karven: --results: a results line records a straight line; it cannot be written with "
                             "--u-line\n");
        return ParseOutcome::Usage;
    }
    int64_t value = 0;
    // value is scratch space shared by the conversions below and is copied only after a successful
    // parse. The bounds must equal those of the option's validator: with narrower ones an accepted
    // number would be dropped without a message and the default used. An absent -c leaves
    // cycleTime empty, so the cycle time is taken from the file.
    if (!cycleText.empty() && wholeInRange(cycleText, 1, maxCycleTime, value)) options.cycleTime = value;
    // Writes straight into options, which is sound only because the validator has accepted the
    // same text.
    if (!limitText.empty()) secondsInRange(limitText, options.timeLimit);
    if (!upperText.empty() && wholeInRange(upperText, 1, maxStationBound, value)) options.upperBound = value;
    if (!memoryText.empty() && wholeInRange(memoryText, 1, maxMemoryMegabytes, value)) options.memoryMegabytes = value;
    if (!seedText.empty() && wholeInRange(seedText, 0, maxSeed, value)) options.seed = static_cast<uint64_t>(value);
    // maxThreads is 4096, so the cast to int cannot lose anything.
    if (!threadsText.empty() && wholeInRange(threadsText, 1, maxThreads, value)) options.threads = static_cast<int>(value);
    if (!stationsText.empty() && wholeInRange(stationsText, 1, maxStationBound, value)) options.stations = value;
    return ParseOutcome::Run;
}

}  // namespace karven
