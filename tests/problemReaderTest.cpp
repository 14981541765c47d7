// Unit tests of the shared problem reader and of the shared solution check,
// called in process. The messages and the reading rules of both formats are
// tested end to end through karven1 (readerTest, taggedReaderTest,
// malformedTest); here the value the reader returns is tested: what it holds,
// that the limits are the caller's, that the three sources agree, and that
// no read leaves anything behind for the next one.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "io/assignmentCheck.h"
#include "io/problemReader.h"
#include "runProgram.h"

namespace {

using Arcs = std::vector<std::pair<int64_t, int64_t>>;

// The first number bounds the task count and the second one task time, both inclusive: 1000000
// passes under these limits while 1000001 and a count of 1001 are refused.
const ReaderLimits programLimits{1000, 1000000};
// Here times may reach 2^40 = 1099511627776, far past 32 bits, so texts refused under the limits
// above can be read again and accepted.
const ReaderLimits largeLimits{INT32_MAX, int64_t{1} << 40};

// The name "p.in2" is fixed, yet tagged texts pass through here too and are expected to come back
// as tagged, so the content and not the name has to decide the format.
ReadOutcome readText(const std::string& text, const ReaderLimits& limits = programLimits) {
    return readProblemText(text, "p.in2", limits, "karven1");
}

// EXPECT rather than ASSERT, so one mismatch does not hide the others. A field added to the
// outcome has to be added here as well, or the source and state tests will not notice when it
// differs.
void expectSameOutcome(const ReadOutcome& a, const ReadOutcome& b) {
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.message, b.message);
    EXPECT_EQ(a.data.times, b.data.times);
    EXPECT_EQ(a.data.arcs, b.data.arcs);
    EXPECT_EQ(a.data.tagged, b.data.tagged);
    EXPECT_EQ(a.data.hasCycleTime, b.data.hasCycleTime);
    EXPECT_EQ(a.data.cycleTime, b.data.cycleTime);
}

// The time lines run from task n down to 1, so a reader that ignored the task numbers would return
// the times reversed. Task j gets j % 7 + 1: for n = 4 the file lists 5, 4, 3, 2 and the reader
// must give {2, 3, 4, 5}. The cycle section and the arc lines go in verbatim, so each must be
// empty or end with a newline.
std::string taggedText(int n, const std::string& cycleSection, const std::string& arcLines) {
    std::string text = "<number of tasks>\n" + std::to_string(n) + "\n" + cycleSection + "<task times>\n";
    for (int j = n; j >= 1; --j) text += std::to_string(j) + " " + std::to_string(j % 7 + 1) + "\n";
    return text + "<precedence relations>\n" + arcLines + "<end>\n";
}

TEST(ProblemReaderValue, PlainFileGivesTimesAndArcsInFileOrder) {
    // "0,4" names no pair, the empty line carries none, "1,2" stands twice,
    // nothing after the end line is read; the pair on the last time line is
    // not a precedence.
    const ReadOutcome read = readText("5\n3\n1000000\n7 1,2\n2\n0\n3,5\n1,2\n0,4\n\n2,4\n1,2\n-1,-1\n5,1\n");
    ASSERT_EQ(read.status, ReadDone) << read.message;
    EXPECT_EQ(read.message, "");
    EXPECT_EQ(read.data.times, (std::vector<int64_t>{3, 1000000, 7, 2, 0}));
    EXPECT_EQ(read.data.arcs, (Arcs{{3, 5}, {1, 2}, {2, 4}, {1, 2}}));
    EXPECT_FALSE(read.data.tagged);
    EXPECT_FALSE(read.data.hasCycleTime);
}

// The count line alone fixes the size of the result: four tasks with a single time line give 6 and
// three zeros. The text also has no end line, which must not count as a failure.
TEST(ProblemReaderValue, MissingTimesReadAsZero) {
    const ReadOutcome read = readText("4\n6\n");
    ASSERT_EQ(read.status, ReadDone) << read.message;
    EXPECT_EQ(read.data.times, (std::vector<int64_t>{6, 0, 0, 0}));
}

// "$1F" is hexadecimal, 16 + 15 = 31. The blank in "1, 2" is accepted, and the pair 3,4 given
// twice is kept twice, in file order.
TEST(ProblemReaderValue, TaggedFileGivesTimesByTaskAndItsCycleTime) {
    const ReadOutcome read = readText(taggedText(4, "<cycle time>\n$1F\n", "3,4\n1, 2\n3,4\n"));
    ASSERT_EQ(read.status, ReadDone) << read.message;
    EXPECT_EQ(read.data.times, (std::vector<int64_t>{2, 3, 4, 5}));
    EXPECT_EQ(read.data.arcs, (Arcs{{3, 4}, {1, 2}, {3, 4}}));
    EXPECT_TRUE(read.data.tagged);
    EXPECT_TRUE(read.data.hasCycleTime);
    EXPECT_EQ(read.data.cycleTime, 31);

    // a cycle-time section the solver cannot use leaves the file readable
    for (const std::string section : {"", "<cycle time>\n", "<cycle time>\nx y\n", "<cycle time>\n10\n20\n"}) {
        SCOPED_TRACE(section);
        const ReadOutcome other = readText(taggedText(4, section, ""));
        ASSERT_EQ(other.status, ReadDone) << other.message;
        EXPECT_FALSE(other.data.hasCycleTime);
    }
}

// A row pairs one text with the limits it is read under. The default of zero tasks makes a stopped
// row also demand that no times come back.
struct LimitCase {
    const char* label;
    std::string text;
    ReaderLimits limits;
    ReadStatus status;
    std::string message;  // for ReadDone: empty
    size_t tasks = 0;     // for ReadDone
};

// Tasks 1 to n - 1 have time 1, so only the last one can break the time limit and a message must
// name task n. The last time is passed as text, which lets a row write it in hexadecimal.
std::string plainTasks(int n, const std::string& lastTime) {
    std::string text = std::to_string(n) + "\n";
    for (int j = 1; j < n; ++j) text += "1\n";
    return text + lastTime + "\n-1,-1\n";
}

// Several texts stand here twice, once under each set of limits, so that only the limits can
// explain the different outcome. The large time limit is tested on both sides: 1099511627776 =
// 2^40 is accepted, and $10000000001 = 2^40 + 1 is refused, with the message quoting it in
// decimal.
const std::vector<LimitCase> limitCases = {
    {"CountAboveProgramLimit", plainTasks(1001, "1"), programLimits, ReadStopped, "Number of Tasks exceeds allocated Memory"},
    {"CountAboveProgramLimitAccepted", plainTasks(1001, "1"), largeLimits, ReadDone, "", 1001},
    {"TaggedCountAccepted", taggedText(1500, "", "1,1500\n"), largeLimits, ReadDone, "", 1500},
    {"TaggedArcQuotesLargeCount", taggedText(1001, "", "1,1002\n"), largeLimits, ReadStopped,
     "Precedence relation 1,1002 names a task outside 1 to 1001!"},
    {"TimeAboveProgramLimit", plainTasks(2, "1000001"), programLimits, ReadStopped,
     "Task 2 has time 1000001; task times must lie within 0 to 1000000!"},
    {"TimeAboveProgramLimitAccepted", plainTasks(2, "1000001"), largeLimits, ReadDone, "", 2},
    {"SixtyFourBitTimeAccepted", plainTasks(2, "1099511627776"), largeLimits, ReadDone, "", 2},
    {"TimeAboveLargeLimitQuotesIt", plainTasks(2, "$10000000001"), largeLimits, ReadStopped,
     "Task 2 has time 1099511627777; task times must lie within 0 to 1099511627776!"},
    {"TaggedTimeQuotesLimit", "<number of tasks>\n1\n<task times>\n1 12\n<precedence relations>\n<end>\n", {10, 10},
     ReadStopped, "Task 1 has time 12; task times must lie within 0 to 10!"},
    // the count alone takes no memory: few lines for a huge count stop at the first task without a time
    {"TaggedHugeCountFewLines", "<number of tasks>\n1000000000000\n<task times>\n3 1\n1 1\n<precedence relations>\n<end>\n",
     {int64_t{1} << 50, 10}, ReadStopped, "Task 2 has no time in section <task times>!"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const LimitCase& row, std::ostream* os) { *os << row.label; }

class ReaderLimitTable : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ReaderLimitTable, LimitsAreTheCallers) {
    const LimitCase& row = GetParam();
    const ReadOutcome read = readText(row.text, row.limits);
    EXPECT_EQ(read.status, row.status);
    EXPECT_EQ(read.message, row.message);
    EXPECT_EQ(read.data.times.size(), row.tasks);
}

// The labels become parts of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Reader, ReaderLimitTable, ::testing::ValuesIn(limitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.label); });

// 4294967301 is 2^32 + 5, so a time cut to 32 bits would read as 5, and 2^40 would read as 0.
TEST(ProblemReaderValue, SixtyFourBitTimesKeptWhole) {
    const ReadOutcome read = readText("2\n1099511627776\n4294967301\n1,2\n", largeLimits);
    ASSERT_EQ(read.status, ReadDone) << read.message;
    EXPECT_EQ(read.data.times, (std::vector<int64_t>{int64_t{1} << 40, 4294967301}));
}

TEST(ProblemReaderValue, StopsAndFailuresCarryOneLineAndNoData) {
    // a failure names the program and the file as the caller gives them
    const ReadOutcome bad = readProblemText("<number of tasks>\n\x1b[2J\n<task times>\n<precedence relations>\n<end>\n",
                                            "in memory", largeLimits, "karven");
    // The escape byte in the text must appear in the message as the four printable characters
    // \x1b, so that quoting file content cannot send control codes to a terminal.
    EXPECT_EQ(bad.status, ReadFailed);
    EXPECT_EQ(bad.message, "karven: in memory: invalid integer \"\\x1b[2J\"");
    EXPECT_TRUE(bad.data.times.empty());
    EXPECT_FALSE(bad.data.tagged);

    // The pair 1,2 is valid and read before 3,2 runs from a higher to a lower number. The arcs
    // must still be empty, since a stopped read hands out nothing it had gathered so far.
    const ReadOutcome stopped = readText("3\n1\n1\n1\n1,2\n3,2\n");
    EXPECT_EQ(stopped.status, ReadStopped);
    EXPECT_EQ(stopped.message, "Graph is not numbered topologically!");
    EXPECT_TRUE(stopped.data.times.empty());
    EXPECT_TRUE(stopped.data.arcs.empty());

    const std::string dir = makeScratchDir();
    // The second name is the directory itself, which exists but is no input file; it must be
    // answered like an absent one.
    for (const std::string& name : {dir + "/absent.in2", dir}) {
        const ReadOutcome missing = readProblemData(name, name, programLimits, "karven1");
        EXPECT_EQ(missing.status, ReadStopped);
        EXPECT_EQ(missing.message, "Input file not found!");
    }
}

// Every file of the malformed corpus and the examples, read from the file,
// from its text and from an open stream: the three outcomes are the same.
TEST(ProblemReaderSources, FileTextAndStreamAgree) {
    int files = 0;
    for (const std::string folder : {"/tests/malformed", "/examples", "/tests/fuzz/seeds/reader"}) {
        const std::string path = std::string(KARVEN_SOURCE_DIR) + folder;
        DIR* dir = opendir(path.c_str());
        ASSERT_NE(dir, nullptr) << path;
        while (const dirent* entry = readdir(dir)) {
            // Skips the entries "." and ".." along with hidden files.
            if (entry->d_name[0] == '.') continue;
            const std::string name = path + "/" + entry->d_name;
            SCOPED_TRACE(name);
            const ReadOutcome fromFile = readProblemData(name, name, programLimits, "karven1");
            // All three calls get the same name, because failure messages quote it and would
            // differ otherwise.
            expectSameOutcome(readProblemText(readTextFile(name), name, programLimits, "karven1"), fromFile);
            FILE* stream = std::fopen(name.c_str(), "rb");
            ASSERT_NE(stream, nullptr);
            expectSameOutcome(readProblemStream(stream, name, programLimits, "karven1"), fromFile);
            // The stream stays the caller's: the reader must leave it open, or this would close it
            // a second time.
            std::fclose(stream);
            ++files;
        }
        closedir(dir);
    }
    // Without a minimum count the test would pass on empty folders, having compared nothing.
    EXPECT_GT(files, 50);
}

TEST(ProblemReaderState, NothingCarriesOverBetweenReads) {
    std::string bigArcs;
    for (int j = 1; j < 1000; ++j) bigArcs += std::to_string(j) + "," + std::to_string(j + 1) + "\n";
    const std::string big = taggedText(1000, "<cycle time>\n77\n", bigArcs);
    const std::string small = taggedText(3, "", "1,3\n");
    const std::string plain = "2\n4\n5\n";

    // These references are taken before the big file is read. Its 1000 times, 999 arcs and cycle
    // time 77 are what could leak into the smaller problems, which have no cycle time of their
    // own.
    const ReadOutcome smallAlone = readText(small);
    const ReadOutcome plainAlone = readText(plain);
    ASSERT_EQ(readText(big).status, ReadDone);
    expectSameOutcome(readText(small), smallAlone);
    // Two equally wrong outcomes would compare as equal, so the reference is checked against fixed
    // values too.
    EXPECT_EQ(smallAlone.data.times, (std::vector<int64_t>{2, 3, 4}));
    EXPECT_FALSE(smallAlone.data.hasCycleTime);
    ASSERT_EQ(readText(big).status, ReadDone);
    expectSameOutcome(readText(plain), plainAlone);
    EXPECT_EQ(plainAlone.data.times, (std::vector<int64_t>{4, 5}));

    // readers side by side in threads each get their own problem
    const std::vector<std::string> texts = {big, small, plain, "3\n1\n1\n1\n3,1\n"};
    std::vector<ReadOutcome> alone;
    for (const std::string& text : texts) alone.push_back(readText(text));
    // The outer vector gets its full size before any thread starts and each thread appends only to
    // its own element, so no lock is needed. The last text has a backward arc, which puts stopped
    // reads next to successful ones.
    std::vector<std::vector<ReadOutcome>> results(texts.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < texts.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs; the rest is captured by reference and outlives the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) results[t].push_back(readText(texts[t]));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < texts.size(); ++t) {
        for (const ReadOutcome& read : results[t]) expectSameOutcome(read, alone[t]);
    }
}

// The value -1 marks a cycle time that was not written: every status but the found one must leave
// the caller's variable alone. Sections missing elsewhere in the file do no harm, but an unknown
// tag makes even a good number malformed.
TEST(ProblemReaderCycleSection, StatusOfEachKindOfFile) {
    const std::string dir = makeScratchDir();
    const struct {
        const char* label;
        std::string text;
        CycleSectionStatus status;
        int64_t cycle;
    } cases[] = {
        {"found", taggedText(2, "<cycle time>\n 0x10 \n", ""), CycleSectionFound, 16},
        // the rest of the file is not judged
        {"found in a rejected file", "<cycle time>\n9\n<task times>\n1\n", CycleSectionFound, 9},
        {"plain", "2\n1\n1\n", CycleFileNotTagged, -1},
        {"missing", taggedText(2, "", ""), CycleSectionMissing, -1},
        {"two numbers", taggedText(2, "<cycle time>\n10 20\n", ""), CycleSectionMalformed, -1},
        {"broken tags", "<cycle time>\n10\n<bogus>\n", CycleSectionMalformed, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        writeTextFile(dir + "/p.alb", row.text);
        int64_t cycle = -1;
        EXPECT_EQ(readTaggedCycleTime(dir + "/p.alb", cycle), row.status);
        EXPECT_EQ(cycle, row.cycle);
    }
    int64_t cycle = -1;
    EXPECT_EQ(readTaggedCycleTime(dir + "/absent.alb", cycle), CycleFileUnreadable);
}

// The shared solution check, on the four tasks 5, 3, 6, 2 with 1 before 2
// and 3, both before 4, c = 10, unless a case says otherwise.
struct CheckCase {
    const char* label;
    std::vector<int64_t> times;
    Arcs arcs;
    int64_t cycle;
    std::vector<int64_t> stations;
    int64_t m;
    std::vector<std::string> faults;
};

const std::vector<int64_t> demoTimes = {5, 3, 6, 2};
const Arcs demoArcs = {{1, 2}, {1, 3}, {2, 4}, {3, 4}};

// In EveryKindInOrder the arcs that touch tasks 1 and 2 bring no fault of their own, since those
// tasks are already outside; only 3 before 4 is reported. A wrong number of stations is reported
// alone. In SixtyFourBitTimes the load 2^41 is one above c, and the arc within one station is
// allowed.
const std::vector<CheckCase> checkCases = {
    {"Valid", demoTimes, demoArcs, 10, {1, 1, 2, 2}, 2, {}},
    {"EmptyLastStation", demoTimes, demoArcs, 10, {1, 1, 2, 2}, 3, {"station 3 holds no task"}},
    // a count far above the tasks is one run of empty stations
    {"CountFarAboveTasks", demoTimes, demoArcs, 10, {1, 1, 2, 2}, 1000000000000000,
     {"stations 3 to 1000000000000000 hold no task"}},
    // every kind, in order: tasks outside by number, arcs run backwards, then by station
    {"EveryKindInOrder", demoTimes, demoArcs, 5, {4, 0, 3, 1}, 3,
     {"task 1 is in station 4, outside 1 to 3", "task 2 is in station 0, outside 1 to 3",
      "task 3 in station 3 precedes task 4 in station 1", "station 2 holds no task", "station 3 has time 6 above c = 5"}},
    {"OrderThenStationTimes", demoTimes, demoArcs, 10, {2, 1, 2, 2}, 2,
     {"task 1 in station 2 precedes task 2 in station 1", "station 2 has time 13 above c = 10"}},
    {"EmptyRunBeforeOverload", {6, 6}, {}, 10, {3, 3}, 3,
     {"stations 1 to 2 hold no task", "station 3 has time 12 above c = 10"}},
    {"ArcNamedTwiceReportedOnce", {1, 1}, {{1, 2}, {1, 2}}, 10, {2, 1}, 2,
     {"task 1 in station 2 precedes task 2 in station 1"}},
    {"StationCount", demoTimes, demoArcs, 10, {1, 1, 2}, 2, {"3 stations given for 4 tasks"}},
    {"SixtyFourBitTimes", {int64_t{1} << 40, int64_t{1} << 40}, {{1, 2}}, (int64_t{1} << 41) - 1, {1, 1}, 1,
     {"station 1 has time 2199023255552 above c = 2199023255551"}},
};

void PrintTo(const CheckCase& row, std::ostream* os) { *os << row.label; }

class AssignmentCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(AssignmentCheckTable, OneTextPerFault) {
    const CheckCase& row = GetParam();
    // Only times and arcs are filled in; the cycle time reaches the check as an argument, not
    // through the problem.
    ProblemData problem;
    problem.times = row.times;
    problem.arcs = row.arcs;
    EXPECT_EQ(checkAssignment(problem, row.cycle, row.stations, row.m), row.faults);
}

INSTANTIATE_TEST_SUITE_P(Check, AssignmentCheckTable, ::testing::ValuesIn(checkCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.label); });

}  // namespace
