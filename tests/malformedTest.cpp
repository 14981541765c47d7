// The corpus of malformed problem files in tests/malformed: one defect per
// file, named for it. Every file is copied into a fresh folder and karven1 is
// run on it there. The table gives, per file, what the reading rules make of
// it, worked out by hand:
//
//   Stopped    one of the reader's own stops: exactly one console line on
//              standard output, nothing on standard error, exit status 0;
//   Malformed  a malformed integer: nothing on standard output, one line on
//              standard error naming the file and the text, exit status 1;
//   Infeasible the file is read, the statistics are printed, then the run
//              stops as infeasible for the cycle time (exit status 0);
//   Normal     the rules give the file a meaning, odd as it may be: the run
//              completes with the statistics worked out below and one
//              results line (the row's comment says why it is legal).
//
// Nothing but a completed run may leave a results file behind. A file of the
// folder without a row fails the suite, so the corpus and the table stay
// together.
//
// Every file is also run through karven, whose reader has no task cap but
// memory, takes times up to 10^15 and reads by the strict rules. Whatever
// stops karven1's reader stops karven's too, with the same line on standard
// error (after "karven: FILE: ") and exit status 1, as does a malformed
// integer; a file that karven1 reads is solved (exit status 0, the summary
// on standard output). A row names karven's outcome where its limits or its
// strict rules make it differ: missing times, an empty file, a pair that is
// not two task numbers, a pair's line and the cycle it closes, and numbers
// quoted as written. Further hostile inputs, for karven and karven-check
// alike, are in hostileInputTest.cpp.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runProgram.h"
#include "toolRun.h"

namespace {

const std::string resultsName = "KRV1 for SALBP-1.out";
const std::string corpusDir = std::string(KARVEN_SOURCE_DIR) + "/tests/malformed";

const std::string notTopological = "Graph is not numbered topologically!";
const std::string tooManyTasks = "Number of Tasks exceeds allocated Memory";
const std::string notFound = "Input file not found!";
const std::string infeasible = "Infeasible cycle time: no solution!\n";

enum Outcome { Stopped, Malformed, Infeasible, Normal };

struct MalformedCase {
    const char* file;
    Outcome outcome;
    // Stopped: the console line, without its line end; a "*" in it stands
    // for any text. Malformed: the text the error line must quote.
    // Infeasible and Normal: the statistics block.
    std::string expected;
    std::string cycle = "10";
    int stations = -1;          // Normal: the minimal station count, -1 when not checked
    std::string notQuoted = ""; // Malformed: text the error line must not hold
    // karven, where it differs from the above: Stopped and Malformed as for
    // karven1; Normal and Infeasible give the summary's status and stations lines.
    std::optional<std::pair<Outcome, std::string>> karven = std::nullopt;
};

std::string timeLine(int task, const std::string& time, const std::string& limit = "1000000") {
    return "Task " + std::to_string(task) + " has time " + time + "; task times must lie within 0 to " + limit + "!";
}

// karven's limit of a task time.
const std::string karvenTimeLimit = "1000000000000000";

std::pair<Outcome, std::string> karvenStop(const std::string& line) { return {Stopped, line}; }
std::pair<Outcome, std::string> karvenLonger(int task, const std::string& time) {
    return {Infeasible, "status: infeasible (task " + std::to_string(task) + " has time " + time +
                            ", above the cycle time 10)\nstations: none"};
}

std::string outsideLine(const std::string& pair, int n) {
    return "Precedence relation " + pair + " names a task outside 1 to " + std::to_string(n) + "!";
}

const std::vector<MalformedCase> corpus = {
    // ---- truncated files
    // the file ends before the times of tasks 3 to 5: missing times are 0
    {"truncated-in-times.in2", Normal, statisticsBlock("truncated-in-times.in2", 10, 5, " 0.00", 7, 4, 0), "10", 1, "", karvenStop("5 tasks declared but 2 task times given")},
    // the last line "1," gives j = 0 (an empty text), so i >= j
    {"truncated-after-comma.in2", Stopped, notTopological, "10", -1, "", karvenStop("line 7: \"1,\" is not a precedence i,j of two task numbers")},
    {"truncated-after-sign.in2", Malformed, "-"},
    // a count and nothing else: three tasks of time 0, one station
    {"count-only.in2", Normal, statisticsBlock("count-only.in2", 10, 3, " 0.00", 0, 0, 0), "10", 1, "", karvenStop("3 tasks declared but 0 task times given")},

    // ---- the task count
    // karven has no cap of 1000 tasks: task 1 takes 1, the 1000 others 0
    {"count-above-limit.in2", Stopped, tooManyTasks, "10", -1, "", karvenStop("1001 tasks declared but 1 task time given")},
    {"huge-count.in2", Stopped, tooManyTasks, "10", -1, "", karvenStop("the task count " + std::string(32, '9') + " exceeds the limit of * tasks")},               // 32 nines
    {"count-wraps-in-32-bits.in2", Stopped, tooManyTasks, "10", -1, "", karvenStop("the task count 4294967297 exceeds the limit of * tasks")},   // 2^32 + 1, not 1
    {"negative-count.in2", Stopped, tooManyTasks, "10", -1, "", karvenStop("the task count -3 is negative")},
    {"hex-huge-count.in2", Stopped, tooManyTasks, "10", -1, "", karvenStop("the task count $FFFFFFFFFFFFFFFFFFFF exceeds the limit of * tasks")},           // 20 hexadecimal digits
    // a token is cut after 32 characters: 32 zeros give n = 0, and the "3"
    // after them is skipped with the rest of the count's line; the lines "5"
    // and "6" are precedence lines without a comma (i = 0), so they are ignored
    {"token-33-characters-count.in2", Normal, statisticsBlock("token-33-characters-count.in2", 10, 0, " 0.00", 0, 0, 65535), "10", -1, "", karvenStop("3 tasks declared but 2 task times given")},

    // ---- task numbers in precedence lines
    {"arc-to-task-above-count.in2", Stopped, outsideLine("2,4", 3), "10", -1, "", karvenStop("line 6: precedence 2,4 names task 4, outside 1 to 3")},
    {"arc-from-negative-task.in2", Stopped, outsideLine("-2,3", 3), "10", -1, "", karvenStop("line 5: precedence -2,3 names task -2, outside 1 to 3")},      // " -2,3": the blank keeps it from being an end line
    {"arc-task-wraps-in-32-bits.in2", Stopped, outsideLine("1,4294967298", 3), "10", -1, "", karvenStop("line 5: precedence 1,4294967298 names task 4294967298, outside 1 to 3")},  // not task 2
    // "-2,3" starts with "-", so it is the end line and "2,1" after it is never read
    {"negative-first-task-ends-list.in2", Normal, statisticsBlock("negative-first-task-ends-list.in2", 10, 3, " 0.00", 3, 1, 1), "10", 1, "",
     karvenStop("line 5: precedence -2,3 names task -2, outside 1 to 3")},
    // the sides of a precedence line are whole texts, not 32-character tokens: j = 2
    {"long-precedence-number.in2", Normal, statisticsBlock("long-precedence-number.in2", 10, 2, " 1.00", 2, 1, 1), "10", 1},
    {"cycle-against-numbering.in2", Stopped, notTopological, "10", -1, "", karvenStop("line 7: precedence 3,1 closes the cycle 1 -> 2 -> 3 -> 1")},  // 1,2 and 2,3 pass, 3,1 runs backwards

    // ---- task times
    {"negative-time.in2", Stopped, timeLine(2, "-3"), "10", -1, "", karvenStop(timeLine(2, "-3", karvenTimeLimit))},
    {"time-above-limit.in2", Stopped, timeLine(2, "1000001"), "10", -1, "", karvenLonger(2, "1000001")},
    {"time-wraps-in-32-bits.in2", Stopped, timeLine(1, "4294967301"), "10", -1, "", karvenLonger(1, "4294967301")},  // 2^32 + 5, not 5
    {"huge-time.in2", Stopped, timeLine(1, "*"), "10", -1, "", karvenStop(timeLine(1, "*", karvenTimeLimit))},  // 30 nines
    {"huge-negative-time.in2", Stopped, timeLine(1, "-*"), "10", -1, "", karvenStop(timeLine(1, "-*", karvenTimeLimit))},
    // 65541 is a legal time: kept whole (not 5, as 16 bits would make it), so
    // c = 10 is below it; preprocessing raises it to 10 (tsum 65546 - 65541 + 10)
    {"time-above-16-bits.in2", Infeasible, statisticsBlock("time-above-16-bits.in2", 10, 2, " 0.00", 15, 10, 5), "10", -1, "",
     karvenLonger(1, "65541")},
    {"time-above-16-bits.in2", Normal, statisticsBlock("time-above-16-bits.in2", 65546, 2, " 0.00", 65546, 65541, 5), "65546", 1},

    // ---- hexadecimal forms
    {"hex-prefix-without-digits.in2", Malformed, "$"},
    {"hex-0x-without-digits.in2", Malformed, "0x"},
    {"hex-digit-out-of-range.in2", Malformed, "0x1G"},
    {"hex-double-prefix.in2", Malformed, "0x$5"},
    {"hex-sign-before-prefix.in2", Stopped, timeLine(2, "-5"), "10", -1, "", karvenStop(timeLine(2, "-$5", karvenTimeLimit))},  // -$5 is -5
    {"hex-time-above-limit.in2", Stopped, timeLine(1, "1000001"), "10", -1, "", karvenLonger(1, "1000001")},  // $F4241
    // $a, 0XA, xA, Xa and 0x0000000A are all 10
    {"hex-every-prefix.in2", Normal, statisticsBlock("hex-every-prefix.in2", 50, 5, " 0.00", 50, 10, 10), "50", 1},
    {"hex-prefix-only-in-arc.in2", Stopped, notTopological, "10", -1, "", karvenStop("line 5: \"1,0x\" is not a precedence i,j of two task numbers")},        // "0x" after the comma gives j = 0

    // ---- tokens longer than 32 characters
    // the error line quotes the 32 characters of the token and nothing after them
    {"token-33-letters.in2", Malformed, std::string(32, 'a'), "10", -1, "Z", std::pair{Malformed, std::string(32, 'a') + "ZZZZZZZZ"}},
    // 31 zeros and a 7 fill the token; the letter after it goes with the rest of the line
    {"token-32-digits-then-letter.in2", Normal, statisticsBlock("token-32-digits-then-letter.in2", 10, 2, " 0.00", 10, 7, 3), "10", 1, "", std::pair{Malformed, std::string("00000000000000000000000000000007x")}},

    // ---- NUL bytes: a separator between integer items, and text like any other in a precedence line
    {"nul-after-time.in2", Normal, statisticsBlock("nul-after-time.in2", 10, 2, " 0.00", 8, 5, 3), "10", 1},
    {"nul-inside-number.in2", Normal, statisticsBlock("nul-inside-number.in2", 10, 2, " 0.00", 4, 3, 1), "10", 1},
    {"nul-in-precedence-line.in2", Stopped, notTopological, "10", -1, "", karvenStop("line 5: \"1,\\x002\" is not a precedence i,j of two task numbers")},  // j's text holds a NUL: j = 0
    // nothing but separators: like the empty file
    {"nul-only.in2", Normal, statisticsBlock("nul-only.in2", 10, 0, " 0.00", 0, 0, 65535), "10", -1, "", karvenStop("the input is empty")},

    // ---- line ends and the empty file
    // a lone CR separates integer tokens but ends no line: after t(1) = 5 the
    // rest of the "line" is the whole file, so the other times are 0 and
    // there are no arcs
    {"cr-only-line-ends.in2", Normal, statisticsBlock("cr-only-line-ends.in2", 10, 4, " 0.00", 5, 5, 0), "10", 1, "", karvenStop("4 tasks declared but 1 task time given")},
    // the end of the file where the count is expected gives n = 0
    {"empty.in2", Normal, statisticsBlock("empty.in2", 10, 0, " 0.00", 0, 0, 65535), "10", -1, "", karvenStop("the input is empty")},

    // ---- the tagged format
    {"tagged-truncated.alb", Stopped, "Section <end> is missing from the tagged problem file!"},
    {"tagged-count-only.alb", Stopped, "Section <task times> is missing from the tagged problem file!"},
    {"tagged-huge-count.alb", Stopped, tooManyTasks, "10", -1, "", karvenStop("the task count 4294967297 exceeds the limit of * tasks")},
    {"tagged-empty-count.alb", Stopped, "Section <number of tasks> must hold one number!"},
    {"tagged-repeated-section.alb", Stopped, "Section <precedence relations> appears twice in the tagged problem file!"},
    {"tagged-task-out-of-range.alb", Stopped, "Task time line \"4 2\" names a task outside 1 to 3!"},
    {"tagged-arc-out-of-range.alb", Stopped, outsideLine("2,7", 3), "10", -1, "", karvenStop("line 9: precedence 2,7 names task 7, outside 1 to 3")},
    {"tagged-cycle-against-numbering.alb", Stopped, notTopological, "10", -1, "", karvenStop("line 10: precedence 3,1 closes the cycle 1 -> 2 -> 3 -> 1")},
    {"tagged-negative-time.alb", Stopped, timeLine(2, "-4"), "10", -1, "", karvenStop(timeLine(2, "-4", karvenTimeLimit))},
    {"tagged-time-wraps-in-32-bits.alb", Stopped, timeLine(1, "4294967301"), "10", -1, "", karvenLonger(1, "4294967301")},
    {"tagged-hex-prefix-only.alb", Malformed, "0x"},
    // a tagged file reads its numbers as whole words: 40 zeros and a 5 are 5
    {"tagged-long-number.alb", Normal, statisticsBlock("tagged-long-number.alb", 10, 2, " 0.00", 8, 5, 3), "10", 1},
    // quoted texts show control characters as \xNN: the NUL neither cuts the
    // line short nor hides what made the tag unknown
    {"tagged-nul-in-tag.alb", Stopped, "Unknown section <task times>\\x00 in the tagged problem file!"},
    {"tagged-nul-in-time.alb", Malformed, "5\\x00"},
    {"tagged-terminal-escape.alb", Malformed, "\\x1b[2J", "10", -1, "\x1b"},
    // CRs are dropped from lines, so a CR-only file is one line, an unknown tag
    {"tagged-cr-only-line-ends.alb", Stopped,
     "Unknown section <number of tasks>1<task times>1 5<precedence relations><end> in the tagged problem file!"},
};

// Whether line matches pattern, in which "*" stands for any text.
bool matches(const std::string& line, const std::string& pattern) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return line == pattern;
    const std::string head = pattern.substr(0, star);
    const std::string tail = pattern.substr(star + 1);
    return line.size() >= head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

void PrintTo(const MalformedCase& row, std::ostream* os) { *os << row.file << " c=" << row.cycle; }

class MalformedCorpus : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedCorpus, ConsoleLineExitStatusAndNoResultsFile) {
    const MalformedCase& row = GetParam();
    const std::string dir = makeScratchDir();
    const std::string content = readTextFile(corpusDir + "/" + row.file);
    writeTextFile(dir + "/" + row.file, content);
    ASSERT_EQ(readTextFile(dir + "/" + row.file), content);
    const RunResult run = runKarvenWithin({row.file, row.cycle}, "", dir, 60);
    const bool results = fileExists(dir + "/" + resultsName);
    switch (row.outcome) {
        case Stopped: {
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.err, "");
            const std::vector<std::string> lines = splitLines(run.out);
            ASSERT_EQ(lines.size(), 1u) << run.out;
            EXPECT_TRUE(matches(lines[0], row.expected)) << lines[0] << "\nexpected: " << row.expected;
            EXPECT_EQ(run.out.back(), '\n');
            EXPECT_FALSE(results);
            break;
        }
        case Malformed:
            expectMalformedReport(run, dir, row.file, row.expected);
            if (!row.notQuoted.empty()) {
                EXPECT_EQ(run.err.find(row.notQuoted), std::string::npos) << run.err;
            }
            break;
        case Infeasible:
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, row.expected + infeasible);
            EXPECT_FALSE(results);
            break;
        case Normal: {
            ASSERT_TRUE(results);
            expectCompletedRun(run, dir, row.file, row.expected);
            const std::string minimal = "\nMinimal number of stations: ";
            const size_t at = run.out.find(minimal);
            if (row.stations >= 0 && at != std::string::npos) {
                EXPECT_EQ(run.out.substr(at + minimal.size(), run.out.find('\n', at + 1) - at - minimal.size()),
                          std::to_string(row.stations));
            }
            break;
        }
    }
}

// karven's outcome of a row: the override, or what karven1's outcome implies.
std::pair<Outcome, std::string> karvenExpectation(const MalformedCase& row) {
    if (row.karven) return *row.karven;
    switch (row.outcome) {
        case Stopped:
        case Malformed: return {row.outcome, row.expected};
        case Infeasible: break;
        case Normal: return {Normal, "status: optimal\nstations: " + std::to_string(row.stations < 0 ? 0 : row.stations)};
    }
    ADD_FAILURE() << row.file << ": an infeasible row needs karven's summary";
    return {Infeasible, ""};
}

TEST_P(MalformedCorpus, KarvenGivesOneLineOrItsSummary) {
    const MalformedCase& row = GetParam();
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + row.file, readTextFile(corpusDir + "/" + row.file));
    const ToolResult run = runTool(KARVEN_SOLVER_BINARY, {"-q", "-c", row.cycle, row.file}, dir, 30);
    const auto [outcome, expected] = karvenExpectation(row);
    const std::vector<std::string> errLines = splitLines(run.err);
    switch (outcome) {
        case Stopped:
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.out, "");
            ASSERT_EQ(errLines.size(), 1u) << run.err;
            EXPECT_TRUE(matches(errLines[0], "karven: " + std::string(row.file) + ": " + expected))
                << errLines[0] << "\nexpected: " << expected;
            break;
        case Malformed:
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.out, "");
            ASSERT_EQ(errLines.size(), 1u) << run.err;
            EXPECT_EQ(errLines[0].rfind("karven: " + std::string(row.file) + ": invalid integer \"", 0), 0u) << errLines[0];
            EXPECT_NE(errLines[0].find(expected), std::string::npos) << errLines[0];
            if (!row.notQuoted.empty() && !row.karven) {
                EXPECT_EQ(run.err.find(row.notQuoted), std::string::npos) << run.err;
            }
            break;
        case Infeasible:
        case Normal:
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out.substr(0, expected.size() + 1), expected + "\n") << run.out;
            break;
    }
}

std::string rowName(const ::testing::TestParamInfo<MalformedCase>& info) {
    std::string name;
    for (const char* p = info.param.file; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_c" + info.param.cycle;
}

INSTANTIATE_TEST_SUITE_P(Corpus, MalformedCorpus, ::testing::ValuesIn(corpus), rowName);

TEST(MalformedCorpusFolder, EveryFileHasARow) {
    std::set<std::string> rows;
    for (const MalformedCase& row : corpus) rows.insert(row.file);
    DIR* folder = opendir(corpusDir.c_str());
    ASSERT_NE(folder, nullptr) << corpusDir;
    for (dirent* entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        EXPECT_EQ(rows.count(name), 1u) << name << " has no row in the table";
    }
    closedir(folder);
}

// A folder given as the problem file (git keeps no empty folder, so it is
// made here) and a name that does not exist are both not found for karven1;
// karven gives the reason.
TEST(MalformedCorpusFolder, FolderAndMissingFileAreNotFound) {
    const std::string dir = makeScratchDir();
    ASSERT_EQ(system(("mkdir '" + dir + "/folder.in2'").c_str()), 0);
    for (const std::string name : {"folder.in2", "absent.in2"}) {
        SCOPED_TRACE(name);
        const RunResult run = runKarvenWithin({name, "10"}, "", dir, 60);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, notFound + "\n");
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(fileExists(dir + "/" + resultsName));
        const ToolResult karven = runTool(KARVEN_SOLVER_BINARY, {"-c", "10", name}, dir, 60);
        EXPECT_EQ(karven.exitStatus, 1);
        EXPECT_EQ(karven.out, "");
        EXPECT_EQ(karven.err, "karven: " + name + ": " +
                                  (name == "absent.in2" ? "no such file or directory" : "is a directory") + "\n");
    }
}

// Cycle times far below zero, as an argument and at the prompt (a fuzzer
// finding: preprocessing overflowed its 32-bit sum of raised times with the
// clamped -2147483648). The cycle time is printed as given (clamped to 32
// bits), the raise stops at -1000000, so the demo's four tasks sum to
// -4000000, and the run stops as infeasible.
TEST(MalformedArguments, CycleTimeFarBelowZero) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.in2", problemText({5, 3, 6, 2}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}));
    const struct {
        std::string text;
        long long printed;
    } cycles[] = {{"-2147483649", INT32_MIN}, {"-99999999999999999999", INT32_MIN}, {"-1000001", -1000001}};
    for (const auto& cycle : cycles) {
        SCOPED_TRACE(cycle.text);
        const std::string expected = statisticsBlock("demo.in2", cycle.printed, 4, " 0.83", -4000000, -1000000, 2) + infeasible;
        const RunResult byArgument = runKarvenWithin({"demo.in2", cycle.text}, "", dir, 60);
        EXPECT_EQ(byArgument.exitStatus, 0);
        EXPECT_EQ(byArgument.out, expected);
        const RunResult byPrompt = runKarvenWithin({"demo.in2"}, cycle.text + "\n", dir, 60);
        EXPECT_EQ(byPrompt.exitStatus, 0);
        EXPECT_EQ(byPrompt.out, "Cycle Time: " + expected);
        EXPECT_FALSE(fileExists(dir + "/" + resultsName));
    }
    // from the floor up a negative cycle time raises as written
    const RunResult aboveFloor = runKarvenWithin({"demo.in2", "-999999"}, "", dir, 60);
    EXPECT_EQ(aboveFloor.out, statisticsBlock("demo.in2", -999999, 4, " 0.83", -3999996, -999999, 2) + infeasible);
}

}  // namespace
