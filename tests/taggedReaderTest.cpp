// End-to-end tests of the tagged problem file format. Every case writes one
// file into a fresh folder and runs karven1 on it with c = 10, as the plain
// reader's table does: an accepted file must show the statistics worked out
// by hand and complete the run; a rejected one must stop with exactly its
// one console line (exit 0, no results file); a malformed number must end
// the run with exit 1 and one line on standard error naming the file and the
// text. Last, an instance written in both formats must run identically.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "randomInstance.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

const std::string resultsName = "KRV1 for SALBP-1.out";
const std::string fileName = "p.alb";

const std::string countTag = "<number of tasks>\n";
const std::string cycleTag = "<cycle time>\n";
const std::string strengthTag = "<order strength>\n";
const std::string timesTag = "<task times>\n";
const std::string arcsTag = "<precedence relations>\n";
const std::string endTag = "<end>";

// The four tasks 5, 3, 6, 2 of the plain demo; task 1 before 2 and 3, both
// before 4. Five of the six task pairs are ordered (2 and 3 are not): 0.83.
const std::string demoCount = countTag + "4\n";
const std::string demoTimes = timesTag + "1 5\n2 3\n3 6\n4 2\n";
const std::string demoArcs = arcsTag + "1,2\n1,3\n2,4\n3,4\n";
const std::string demoOthers = cycleTag + "10\n" + strengthTag + "0.833\n";
const std::string demo = demoCount + demoOthers + demoTimes + demoArcs + endTag;

std::string demoStatistics() { return statisticsBlock(fileName, 10, 4, " 0.83", 16, 6, 2); }

std::string withCrLf(const std::string& text) {
    std::string out;
    for (char ch : text) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    return out;
}

enum Outcome {
    Accepted,   // the statistics block is the start of stdout; the run completes with a results line
    Stopped,    // stdout is exactly the expected text, exit 0, no results file
    Malformed,  // exit 1, stdout empty, one stderr line naming the file and the bad text
};

struct TaggedCase {
    const char* label;
    std::string content;
    Outcome outcome;
    std::string expected;  // statistics block, stop message, or the bad text
};

const std::string notTopological = "Graph is not numbered topologically!\n";
std::string missing(const std::string& tag) {
    return "Section " + tag.substr(0, tag.find('>') + 1) + " is missing from the tagged problem file!\n";
}

const std::vector<TaggedCase> taggedCases = {
    {"AsPublished", demo, Accepted, demoStatistics()},
    {"CrLfBlankLinesAndIndents",
     withCrLf("\n  \n" + countTag + "\n 4 \n\n" + timesTag + "1\t5\n 2  3\n\n3 6 \n4 2\n" + arcsTag + " 1, 2\n1 ,3\n2,4\n3,4\n" + endTag + "\n"),
     Accepted, demoStatistics()},
    {"SectionsInAnyOrder", demoArcs + demoTimes + demoOthers + demoCount + endTag, Accepted, demoStatistics()},
    {"TimesInAnyOrder", demoCount + timesTag + "4 2\n2 3\n1 5\n3 6\n" + demoArcs + endTag, Accepted, demoStatistics()},
    // the solver takes c from the command line: the two informative sections may be absent or hold anything
    {"WithoutCycleAndStrength", demoCount + demoTimes + demoArcs + endTag, Accepted, demoStatistics()},
    {"CycleAndStrengthIgnored", demoCount + cycleTag + "x y\n" + strengthTag + "high\n" + demoTimes + demoArcs + endTag,
     Accepted, demoStatistics()},
    {"NothingReadAfterEnd", demo + "\n<bogus>\n5,3\n", Accepted, demoStatistics()},
    {"NoArcs", demoCount + demoTimes + arcsTag + endTag, Accepted, statisticsBlock(fileName, 10, 4, " 0.00", 16, 6, 2)},
    {"HexadecimalNumbers", countTag + "$4\n" + timesTag + "1 5\n2 0x3\n3 6\nx4 2\n" + demoArcs + endTag, Accepted,
     demoStatistics()},
    {"NoTasks", countTag + "0\n" + timesTag + arcsTag + endTag, Accepted, statisticsBlock(fileName, 10, 0, " 0.00", 0, 0, 65535)},

    // sections missing, unknown, repeated or misplaced
    {"NoTaskCount", demoTimes + demoArcs + endTag, Stopped, missing(countTag)},
    {"NoTaskTimes", demoCount + demoArcs + endTag, Stopped, missing(timesTag)},
    {"NoPrecedences", demoCount + demoTimes + endTag, Stopped, missing(arcsTag)},
    {"CutBeforeEnd", demoCount + demoTimes + arcsTag + "1,2\n1,", Stopped, missing(endTag)},
    {"EndBeforeTimes", demoCount + endTag + "\n" + demoTimes + demoArcs, Stopped, missing(timesTag)},
    {"UnknownSection", demoCount + "<task time>\n1 5\n" + demoTimes + demoArcs + endTag, Stopped,
     "Unknown section <task time> in the tagged problem file!\n"},
    {"TagNotClosed", demoCount + "<task times\n" + demoArcs + endTag, Stopped,
     "Unknown section <task times in the tagged problem file!\n"},
    {"SectionTwice", demoCount + demoTimes + demoTimes + demoArcs + endTag, Stopped,
     "Section <task times> appears twice in the tagged problem file!\n"},
    {"CountSectionEmpty", countTag + demoTimes + demoArcs + endTag, Stopped,
     "Section <number of tasks> must hold one number!\n"},
    {"CountSectionTwoNumbers", countTag + "4 5\n" + demoTimes + demoArcs + endTag, Stopped,
     "Section <number of tasks> must hold one number!\n"},

    // the count and the times: the plain format's checks, and each task exactly once
    {"CountAbove1000", countTag + "1001\n" + timesTag + arcsTag + endTag, Stopped, "Number of Tasks exceeds allocated Memory\n"},
    {"NegativeCount", countTag + "-1\n" + timesTag + arcsTag + endTag, Stopped, "Number of Tasks exceeds allocated Memory\n"},
    {"TimeOutOfRange", demoCount + timesTag + "1 5\n2 1000001\n3 6\n4 2\n" + demoArcs + endTag, Stopped,
     "Task 2 has time 1000001; task times must lie within 0 to 1000000!\n"},
    {"TimeLineOneWord", demoCount + timesTag + "1 5\n2\n3 6\n4 2\n" + demoArcs + endTag, Stopped,
     "Malformed line \"2\" in section <task times>!\n"},
    {"TimeLineThreeWords", demoCount + timesTag + "1 5\n2 3 1\n3 6\n4 2\n" + demoArcs + endTag, Stopped,
     "Malformed line \"2 3 1\" in section <task times>!\n"},
    {"TimeOfTaskAboveCount", demoCount + timesTag + "1 5\n2 3\n3 6\n5 2\n" + demoArcs + endTag, Stopped,
     "Task time line \"5 2\" names a task outside 1 to 4!\n"},
    {"TimeOfTaskZero", demoCount + timesTag + "0 5\n" + demoArcs + endTag, Stopped,
     "Task time line \"0 5\" names a task outside 1 to 4!\n"},
    {"TaskTimedTwice", demoCount + timesTag + "1 5\n2 3\n2 6\n4 2\n" + demoArcs + endTag, Stopped,
     "Task 2 has two times!\n"},
    {"TaskWithoutTime", demoCount + timesTag + "1 5\n2 3\n4 2\n" + demoArcs + endTag, Stopped,
     "Task 3 has no time in section <task times>!\n"},

    // precedence lines: both sides must be task numbers 1..n with i < j
    {"ArcAgainstNumbering", demoCount + demoTimes + arcsTag + "1,2\n3,2\n" + endTag, Stopped, notTopological},
    {"SameTaskTwice", demoCount + demoTimes + arcsTag + "2,2\n" + endTag, Stopped, notTopological},
    {"ArcFromTaskZero", demoCount + demoTimes + arcsTag + "0,4\n" + endTag, Stopped,
     "Precedence relation 0,4 names a task outside 1 to 4!\n"},
    {"ArcToTaskAboveCount", demoCount + demoTimes + arcsTag + "3,9\n" + endTag, Stopped,
     "Precedence relation 3,9 names a task outside 1 to 4!\n"},
    {"ArcWithoutComma", demoCount + demoTimes + arcsTag + "1 2\n" + endTag, Stopped,
     "Malformed line \"1 2\" in section <precedence relations>!\n"},

    // malformed numbers are input errors, as in the plain format
    {"MalformedCount", countTag + "four\n" + demoTimes + demoArcs + endTag, Malformed, "four"},
    {"MalformedTime", demoCount + timesTag + "1 5\n2 3a\n3 6\n4 2\n" + demoArcs + endTag, Malformed, "3a"},
    {"MalformedTaskNumber", demoCount + timesTag + "1 5\n#2 3\n3 6\n4 2\n" + demoArcs + endTag, Malformed, "#2"},
    {"MalformedArcSide", demoCount + demoTimes + arcsTag + "1,2\n3,4x\n" + endTag, Malformed, "4x"},
    {"SecondCommaInArc", demoCount + demoTimes + arcsTag + "1,2,3\n" + endTag, Malformed, "2,3"},
};

void PrintTo(const TaggedCase& row, std::ostream* os) { *os << row.label; }

class TaggedTable : public ::testing::TestWithParam<TaggedCase> {};

TEST_P(TaggedTable, ConsoleExitStatusAndResultsFile) {
    const TaggedCase& row = GetParam();
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + fileName, row.content);
    const RunResult run = runKarvenWithin({fileName, "10"}, "", dir, 60);
    switch (row.outcome) {
        case Stopped:
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.out, row.expected);
            EXPECT_EQ(run.err, "");
            EXPECT_FALSE(fileExists(dir + "/" + resultsName));
            break;
        case Malformed:
            expectMalformedReport(run, dir, fileName, "\"" + row.expected + "\"");
            break;
        case Accepted:
            expectCompletedRun(run, dir, fileName, row.expected);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Tagged, TaggedTable, ::testing::ValuesIn(taggedCases),
                         [](const ::testing::TestParamInfo<TaggedCase>& info) { return std::string(info.param.label); });

struct FormatRun {
    RunResult run;
    std::vector<std::string> console;  // lines, the "Problem:" line and the seconds blanked
    std::vector<std::string> fields;   // of the results line, the name and the seconds blanked
};

FormatRun runFormat(const std::string& name, const std::string& content, int cycle) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/" + name, content);
    FormatRun result{runKarvenWithin({name, std::to_string(cycle)}, "", dir, 120), {}, {}};
    for (const std::string& line : splitLines(result.run.out)) {
        if (line.rfind("Problem:    ", 0) == 0) result.console.push_back("Problem: #");
        else if (line.rfind("Time in sec: ", 0) == 0) result.console.push_back("Time in sec: #");
        else result.console.push_back(line);
    }
    const std::vector<std::string> lines = splitLines(readTextFile(dir + "/" + resultsName));
    if (lines.size() == 1) {
        result.fields = splitFields(lines[0]);
        if (result.fields.size() > 3) {
            EXPECT_EQ(result.fields[0], name);
            result.fields[0] = result.fields[3] = "#";
        }
    }
    return result;
}

// The same instance as a plain and as a tagged file: the runs differ only in
// the file name and the elapsed seconds. One instance with a hand-made graph,
// two seeded random ones with ties and raised times.
TEST(TaggedConversion, BothFormatsRunIdentically) {
    struct Instance {
        int cycle;
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
    };
    std::vector<Instance> instances = {
        {15, {6, 4, 5, 7, 3, 8, 2, 6, 5, 4, 7, 3},
         {{1, 2}, {1, 3}, {2, 4}, {3, 5}, {3, 6}, {4, 7}, {5, 7}, {6, 8}, {7, 9}, {8, 10}, {9, 11}, {10, 11}, {11, 12}}},
    };
    std::mt19937 rng(20240611);
    for (const double density : {0.1, 0.3}) {
        const RandomInstance random = randomInstance(rng, 25, density);
        instances.push_back({random.cycle, random.times, random.arcs});
    }
    for (size_t k = 0; k < instances.size(); ++k) {
        SCOPED_TRACE("instance " + std::to_string(k));
        const Instance& instance = instances[k];
        const FormatRun plain = runFormat("p.in2", problemText(instance.times, instance.arcs), instance.cycle);
        const FormatRun tagged = runFormat("p.alb", taggedProblemText(instance.cycle, instance.times, instance.arcs), instance.cycle);
        ASSERT_EQ(plain.run.exitStatus, 0) << plain.run.err;
        EXPECT_EQ(tagged.run.exitStatus, 0) << tagged.run.err;
        ASSERT_GT(plain.fields.size(), 13u);
        EXPECT_EQ(tagged.console, plain.console);
        EXPECT_EQ(tagged.fields, plain.fields);
    }
}

}  // namespace
