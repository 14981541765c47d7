// End-to-end tests of the problem file reader. Every case writes one problem
// file into a fresh folder and runs karven1 on it. A rejected file must stop
// the run with exactly its one console line (the reader runs before any
// statistics are printed) and leave no results file behind; a malformed
// integer must end the run with exit status 1 and one line on standard
// error naming the file and the bad text; an accepted file must show the
// statistics worked out by hand below and complete the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runProgram.h"

namespace {

const std::string resultsName = "KRV1 for SALBP-1.out";
const std::string fileName = "p.in2";
const std::string notTopological = "Graph is not numbered topologically!\n";
const std::string tooManyTasks = "Number of Tasks exceeds allocated Memory\n";

// Eight tasks of time 1, then the given precedence lines. With n = 8 there
// are 28 task pairs, so P ordered pairs give the order strength P/28:
// 0 -> 0.00, 1 -> 0.04, 2 -> 0.07, 3 -> 0.11.
std::string eightTasks(const std::string& precedenceLines) {
    return "8\n1\n1\n1\n1\n1\n1\n1\n1\n" + precedenceLines;
}

std::string eightTasksStatistics(const std::string& orderStrength) {
    return statisticsBlock(fileName, 10, 8, orderStrength, 8, 1, 1);
}

enum Outcome {
    Accepted,   // the statistics block is the start of stdout; the run completes with a results line
    Stopped,    // stdout is exactly the expected text, exit 0, no results file
    Refused,    // stdout is one line that names the expected text, exit 0, no results file
    Malformed,  // exit 1, stdout empty, one stderr line naming the file and the bad text
};

struct ReaderCase {
    const char* label;
    std::string content;
    Outcome outcome;
    std::string expected;  // statistics block, stop message, or the bad text
    std::string cycle = "10";
};

std::string zeros(int count) { return std::string(static_cast<size_t>(count), '0'); }

const std::vector<ReaderCase> readerCases = {
    // precedence lines
    {"SameTaskTwice", eightTasks("2,2\n-1,-1\n"), Stopped, notTopological},
    {"ArcAgainstNumbering", eightTasks("5,3\n-1,-1\n"), Stopped, notTopological},
    {"ZeroBeforeTaskIgnored", eightTasks("0,4\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.00")},
    {"NoCommaIgnored", eightTasks("4\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.00")},
    {"BlankBeforeEndLineIsNoEndLine", eightTasks(" -1,-1\n"), Stopped, notTopological},
    {"TrailingBlankMakesJZero", eightTasks("3,7 \n-1,-1\n"), Stopped, notTopological},
    {"BlankBeforeCommaMakesIZero", eightTasks("3 ,7\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.00")},
    {"BlankAfterCommaHarmless", eightTasks("3, 7\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.04")},
    {"ArcGivenTwiceIsOneArc", eightTasks("1,2\n1,2\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.04")},
    {"SecondCommaMakesJZero", eightTasks("3,7,9\n-1,-1\n"), Stopped, notTopological},
    {"TabAfterCommaMakesJZero", eightTasks("3,\t7\n-1,-1\n"), Stopped, notTopological},
    {"BothZero", eightTasks("0,0\n-1,-1\n"), Stopped, notTopological},
    {"LettersBothZero", eightTasks("a,b\n-1,-1\n"), Stopped, notTopological},
    {"CommaOnly", eightTasks(",\n-1,-1\n"), Stopped, notTopological},
    {"BlanksOnlyLine", eightTasks("   \n-1,-1\n"), Stopped, notTopological},
    {"EmptyITextIgnored", eightTasks(",5\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.00")},
    {"NegativeJ", eightTasks("3,-7\n-1,-1\n"), Stopped, notTopological},
    {"ZeroBeforeNegative", eightTasks("0,-3\n-1,-1\n"), Stopped, notTopological},
    // 1->2 and 2->3 give 1->3 by closure: three ordered pairs
    {"EmptyLineSkipped", eightTasks("1,2\n\n2,3\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.11")},
    {"NoEndLineLastPairCounts", eightTasks("1,2\n2,3"), Accepted, eightTasksStatistics(" 0.11")},
    {"HexadecimalSides", eightTasks("x3,0x7\n$1,+2\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.07")},
    {"DashLineEndsList", eightTasks("-\n5,3\n"), Accepted, eightTasksStatistics(" 0.00")},
    {"NothingReadAfterEndLine", eightTasks("1,2\n-1,-1\n5,3\nzz\n"), Accepted, eightTasksStatistics(" 0.04")},
    {"LoneCarriageReturnDropped", eightTasks("1\r,2\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.04")},
    {"CarriageReturnLineEnds", eightTasks("1,2\r\n\r\n2,3\r\n-1,-1\r\n"), Accepted, eightTasksStatistics(" 0.11")},
    {"ZeroBeforeOutOfRangeIgnored", eightTasks("0,9\n-1,-1\n"), Accepted, eightTasksStatistics(" 0.00")},
    {"StopsAtFirstBadLine", eightTasks("1,2\n5,3\n3,4\n-1,-1\n"), Stopped, notTopological},
    {"PairOnLastTimeLineIgnored", "8\n1\n1\n1\n1\n1\n1\n1\n1 1,2\n-1,-1\n", Accepted, eightTasksStatistics(" 0.00")},
    {"ArcToTaskAboveCount", eightTasks("3,9\n-1,-1\n"), Stopped,
     "Precedence relation 3,9 names a task outside 1 to 8!\n"},
    {"ArcFromNegativeTask", eightTasks(" -2,5\n-1,-1\n"), Stopped,
     "Precedence relation -2,5 names a task outside 1 to 8!\n"},
    {"ArcBetweenTasksAboveCount", eightTasks("9,12\n-1,-1\n"), Stopped,
     "Precedence relation 9,12 names a task outside 1 to 8!\n"},

    // the count and the times
    {"FirstTimeOnCountLine", "7 5\n1\n1\n1\n1\n1\n1\n-1,-1\n", Accepted, statisticsBlock(fileName, 10, 7, " 0.00", 11, 5, 1)},
    {"WordAfterTimeIgnored", "3\n5 word\n1\n1\n-1,-1\n", Accepted, statisticsBlock(fileName, 10, 3, " 0.00", 7, 5, 1)},
    {"BlanksTabsAndEmptyLinesBeforeItems", "\n\n \t3\n\n 2\n\t4\n   1\n-1,-1\n", Accepted,
     statisticsBlock(fileName, 10, 3, " 0.00", 7, 4, 1)},
    {"MissingTimesAreZero", "3\n4\n", Accepted, statisticsBlock(fileName, 10, 3, " 0.00", 4, 4, 0)},
    {"CountOnly", "3\n", Accepted, statisticsBlock(fileName, 10, 3, " 0.00", 0, 0, 0)},
    {"FileEndsAfterLastTime", "2\n3\n4", Accepted, statisticsBlock(fileName, 10, 2, " 0.00", 7, 4, 3)},
    {"EmptyFileHasNoTasks", "", Accepted, statisticsBlock(fileName, 10, 0, " 0.00", 0, 0, 65535)},
    // tmin counts the task itself: 7 + 7 > 10 raises the only task to 10
    {"OneTask", "1\n7\n-1,-1\n", Accepted, statisticsBlock(fileName, 10, 1, " 0.00", 10, 10, 7)},
    {"HexadecimalTimes", "5\n$A\n0xA\nxA\n0XA\nX1e\n-1,-1\n", Accepted, statisticsBlock(fileName, 50, 5, " 0.00", 70, 30, 10),
     "50"},
    {"HexadecimalCount", "x2\n1\n+2\n-1,-1\n", Accepted, statisticsBlock(fileName, 10, 2, " 0.00", 3, 2, 1)},
    // a token holds at most 32 characters: 32 zeros followed by a 7 read as 0, the 7 skipped with the rest of the line
    {"TokenOf32Characters", "2\n" + zeros(31) + "5\n" + zeros(32) + "7\n-1,-1\n", Accepted,
     statisticsBlock(fileName, 10, 2, " 0.00", 5, 5, 0)},
    {"LargestTimeAccepted", "1\n1000000\n-1,-1\n", Accepted,
     statisticsBlock(fileName, 1000000, 1, " 0.00", 1000000, 1000000, 1000000), "1000000"},
    // times outside 0 to 1000000 are refused with one line naming the time
    {"NegativeTime", "3\n1\n-1\n1\n-1,-1\n", Refused, "-1"},
    {"TimeAboveLimit", "3\n1\n1000001\n1\n-1,-1\n", Refused, "1000001", "2000000"},
    {"CountAbove1000", "1001\n", Stopped, tooManyTasks},
    {"NegativeCount", "-1\n1\n", Stopped, tooManyTasks},
    {"LettersAfterTime", "3\n5abc\n1\n1\n-1,-1\n", Malformed, "5abc"},
    {"MalformedCount", "abc\n1\n", Malformed, "abc"},
    {"DigitsThenLetterInCount", "3x\n1\n1\n1\n", Malformed, "3x"},
    {"HexPrefixWithoutDigits", "2\n0x\n1\n-1,-1\n", Malformed, "0x"},
    {"SignWithoutDigits", "2\n1\n+\n-1,-1\n", Malformed, "+"},
    // one time short: the first precedence line is read as the last time
    {"PairReadAsTime", "3\n1\n1\n1,2\n-1,-1\n", Malformed, "1,2"},
};

void PrintTo(const ReaderCase& row, std::ostream* os) { *os << row.label; }

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, ConsoleExitStatusAndResultsFile) {
    const ReaderCase& row = GetParam();
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + fileName, row.content);
    const RunResult run = runKarvenWithin({fileName, row.cycle}, "", dir, 60);
    switch (row.outcome) {
        case Stopped:
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.out, row.expected);
            EXPECT_EQ(run.err, "");
            EXPECT_FALSE(fileExists(dir + "/" + resultsName));
            break;
        case Refused: {
            EXPECT_EQ(run.exitStatus, 0);
            const std::vector<std::string> lines = splitLines(run.out);
            ASSERT_EQ(lines.size(), 1u) << run.out;
            EXPECT_NE(lines[0].find(row.expected), std::string::npos) << lines[0];
            EXPECT_EQ(run.err, "");
            EXPECT_FALSE(fileExists(dir + "/" + resultsName));
            break;
        }
        case Malformed:
            expectMalformedReport(run, dir, fileName, row.expected);
            break;
        case Accepted:
            expectCompletedRun(run, dir, fileName, row.expected);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderTable, ::testing::ValuesIn(readerCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.label); });

TEST(ReaderOpen, MissingFileAndFolderAreNotFound) {
    const std::string dir = makeScratchDir();
    ASSERT_EQ(system(("mkdir '" + dir + "/folder.in2'").c_str()), 0);
    for (const std::string name : {"absent.in2", "folder.in2"}) {
        SCOPED_TRACE(name);
        const RunResult run = runKarvenWithin({name, "10"}, "", dir, 60);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "Input file not found!\n");
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(fileExists(dir + "/" + resultsName));
    }
}

// The console with the "Time in sec: " value blanked, and the results line
// with its seconds field blanked: what two runs on equal instances share.
std::string withoutSeconds(const std::string& text, bool resultsLine) {
    std::string out;
    for (const std::string& line : splitLines(text)) {
        if (resultsLine) {
            std::vector<std::string> fields = splitFields(line);
            if (fields.size() > 3) fields[3] = "#";
            for (size_t k = 0; k < fields.size(); ++k) out += (k ? "\t" : "") + fields[k];
            out += "\n";
        } else {
            out += (line.rfind("Time in sec: ", 0) == 0 ? std::string("Time in sec: #") : line) + "\n";
        }
    }
    return out;
}

struct FullRun {
    RunResult run;
    std::string results;
};

FullRun solveText(const std::string& content, const std::string& cycle) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + fileName, content);
    FullRun full{runKarvenWithin({fileName, cycle}, "", dir, 120), ""};
    full.results = readTextFile(dir + "/" + resultsName);
    return full;
}

// Twelve tasks with a precedence graph, once as LF text with the end line,
// and in variants that must read the same. Ordered pairs by closure: task 1
// reaches 11 tasks, 2 reaches 5, 3 reaches 8, 4, 5 and 6 reach 4 each, 7 and 8
// reach 3, 9 and 10 reach 2, 11 reaches 1: 47 of 66 pairs, 0.71.
const std::string twelveTasks =
    "12\n6\n4\n5\n7\n3\n8\n2\n6\n5\n4\n7\n3\n"
    "1,2\n1,3\n2,4\n3,5\n3,6\n4,7\n5,7\n6,8\n7,9\n8,10\n9,11\n10,11\n11,12\n-1,-1\n";

TEST(ReaderVariants, EndLineAndLineEndsDoNotChangeTheRun) {
    const FullRun plain = solveText(twelveTasks, "15");
    ASSERT_EQ(plain.run.exitStatus, 0) << plain.run.err;
    const std::string statistics = statisticsBlock(fileName, 15, 12, " 0.71", 60, 8, 2);
    ASSERT_EQ(plain.run.out.substr(0, statistics.size()), statistics);
    ASSERT_FALSE(plain.results.empty());

    std::string noEndLine = twelveTasks.substr(0, twelveTasks.size() - std::string("\n-1,-1\n").size());
    std::string crlf;
    for (char ch : twelveTasks) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string endLineNoLineEnd = twelveTasks.substr(0, twelveTasks.size() - 1);
    for (const auto& [label, text] : std::vector<std::pair<std::string, std::string>>{
             {"without end line", noEndLine}, {"CR LF", crlf}, {"end line without line end", endLineNoLineEnd}}) {
        SCOPED_TRACE(label);
        const FullRun other = solveText(text, "15");
        EXPECT_EQ(other.run.exitStatus, 0) << other.run.err;
        EXPECT_EQ(withoutSeconds(other.run.out, false), withoutSeconds(plain.run.out, false));
        EXPECT_EQ(withoutSeconds(other.results, true), withoutSeconds(plain.results, true));
    }
}

// 1000 tasks of time 1 and no arcs fit into one station of c = 1000.
TEST(ReaderCount, ThousandTasksAccepted) {
    std::string text = "1000\n";
    for (int j = 0; j < 1000; ++j) text += "1\n";
    text += "-1,-1\n";
    const FullRun full = solveText(text, "1000");
    EXPECT_EQ(full.run.exitStatus, 0) << full.run.err;
    const std::string expected = statisticsBlock(fileName, 1000, 1000, " 0.00", 1000, 1, 1);
    EXPECT_EQ(full.run.out.substr(0, expected.size()), expected);
    EXPECT_NE(full.run.out.find("\nMinimal number of stations: 1\n"), std::string::npos) << full.run.out;
}

}  // namespace
