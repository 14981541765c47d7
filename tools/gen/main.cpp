// karven-gen: writes generated SALBP-1 instances as tagged problem files.
//
//   karven-gen -n N [--order-strength OS] [--structure S] [--times T]
//              [-c C] [--seed S] [-o FILE] [--count K] [--format csv|alb]
//
// With --format csv (or -o NAME.csv) the instance is written as a task
// table (task,time,predecessors; the tasks named 1..n), which holds no
// cycle time: karven then needs -c.
//
// With --count K it writes the members 1..K of the family of the seed, each
// to its own file named by the pattern of -o: every "%d" becomes the member
// number; a pattern without one gets "_K" before its extension.
//
// Exit status: 0 written, 1 a file that could not be written, 2 a usage
// error (one line naming the option).
#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "gen/generator.h"
#include "io/printable.h"
#include "io/taskTable.h"

namespace {

// Text from the command line or a file name passes through here before it is put into a message.
std::string printable(const std::string& text) { return printableText(text); }

// Decimal digits only, within low..high.
bool wholeInRange(const std::string& text, uint64_t low, uint64_t high, uint64_t& value) {
    // The largest bound in use, 2^64 - 1 = 18446744073709551615, has 20 digits. Leading zeros
    // count as well, so 21 characters are refused even when their value is small. The limit also
    // keeps the sum below 10^20, which 128 bits hold with ease.
    if (text.empty() || text.size() > 20) return false;
    unsigned __int128 sum = 0;
    for (const char ch : text) {
        // The cast matters for bytes above 127: where char is signed they would be negative, which
        // isdigit does not allow.
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        sum = sum * 10 + static_cast<unsigned>(ch - '0');
    }
    // Compared in 128 bits, before the narrowing: 18446744073709551616 would wrap to 0 as a
    // uint64_t, but here it is above high and refused. On every false return value keeps what it
    // held.
    if (sum < low || sum > high) return false;
    value = static_cast<uint64_t>(sum);
    return true;
}

// A plain decimal fraction below 1: "0.6", ".25", "0"; at most 15 decimals,
// converted exactly as digits / 10^decimals.
bool fractionBelowOne(const std::string& text, double& value) {
    // Without a point, whole is the entire text and decimals stays empty. "0" thus ends as 0 / 1,
    // ".25" as 25 / 100, and "0." passes as 0, while "" and "." have no digit on either side and
    // are refused.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string decimals = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (whole.empty() && decimals.empty()) return false;
    // With at most 15 decimals, digits and scale are both at most 10^15, below 2^53, so each
    // converts to double exactly and only the division rounds.
    if (decimals.size() > 15) return false;
    for (const char ch : whole) {
        // Zeros alone before the point keep the result below 1: "00.5" passes, "1.0" and "-0.5" do
        // not.
        if (ch != '0') return false;
    }
    uint64_t digits = 0, scale = 1;
    for (const char ch : decimals) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        digits = digits * 10 + static_cast<uint64_t>(ch - '0');
        scale *= 10;
    }
    value = static_cast<double>(digits) / static_cast<double>(scale);
    return true;
}

std::string got(const std::string& text) { return ", got \"" + printable(text) + "\""; }

// Builds a validator by the CLI11 convention that an empty string accepts the value and any other
// string is the error text. With -n 0 that text is: expected a whole number of tasks from 1 to
// 100000, got "0". The lambda holds copies of both arguments, since it is called during parsing,
// after this function has returned.
CLI::Validator expecting(const std::string& expected, std::function<bool(const std::string&)> accept) {
    return CLI::Validator(
        [expected, accept](std::string& text) { return accept(text) ? std::string() : "expected " + expected + got(text); },
        "");
}

const char* descriptionText =
    "karven-gen: generated instances of the simple assembly line balancing problem of type 1,\n"
    "as tagged problem files whose <order strength> is the one measured on the graph.";

const char* footerText =
    "Structures: mixed (arcs at random distances), chains (about half the tasks on chains),\n"
    "bottlenecks (a few tasks with many predecessors and successors).\n"
    "Times: short (mostly short tasks, a peak at c/10), middle (mostly tasks near c/2),\n"
    "bimodal (both: 85 % short, 15 % near c/2). Every time lies within max(1, c/50) to c.\n"
    "With --count K, FILE is a name pattern: each %d becomes the member number 1..K; a name\n"
    "without %d gets _K before its extension. Member 1 is the instance of the seed alone.\n"
    "Exit status: 0 written, 1 a file could not be written, 2 a usage error.";

struct Choices {
    karvengen::GeneratorOptions options;
    std::string output = "-";
    uint64_t count = 1;
    std::string format;  // "csv" or "alb"; empty: csv for an output name ending in .csv, else alb
};

// Whether the instances are written as task tables (io/taskTable.h), the
// tasks named by their numbers, instead of tagged files.
bool writesTable(const Choices& choices) {
    // An explicit --format wins over the name, so -o x.csv --format alb gives a tagged file.
    // Otherwise the ending is judged on the pattern of -o in any letter case, which gives all
    // members of a family the same form.
    if (!choices.format.empty()) return choices.format == "csv";
    const std::string& name = choices.output;
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& ch : end) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return end == ".csv";
}

constexpr uint64_t maxCount = 1000000;

// The file name of a member of the family.
std::string memberName(const std::string& pattern, uint64_t member, uint64_t count) {
    const std::string number = std::to_string(member);
    if (pattern.find("%d") != std::string::npos) {
        std::string name;
        for (size_t k = 0; k < pattern.size(); ++k) {
            // At the last character compare sees one character only, so a lone "%" at the end is
            // copied as it stands. The extra ++k steps over the "d": "a%d_%d.alb" becomes
            // "a3_3.alb" for member 3.
            if (pattern.compare(k, 2, "%d") == 0) {
                name += number;
                ++k;
            } else {
                name += pattern[k];
            }
        }
        return name;
    }
    // Reached only without a "%d": a single instance then goes to the very name given, while a
    // pattern with "%d" has its number filled in even when count is 1.
    if (count == 1) return pattern;
    const size_t slash = pattern.rfind('/');
    const size_t dot = pattern.rfind('.');
    // A dot starts an extension only inside the last path component and not as its first
    // character. For member 2, "dir/gen.alb" becomes "dir/gen_2.alb", but "out.d/gen" becomes
    // "out.d/gen_2" and "dir/.gen" becomes "dir/.gen_2".
    const bool extension = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    if (!extension) return pattern + "_" + number;
    return pattern.substr(0, dot) + "_" + number + pattern.substr(dot);
}

// Writes the whole text; false with errno set when it could not be.
bool writeAll(FILE* file, const std::string& text) {
    // The flush brings out errors that buffering would hide until later, such as a full disk. It
    // matters most for standard output, which this program does not close itself.
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

// Generates and writes one member at a time, so only one instance and its text are held at once.
// The first failure ends the run with status 1, and the files of earlier members stay in place.
int writeFamily(const Choices& choices) {
    for (uint64_t member = 1; member <= choices.count; ++member) {
        const karvengen::Instance instance = karvengen::generate(choices.options, member);
        const std::string text = writesTable(choices) ? taskTableText(instance.times, instance.arcs, {})
                                                      : karvengen::taggedText(instance);
        // main admits "-" only with a count of 1, so this branch never joins several instances in
        // one stream.
        if (choices.output == "-") {
            if (!writeAll(stdout, text)) {
                std::fprintf(stderr, "karven-gen: standard output: %s\n", std::strerror(errno));
                return 1;
            }
            continue;
        }
        const std::string name = memberName(choices.output, member, choices.count);
        // Binary mode keeps the line ends just as the text has them on every platform.
        FILE* file = std::fopen(name.c_str(), "wb");
        bool written = file && writeAll(file, text);
        // A file that was opened is closed even after a failed write, and a failing close also
        // counts as not written, since it may report a delayed error.
        if (file && std::fclose(file) != 0) written = false;
        if (!written) {
            std::fprintf(stderr, "karven-gen: %s: cannot write: %s\n", printable(name).c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{descriptionText, "karven-gen"};
    app.footer(footerText);
    app.set_version_flag("--version",
                         "karven-gen, generator version " + std::to_string(karvengen::generatorVersion));
    // A repeated option takes its last value: -n 5 -n 7 means 7. The defaults are copied into
    // options as they are added, so this has to come before the add_option calls.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    Choices choices;
    // Bound as strings, so that the checks below alone decide which spellings are accepted, not
    // the library's number conversion. None of these checks accepts an empty text, so an empty
    // string after parsing means the option was not given.
    std::string tasksText, strengthText, structureText, timesText, cycleText, seedText, countText;
    const std::string tasksRange = "a whole number of tasks from 1 to " + std::to_string(karvengen::maxTasks);
    app.add_option("-n", tasksText, "number of tasks")
        ->required()
        ->check(expecting(tasksRange,
                          [](const std::string& text) {
                              // The number read here is dropped, as a validator only judges the
                              // text. It is converted again after parsing, and both places must
                              // use the same bounds.
                              uint64_t value = 0;
                              return wholeInRange(text, 1, karvengen::maxTasks, value);
                          }))
        ->type_name("N");
    app.add_option("--order-strength", strengthText, "order strength to reach, 0 to below 1 (default 0.6)")
        ->check(expecting("a number from 0 to below 1 (such as 0.6)",
                          [](const std::string& text) {
                              double value = 0;
                              return fractionBelowOne(text, value);
                          }))
        ->type_name("OS");
    app.add_option("--structure", structureText, "mixed, chains or bottlenecks (default mixed)")
        ->check(expecting("mixed, chains or bottlenecks",
                          [](const std::string& text) {
                              return text == "mixed" || text == "chains" || text == "bottlenecks";
                          }))
        ->type_name("S");
    app.add_option("--times", timesText, "short, middle or bimodal (default bimodal)")
        ->check(expecting("short, middle or bimodal",
                          [](const std::string& text) {
                              return text == "short" || text == "middle" || text == "bimodal";
                          }))
        ->type_name("T");
    const std::string cycleRange = "a whole number from 1 to " + std::to_string(karvengen::maxCycleTime);
    app.add_option("-c,--cycle-time", cycleText, "cycle time (default 1000)")
        ->check(expecting(cycleRange,
                          [](const std::string& text) {
                              uint64_t value = 0;
                              return wholeInRange(text, 1, karvengen::maxCycleTime, value);
                          }))
        ->type_name("C");
    app.add_option("--seed", seedText, "seed, 0 to 2^64 - 1 (default 1)")
        ->check(expecting("a whole number from 0 to 18446744073709551615",
                          [](const std::string& text) {
                              uint64_t value = 0;
                              return wholeInRange(text, 0, std::numeric_limits<uint64_t>::max(), value);
                          }))
        ->type_name("N");
    app.add_option("-o,--output", choices.output, "file, or name pattern with --count (default: standard output)")
        ->check(expecting("a file name", [](const std::string& text) { return !text.empty(); }))
        ->type_name("FILE");
    app.add_option("--format", choices.format,
                   "csv (a task table task,time,predecessors, without the cycle time) or alb (tagged; default, "
                   "but csv for -o NAME.csv)")
        ->check(expecting("csv or alb", [](const std::string& text) { return text == "csv" || text == "alb"; }))
        ->type_name("FORM");
    app.add_option("--count", countText, "write members 1..K of the family (default 1)")
        ->check(expecting("a whole number from 1 to " + std::to_string(maxCount),
                          [](const std::string& text) {
                              uint64_t value = 0;
                              return wholeInRange(text, 1, maxCount, value);
                          }))
        ->type_name("K");

    // Each of these exceptions derives from CLI::ParseError, including those for help and version,
    // so the general handler has to stay last.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        // Only -n is marked as required, which is why the message can name it without looking at
        // the exception.
        return 0;
    } catch (const CLI::RequiredError&) {
        std::fprintf(stderr, "karven-gen: -n: the number of tasks is missing; see karven-gen --help\n");
        return 2;
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        // A lone "-" is reported as an unexpected argument, not as an unknown option.
        if (first.size() > 1 && first[0] == '-') {
            std::fprintf(stderr, "karven-gen: unknown option %s; see karven-gen --help\n", printable(first).c_str());
        } else {
            std::fprintf(stderr, "karven-gen: unexpected argument \"%s\"; see karven-gen --help\n",
                         printable(first).c_str());
        }
        return 2;
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // The library's message begins with the option's name and a colon; only the name is kept.
        // Without a colon, find returns npos and the whole message stays.
        std::string name = mismatch.what();
        name = name.substr(0, name.find(':'));
        std::fprintf(stderr, "karven-gen: %s: the value is missing\n", printable(name).c_str());
        return 2;
    } catch (const CLI::ParseError& error) {
        // Values refused by a validator arrive here, with the text built by expecting.
        std::fprintf(stderr, "karven-gen: %s\n", printable(error.what()).c_str());
        return 2;
    }

    karvengen::GeneratorOptions& options = choices.options;
    uint64_t value = 0;
    // The result can be ignored: -n is required and its text has already passed the same test.
    wholeInRange(tasksText, 1, karvengen::maxTasks, value);
    options.tasks = static_cast<int64_t>(value);
    if (!strengthText.empty()) fractionBelowOne(strengthText, options.orderStrength);
    // "mixed" and "bimodal" need no branch because GeneratorOptions starts with them. If those
    // defaults change, these words need branches of their own.
    if (structureText == "chains") options.structure = karvengen::Structure::Chains;
    if (structureText == "bottlenecks") options.structure = karvengen::Structure::Bottlenecks;
    if (timesText == "short") options.times = karvengen::TimeDistribution::Short;
    if (timesText == "middle") options.times = karvengen::TimeDistribution::Middle;
    if (!cycleText.empty() && wholeInRange(cycleText, 1, karvengen::maxCycleTime, value)) {
        options.cycleTime = static_cast<int64_t>(value);
    }
    if (!seedText.empty() && wholeInRange(seedText, 0, std::numeric_limits<uint64_t>::max(), value)) {
        options.seed = value;
    }
    if (!countText.empty() && wholeInRange(countText, 1, maxCount, value)) choices.count = value;

    // Catches what the separate range checks cannot see: 100000 tasks and a cycle time of 10^15
    // are each allowed, but their product 10^20 does not fit in 64 bits. generate requires sound
    // options, so this comes before it.
    const std::string problem = karvengen::optionError(options);
    if (!problem.empty()) {
        std::fprintf(stderr, "karven-gen: %s\n", problem.c_str());
        return 2;
    }
    // Tested before anything is generated, so a refused call writes no instance.
    if (choices.count > 1 && choices.output == "-") {
        std::fprintf(stderr, "karven-gen: --count: %llu instances need -o with a name pattern, such as -o gen_%%d.alb\n",
                     static_cast<unsigned long long>(choices.count));
        return 2;
    }
    return writeFamily(choices);
}
