// Tests of karven-batch, run as a real process over small generated
// instances. The batch's results lines must be exactly the lines of runs of
// karven1 by hand (seconds aside); every outcome (optimal, timed out,
// killed, stopped, failed) must be recorded as such; the summary must count
// them, check every line and compare with known optima computed by an
// independent dynamic program; resuming, a hard kill of the batch, Ctrl-C
// and fifty runs side by side must leave every line exactly once and whole;
// the job list must run under GNU parallel (skipped when it is not
// installed) and merge back, whatever the file names hold; every usage
// error names the option and what is wrong with it; and with --engine karven
// the second solver runs with its own command line in the same run folders,
// its lines (beyond 254 stations too) settled, checked and summed the same.
// compare reads the tables of two batches: it counts per group, names every
// instance on which they differ and fails loudly on contradicting optima.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "optimum.h"
#include "randomInstance.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

const std::string batch = KARVEN_BATCH_BINARY;
const std::string resultsName = "KRV1 for SALBP-1.out";

// The arguments of a batch with karven1 as its engine unless they name one:
// most tests here stand for karven1 by scripts of its command line.
std::vector<std::string> withEngine(std::vector<std::string> args) {
    if (std::find(args.begin(), args.end(), "--engine") != args.end()) return args;
    if (!args.empty() && args[0] == "compare") return args;
    const bool mode = !args.empty() && (args[0] == "run" || args[0] == "plan" || args[0] == "merge");
    args.insert(args.begin() + (mode ? 1 : 0), {"--engine", "karven1"});
    return args;
}

// The run folder of the instance and cycle time under work (named by them
// and the tag of the settings); empty when there is none.
std::string runFolderOf(const std::string& work, const std::string& nameAndCycle) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(work, error)) {
        if (entry.path().filename().string().rfind(nameAndCycle + "-s", 0) == 0) return entry.path().string();
    }
    return "";
}

ToolResult runBatch(const std::vector<std::string>& args, const std::string& dir) {
    return runTool(batch, withEngine(args), dir);
}

struct Generated {
    std::string name;
    int optimum;
};

// Writes count tagged instances name_1 .. name_count (14 tasks, c = 10) into
// dir/folder and returns their names with the optimum of each.
std::vector<Generated> writeInstances(const std::string& dir, const std::string& folder, const std::string& name,
                                      int count, unsigned seed) {
    mkdir((dir + "/" + folder).c_str(), 0755);
    std::mt19937 rng(seed);
    std::vector<Generated> made;
    for (int k = 1; k <= count; ++k) {
        const RandomInstance instance = randomInstance(rng, 14, 0.2);
        const std::string file = name + "_" + std::to_string(k) + ".alb";
        writeTextFile(dir + "/" + folder + "/" + file, taggedProblemText(instance.cycle, instance.times, instance.arcs));
        made.push_back({file, optimalStationCount(instance.cycle, instance.times, instance.arcs)});
    }
    return made;
}

// The results file's lines by name; fails the test on a torn or repeated line.
std::map<std::string, std::string> linesByName(const std::string& path) {
    const std::string text = readTextFile(path);
    std::map<std::string, std::string> byName;
    EXPECT_TRUE(text.empty() || (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n")) << "torn last line";
    for (const std::string& line : linesOf(text)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << line;
        const std::vector<std::string> fields = splitFields(line.substr(0, line.size() - 1));
        EXPECT_GE(fields.size(), 13u) << line;
        EXPECT_EQ(fields.size() > 12 ? fields[12] : "", "Task assignments:") << line;
        EXPECT_TRUE(byName.emplace(fields[0], line).second) << "repeated line " << fields[0];
    }
    return byName;
}

std::string withoutSeconds(const std::string& line) {
    std::vector<std::string> fields = splitFields(line);
    if (fields.size() > 3) fields[3] = "#";
    std::string out;
    for (size_t k = 0; k < fields.size(); ++k) out += (k ? "\t" : "") + fields[k];
    return out;
}

// CSV rows by name (no field of these tests holds a comma or a quote).
std::map<std::string, std::vector<std::string>> csvByName(const std::string& path) {
    std::map<std::string, std::vector<std::string>> rows;
    const std::vector<std::string> lines = linesOf(readTextFile(path));
    EXPECT_FALSE(lines.empty());
    for (size_t k = 1; k < lines.size(); ++k) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            const size_t comma = lines[k].find(',', start);
            fields.push_back(lines[k].substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows[fields[0]] = fields;
    }
    return rows;
}

enum CsvColumn { NameColumn, GroupColumn, InstanceColumn, CycleColumn, OutcomeColumn, StationsColumn, LowerColumn,
                 SecondsColumn, NodesColumn, CheckColumn, OptimumColumn, NoteColumn };

// The summary row of a group: the numbers after its name.
std::vector<std::string> summaryRow(const std::string& out, const std::string& group) {
    for (const std::string& line : linesOf(out)) {
        if (line.rfind(group + " ", 0) != 0) continue;
        std::vector<std::string> words;
        size_t pos = group.size();
        while (pos < line.size()) {
            while (pos < line.size() && line[pos] == ' ') ++pos;
            const size_t start = pos;
            while (pos < line.size() && line[pos] != ' ') ++pos;
            if (pos > start) words.push_back(line.substr(start, pos - start));
        }
        return words;
    }
    return {};
}

// runs, optimal, timeout, killed, stopped, failed, not-run, bad-check
std::vector<std::string> counts(const std::vector<std::string>& row) {
    return row.size() >= 8 ? std::vector<std::string>(row.begin(), row.begin() + 8) : row;
}

// A folder of two groups, a manifest with a plain file, a file whose cycle
// time is too small (stopped) and one with a malformed time (failed): the
// lines equal karven1's own, the CSV and the summary count every outcome,
// the optima agree, the plot has a curve per group.
TEST(BatchRun, LinesOutcomesSummaryCsvAndPlot) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> alpha = writeInstances(dir, "set", "alpha", 5, 11);
    const std::vector<Generated> beta = writeInstances(dir, "set", "beta", 3, 12);
    writeTextFile(dir + "/plain.in2", problemText({5, 3, 6, 2}, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}));
    writeTextFile(dir + "/wide.in2", problemText({5, 12}, {}));
    writeTextFile(dir + "/broken.in2", "2\n5\n3x\n-1,-1\n");
    writeTextFile(dir + "/list.tsv", "file\tc\tlimit\n# the demo, solved to 2 stations\nplain.in2\t10\nwide.in2\t10\t5\nbroken.in2\t10\n");
    std::string optima = "name\tc\tstations\nplain\t10\t2\n";
    for (const auto& set : {alpha, beta}) {
        for (const Generated& made : set) optima += made.name + "\t10\t" + std::to_string(made.optimum) + "\n";
    }
    writeTextFile(dir + "/optima.tsv", optima);

    const ToolResult run = runBatch({"set", "-m", "list.tsv", "-j", "4", "-l", "20", "--optima", "optima.tsv",
                                           "--csv", "runs.csv", "--plot", "plot.svg", "--progress", "0"},
                                   dir);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;  // the broken file failed
    EXPECT_EQ(counts(summaryRow(run.out, "alpha")), (std::vector<std::string>{"5", "5", "0", "0", "0", "0", "0", "0"})) << run.out;
    EXPECT_EQ(counts(summaryRow(run.out, "beta")), (std::vector<std::string>{"3", "3", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(counts(summaryRow(run.out, "plain")), (std::vector<std::string>{"1", "1", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(counts(summaryRow(run.out, "wide")), (std::vector<std::string>{"1", "0", "0", "0", "1", "0", "0", "0"}));
    EXPECT_EQ(counts(summaryRow(run.out, "broken")), (std::vector<std::string>{"1", "0", "0", "0", "0", "1", "0", "0"}));
    EXPECT_EQ(counts(summaryRow(run.out, "all")), (std::vector<std::string>{"11", "9", "0", "0", "1", "1", "0", "0"}));
    EXPECT_EQ(run.out.find("WRONG OPTIMUM"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FAILED: broken.in2 (c = 10): exit status 1: karven1: broken.in2: invalid integer \"3x\""),
              std::string::npos) << run.out;

    // each line is the line of a run by hand in a folder of its own
    const std::map<std::string, std::string> lines = linesByName(dir + "/" + resultsName);
    EXPECT_EQ(lines.size(), 9u);
    for (const auto& [name, line] : lines) {
        SCOPED_TRACE(name);
        const std::string own = makeScratchDir();
        const std::string source = name == "plain.in2" ? dir + "/plain.in2" : dir + "/set/" + name;
        ASSERT_EQ(symlink(source.c_str(), (own + "/" + name).c_str()), 0);
        ASSERT_EQ(runKarvenWithin({name, "10", "20"}, "", own, 60).exitStatus, 0);
        const std::string ownText = readTextFile(own + "/" + resultsName);
        EXPECT_EQ(withoutSeconds(ownText.substr(0, ownText.size() - 1)), withoutSeconds(line));
    }

    const auto rows = csvByName(dir + "/runs.csv");
    ASSERT_EQ(rows.size(), 11u);
    for (const auto& set : {alpha, beta}) {
        for (const Generated& made : set) {
            const std::vector<std::string>& row = rows.at(made.name);
            EXPECT_EQ(row[OutcomeColumn], "optimal");
            EXPECT_EQ(row[StationsColumn], std::to_string(made.optimum));
            EXPECT_EQ(row[OptimumColumn], std::to_string(made.optimum));
            EXPECT_EQ(row[CheckColumn], "ok");
            EXPECT_EQ(row[InstanceColumn], "set/" + made.name);
        }
    }
    EXPECT_EQ(rows.at("plain.in2")[StationsColumn], "2");
    EXPECT_EQ(rows.at("plain.in2")[CycleColumn], "10");
    EXPECT_EQ(rows.at("wide.in2")[OutcomeColumn], "stopped");
    EXPECT_EQ(rows.at("wide.in2")[NoteColumn], "Infeasible cycle time: no solution!");
    EXPECT_EQ(rows.at("broken.in2")[OutcomeColumn], "failed");

    const std::string plot = readTextFile(dir + "/plot.svg");
    EXPECT_EQ(plot.rfind("<svg ", 0), 0u);
    size_t curves = 0;
    for (size_t at = plot.find("<polyline"); at != std::string::npos; at = plot.find("<polyline", at + 1)) ++curves;
    EXPECT_EQ(curves, 5u);  // alpha, beta, plain, wide, broken
    EXPECT_NE(plot.find(">alpha (5 of 5)<"), std::string::npos);
}

// A known optimum that the run contradicts is reported on both outputs and
// makes the exit status 1; so does a line that fails the check.
TEST(BatchRun, WrongOptimumAndFailedCheckAreLoud) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "gamma", 2, 21);
    writeTextFile(dir + "/optima.tsv", "name\tc\toptimum\n" + made[0].name + "\t10\t" + std::to_string(made[0].optimum + 1) + "\n");
    const ToolResult run = runBatch({"set", "-j", "2", "--optima", "optima.tsv"}, dir);
    EXPECT_EQ(run.exitStatus, 1);
    const std::string expected = "WRONG OPTIMUM: " + made[0].name + " (c = 10) claims " + std::to_string(made[0].optimum) +
                                 " stations as the minimum; the known optimum is " + std::to_string(made[0].optimum + 1);
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;

    // a tampered line already in the results file is kept (it names the run) but fails its check
    std::map<std::string, std::string> lines = linesByName(dir + "/" + resultsName);
    std::vector<std::string> fields = splitFields(lines.at(made[1].name).substr(0, lines.at(made[1].name).size() - 1));
    fields[13] = "0";
    std::string tampered;
    for (size_t k = 0; k < fields.size(); ++k) tampered += (k ? "\t" : "") + fields[k];
    writeTextFile(dir + "/tampered.out", tampered + "\r\n");
    // with the settings the ledger records for it, so that the batch takes it for its own run
    std::string ledger = readTextFile(dir + "/" + resultsName + ".settings");
    const std::string original = lines.at(made[1].name).substr(0, lines.at(made[1].name).size() - 1);
    ASSERT_NE(ledger.find(original), std::string::npos);
    ledger.replace(ledger.find(original), original.size(), tampered);
    writeTextFile(dir + "/tampered.out.settings", ledger);
    const ToolResult merged = runBatch({"merge", "set", "-o", "tampered.out"}, dir);
    EXPECT_EQ(merged.exitStatus, 1);
    EXPECT_NE(merged.out.find("CHECK FAILED: " + made[1].name + " (c = 10)"), std::string::npos) << merged.out;
    EXPECT_EQ(counts(summaryRow(merged.out, "gamma")), (std::vector<std::string>{"2", "2", "0", "0", "0", "0", "0", "1"}));
}

// A negative limit makes karven1 time out at once (a bracketed line); a
// program that never ends is killed at limit + grace and recorded as killed,
// with no line. A resumed batch keeps both records; --retry runs the killed
// one again.
TEST(BatchRun, TimeoutKillResumeAndRetry) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "delta", 2, 31);
    writeTextFile(dir + "/list.tsv", "set/" + made[0].name + "\t10\t-1\n");
    const ToolResult timed = runBatch({"-m", "list.tsv", "--csv", "runs.csv"}, dir);
    EXPECT_EQ(timed.exitStatus, 0) << timed.out << timed.err;
    EXPECT_EQ(csvByName(dir + "/runs.csv").at(made[0].name)[OutcomeColumn], "timeout");
    const std::string line = linesByName(dir + "/" + resultsName).at(made[0].name);
    EXPECT_EQ(splitFields(line)[2].substr(0, 1), "[") << line;

    writeScript(dir + "/hang", "exec sleep 30\n");
    const auto start = std::chrono::steady_clock::now();
    const ToolResult killed = runBatch({"set/" + made[1].name, "--binary", "hang", "-l", "0.3", "--grace", "0.3",
                                              "--csv", "runs.csv", "-o", "hang.out"},
                                      dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(killed.exitStatus, 0) << killed.err;
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(csvByName(dir + "/runs.csv").at(made[1].name)[OutcomeColumn], "killed");
    EXPECT_EQ(counts(summaryRow(killed.out, "delta")), (std::vector<std::string>{"1", "0", "0", "1", "0", "0", "0", "0"}));
    EXPECT_EQ(readTextFile(dir + "/hang.out"), "");

    const ToolResult again =
        runBatch({"set/" + made[1].name, "--binary", "hang", "-l", "0.3", "--grace", "0.3", "-o", "hang.out"}, dir);
    EXPECT_EQ(counts(summaryRow(again.out, "delta"))[3], "1") << again.out;
    // the real karven1 is another program: its runs are not those of the stand-in
    const ToolResult other = runBatch({"set/" + made[1].name, "-l", "0.3", "--grace", "0.3", "-o", "hang.out"}, dir);
    EXPECT_EQ(counts(summaryRow(other.out, "delta"))[1], "1") << other.out;
    const ToolResult retried = runBatch({"set/" + made[1].name, "--binary", "hang", "-l", "0.3", "--grace", "0.3", "--retry", "-o", "hang.out"}, dir);
    EXPECT_EQ(counts(summaryRow(retried.out, "delta")), (std::vector<std::string>{"1", "0", "0", "1", "0", "0", "0", "0"}));
    EXPECT_EQ(linesByName(dir + "/hang.out").size(), 1u);
}

// Waits until the results file holds at least count lines (at most 30 s).
void waitForLines(const std::string& path, size_t count) {
    for (int k = 0; k < 3000 && linesOf(readTextFile(path)).size() < count; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A slow stand-in for karven1: waits, then runs the real one.
void writeSlowBinary(const std::string& path, const std::string& seconds) {
    writeScript(path, "sleep " + seconds + "\nexec '" + std::string(KARVEN_BINARY) + "' \"$@\"\n");
}

// The batch killed with SIGKILL at three moments, then resumed: every line
// whole and exactly once, and no run of a dead batch writes afterwards.
TEST(BatchReliability, HardKillThenResumeLosesAndRepeatsNothing) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "eps", 24, 41);
    writeSlowBinary(dir + "/slow", "0.3");
    size_t before = 0;
    for (int session = 0; session < 3; ++session) {
        // killed while the next three runs are under way
        const pid_t pid = startTool(batch, withEngine({"set", "-j", "3", "--binary", "slow"}), dir, dir + "/out.txt", dir + "/err.txt");
        waitForLines(dir + "/" + resultsName, before + 3);
        kill(pid, SIGKILL);
        EXPECT_EQ(waitTool(pid), 128 + SIGKILL);
        const size_t now = linesByName(dir + "/" + resultsName).size();
        EXPECT_GE(now, before + 3);
        before = now;
    }
    EXPECT_LT(before, made.size()) << "the batch ended before it was killed";
    // the children of the killed batch died with it: nothing more is written
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(linesByName(dir + "/" + resultsName).size(), before);

    const ToolResult resumed = runBatch({"set", "-j", "3", "--binary", "slow"}, dir);
    EXPECT_EQ(resumed.exitStatus, 0) << resumed.out << resumed.err;
    const std::map<std::string, std::string> lines = linesByName(dir + "/" + resultsName);
    EXPECT_EQ(lines.size(), made.size());
    for (const Generated& instance : made) {
        ASSERT_EQ(lines.count(instance.name), 1u) << instance.name;
        EXPECT_EQ(splitFields(lines.at(instance.name))[2], std::to_string(instance.optimum));
    }
    EXPECT_EQ(counts(summaryRow(resumed.out, "eps")), (std::vector<std::string>{"24", "24", "0", "0", "0", "0", "0", "0"}));
}

// Ctrl-C (SIGINT to the batch alone, as a terminal sends it to the
// foreground) stops the running children and keeps every completed line;
// the interrupted runs run again on resume. A second batch on the same
// results file meanwhile refuses to start.
TEST(BatchReliability, InterruptKeepsLinesAndSecondBatchIsRefused) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "zeta", 6, 51);
    writeSlowBinary(dir + "/slow", "0.4");
    const pid_t pid = startTool(batch, withEngine({"set", "-j", "2", "--binary", "slow"}), dir, dir + "/out.txt", dir + "/err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ToolResult second = runBatch({"set", "--binary", "slow"}, dir);
    EXPECT_EQ(second.exitStatus, 2);
    EXPECT_NE(second.err.find("another karven-batch is writing to"), std::string::npos) << second.err;
    waitForLines(dir + "/" + resultsName, 2);
    kill(pid, SIGINT);
    EXPECT_EQ(waitTool(pid), 130);
    EXPECT_NE(readTextFile(dir + "/err.txt").find("interrupted"), std::string::npos);
    const size_t kept = linesByName(dir + "/" + resultsName).size();
    EXPECT_GE(kept, 2u);
    EXPECT_LT(kept, made.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(linesByName(dir + "/" + resultsName).size(), kept) << "an interrupted run went on";

    const ToolResult resumed = runBatch({"set", "-j", "2", "--binary", "slow"}, dir);
    EXPECT_EQ(resumed.exitStatus, 0) << resumed.err;
    EXPECT_EQ(linesByName(dir + "/" + resultsName).size(), made.size());
}

// Fifty runs side by side, all alive at once, append fifty whole lines.
TEST(BatchReliability, FiftyRunsSideBySide) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "eta", 50, 61);
    writeSlowBinary(dir + "/slow", "0.3");
    const ToolResult run = runBatch({"set", "-j", "50", "--binary", "slow"}, dir);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::map<std::string, std::string> lines = linesByName(dir + "/" + resultsName);
    EXPECT_EQ(lines.size(), 50u);
    for (const Generated& instance : made) EXPECT_EQ(lines.count(instance.name), 1u) << instance.name;
}

// An incomplete last line left in the results file is cut before the first
// append, so it is never glued to a new line.
TEST(BatchReliability, IncompleteLastLineIsCut) {
    const std::string dir = makeScratchDir();
    writeInstances(dir, "set", "theta", 2, 71);
    writeTextFile(dir + "/" + resultsName, "old.in2\t10\t3\t0,0010\t      1\t3\t3\t3\t3\t3\t3\t3\tTask assignments:\t1\r\nhalf\t10\t");
    const ToolResult run = runBatch({"set"}, dir);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("cutting an incomplete last line of 8 bytes"), std::string::npos) << run.err;
    const std::map<std::string, std::string> lines = linesByName(dir + "/" + resultsName);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.count("old.in2"), 1u);
}

// Progress: plain lines when standard error is not a terminal, a bar
// redrawn in place on a terminal (through script, when it is installed).
TEST(BatchProgress, PlainLinesOrTerminalBar) {
    const std::string dir = makeScratchDir();
    writeInstances(dir, "set", "iota", 3, 81);
    const ToolResult plain = runBatch({"set", "--progress", "0"}, dir);
    EXPECT_NE(plain.err.find("karven-batch: 3 of 3 runs done, 3 optimal, 0 timed out, 0 killed, "), std::string::npos)
        << plain.err;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos);

    if (system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script not found: the progress bar on a terminal is not tested (apt-get install bsdutils)";
    }
    const std::string command = "cd '" + dir + "' && script -qec \"'" + batch + "' set -o tty.out\" typescript.txt </dev/null >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    const std::string screen = readTextFile(dir + "/typescript.txt");
    EXPECT_NE(screen.find("\r\033[K["), std::string::npos) << screen;
    EXPECT_NE(screen.find("] 3/3  optimal 3  timed out 0  killed 0"), std::string::npos) << screen;
}

// Input errors: nothing runs, exit status 2, one message naming the problem.
TEST(BatchInput, RefusedRunLists) {
    const std::string dir = makeScratchDir();
    writeInstances(dir, "one", "same", 1, 91);
    writeInstances(dir, "two", "same", 1, 92);
    writeTextFile(dir + "/plain.in2", problemText({5, 3}, {}));
    struct Refusal {
        std::vector<std::string> args;
        std::string manifest;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {{"one", "two"}, "", "would both write results lines named \"same_1.alb\" with c = 10"},
        {{"plain.in2"}, "", "plain.in2: is not a tagged file; give its cycle time with --cycle or in a manifest"},
        {{"absent.alb"}, "", "absent.alb: No such file or directory"},
        {{"-m", "list.tsv"}, "file\tc\nplain.in2\tten\n", "list.tsv:2: cycle time \"ten\" is not a number"},
        {{"-m", "list.tsv"}, "plain.in2\t10\t\t\t4\n", "list.tsv:1: an upper bound needs a lower bound before it"},
        {{"-m", "list.tsv"}, "plain.in2\t10\tsoon\n", "list.tsv:1: the time limit is not a number"},
        {{"one", "--binary", "absent"}, "", "no karven1 at \"absent\""},
        {{"one", "--engine", "karven", "--binary", "absent"}, "", "no karven at \"absent\""},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        writeTextFile(dir + "/list.tsv", refusal.manifest);
        const ToolResult run = runBatch(refusal.args, dir);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find(refusal.message), std::string::npos) << run.err;
        EXPECT_FALSE(fileExists(dir + "/" + resultsName));
    }
    // with --cycle the plain file runs
    EXPECT_EQ(runBatch({"plain.in2", "-c", "10"}, dir).exitStatus, 0);
}

// Usage errors: exit status 2, nothing made, and on standard error one line
// that names the option and what is wrong with it, then the usage.
TEST(BatchInput, UsageErrorsNameTheOption) {
    const std::string dir = makeScratchDir();
    writeInstances(dir, "set", "lambda", 1, 95);
    const ToolResult help = runBatch({"--help"}, dir);
    ASSERT_EQ(help.exitStatus, 0);
    ASSERT_EQ(help.out.rfind("usage: karven-batch ", 0), 0u) << help.out;
    struct UsageError {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<UsageError> errors = {
        {{"set", "-j", "0"}, "-j: expected a whole number of at least 1, got \"0\""},
        {{"set", "--jobs", "2.5"}, "--jobs: expected a whole number of at least 1, got \"2.5\""},
        {{"set", "-l", "abc"}, "-l: expected a number of seconds (0: no limit), got \"abc\""},
        // karven1 reads neither as a number, so it would run without a limit
        {{"set", "-l", "0x10"}, "-l: expected a number of seconds (0: no limit), got \"0x10\""},
        {{"set", "--limit", "inf"}, "--limit: expected a number of seconds (0: no limit), got \"inf\""},
        {{"set", "--grace", "-1"}, "--grace: expected a number of seconds of at least 0, got \"-1\""},
        {{"set", "--progress", "nan"}, "--progress: expected a number of seconds of at least 0, got \"nan\""},
        {{"set", "-c", "0"}, "-c: expected a whole number from 1 to 1000000000000000, got \"0\""},
        {{"set", "--cycle", "1000000000000001"},
         "--cycle: expected a whole number from 1 to 1000000000000000, got \"1000000000000001\""},
        // karven's range is the tools' range; karven1 keeps its own
        {{"set", "-c", "2147483648"}, "-c: karven1 reads cycle times from 1 to 2147483647, got 2147483648"},
        {{"set", "--memory", "0", "--engine", "karven"}, "--memory: expected a whole number of megabytes of at least 1, got \"0\""},
        {{"set", "--memory", "100"}, "--memory: karven1 has a memory of its own that cannot be set; --memory needs --engine karven"},
        {{"set", "--engine", "karven", "--engine-args", "--seed 3 -t 5"},
         "--engine-args: -t is set by karven-batch for every run; give it with the batch's own option"},
        {{"set", "--engine", "karven", "--engine-args", "--memory=5"},
         "--engine-args: --memory=5 is set by karven-batch for every run; give it with the batch's own option"},
        {{"set", "--engine", "karven", "--engine-args", "other.alb"},
         "--engine-args: \"other.alb\" is not an option: the batch names the instance of each run"},
        {{"set", "--group-by", "name"}, "--group-by: expected prefix or folder, got \"name\""},
        {{"set", "--engine", "karven2"}, "--engine: expected karven or karven1, got \"karven2\""},
        {{"set", "--engine"}, "--engine: expected karven or karven1, got nothing"},
        {{"set", "--csv", ""}, "--csv: expected a file name, got \"\""},
        {{"set", "-w", ""}, "-w: expected a folder name, got \"\""},
        {{"plan", "set", "-l", "1\n2"}, "-l: expected a number of seconds (0: no limit), got \"1\\x0a2\""},
        {{"set", "-j"}, "-j: expected a whole number of at least 1, got nothing"},
        {{"merge", "set", "--optima"}, "--optima: expected a file name, got nothing"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"set", "--bogus", "x"}, "unknown option --bogus"},
        {{"set", "--retry", "-x4"}, "unknown option -x4"},
        {{"compare", "a.csv"}, "compare: expected 2 CSV files (A.csv B.csv), got 1"},
        {{"compare", "a.csv", "b.csv", "--plot"}, "--plot: expected a file name, got nothing"},
        {{"compare", "a.csv", "b.csv", "-j", "2"}, "unknown option -j"},
        // a value joined to its option is checked the same
        {{"set", "-j0"}, "-j: expected a whole number of at least 1, got \"0\""},
        {{"set", "--jobs=0"}, "--jobs: expected a whole number of at least 1, got \"0\""},
    };
    for (const UsageError& error : errors) {
        SCOPED_TRACE(error.message);
        const ToolResult run = runBatch(error.args, dir);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "karven-batch: " + error.message + "\n" + help.out);
    }
    EXPECT_FALSE(fileExists(dir + "/" + resultsName));
    EXPECT_FALSE(fileExists(dir + "/karven-runs"));
}

// The job list under GNU parallel, then merge: the same lines as a local
// batch, for file names that hold quotes, blanks and shell syntax (none of
// which may run); a second plan lists nothing; a hard kill in a job is
// recorded as killed.
TEST(BatchCluster, PlanRunsUnderParallelAndMerges) {
    // GNU parallel is optional; another program of that name (moreutils) does not count
    if (system("parallel --version 2>/dev/null | grep 'GNU parallel' >/dev/null") != 0) {
        GTEST_SKIP() << "GNU parallel not found: the job list is not run under it (apt-get install parallel)";
    }
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "kappa", 4, 101);
    const std::string odd = "it's a $(touch pwned) `touch pwned2`; x & y.alb";
    ASSERT_EQ(rename((dir + "/set/" + made[0].name).c_str(), (dir + "/set/" + odd).c_str()), 0);

    const ToolResult plan = runBatch({"plan", "set", "-l", "20", "-w", "jobs"}, dir);
    ASSERT_EQ(plan.exitStatus, 0) << plan.err;
    EXPECT_EQ(linesOf(plan.out).size(), 4u);
    writeTextFile(dir + "/jobs.txt", plan.out);
    ASSERT_EQ(system(("cd '" + dir + "' && PARALLEL_SHELL=/bin/sh parallel -j 4 < jobs.txt >/dev/null 2>&1").c_str()), 0);
    EXPECT_FALSE(fileExists(dir + "/pwned"));
    EXPECT_FALSE(fileExists(dir + "/set/pwned"));
    EXPECT_FALSE(fileExists(dir + "/pwned2"));

    const ToolResult merged = runBatch({"merge", "set", "-l", "20", "-w", "jobs", "-o", "merged.out"}, dir);
    EXPECT_EQ(merged.exitStatus, 0) << merged.out << merged.err;
    EXPECT_EQ(counts(summaryRow(merged.out, "kappa")), (std::vector<std::string>{"3", "3", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(counts(summaryRow(merged.out, "it's a $(touch pwned) `touch pwned2`; x & y")),
              (std::vector<std::string>{"1", "1", "0", "0", "0", "0", "0", "0"})) << merged.out;
    const ToolResult local = runBatch({"set", "-l", "20", "-o", "local.out"}, dir);
    ASSERT_EQ(local.exitStatus, 0);
    const auto mergedLines = linesByName(dir + "/merged.out");
    const auto localLines = linesByName(dir + "/local.out");
    ASSERT_EQ(mergedLines.size(), 4u);
    ASSERT_EQ(mergedLines.count(odd), 1u);
    for (const auto& [name, line] : localLines) EXPECT_EQ(withoutSeconds(mergedLines.at(name)), withoutSeconds(line));

    // merging again adds nothing; planning again lists nothing
    EXPECT_EQ(runBatch({"merge", "set", "-l", "20", "-w", "jobs", "-o", "merged.out"}, dir).exitStatus, 0);
    EXPECT_EQ(linesByName(dir + "/merged.out").size(), 4u);
    EXPECT_EQ(runBatch({"plan", "set", "-l", "20", "-w", "jobs", "-o", "merged.out"}, dir).out, "");

    // a job that outlives its kill time
    writeScript(dir + "/hang", "exec sleep 30\n");
    const ToolResult hangPlan =
        runBatch({"plan", "set/" + made[1].name, "--binary", "hang", "-l", "0.3", "--grace", "0.3", "-w", "hung"}, dir);
    writeTextFile(dir + "/hung.txt", hangPlan.out);
    ASSERT_EQ(system(("cd '" + dir + "' && PARALLEL_SHELL=/bin/sh parallel < hung.txt >/dev/null 2>&1").c_str()), 0);
    const ToolResult hangMerge = runBatch({"merge", "set/" + made[1].name, "--binary", "hang", "-l", "0.3", "--grace", "0.3", "-w", "hung",
                  "-o", "hung.out"},
                 dir);
    EXPECT_EQ(counts(summaryRow(hangMerge.out, "kappa")), (std::vector<std::string>{"1", "0", "0", "1", "0", "0", "0", "0"}));
}

// The command line of karven, seen by a stand-in that records it: the
// link name, the cycle time, the limit unless it is 0, the manifest's upper
// bound (its lower bound is left out: karven has none), its threads (one
// unless --threads says more), quiet, and the run folder's results file.
// The job list gives the same arguments.
TEST(BatchEngine, KarvenCommandLine) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "mu", 3, 111);
    writeTextFile(dir + "/list.tsv", "set/" + made[0].name + "\t10\t5\nset/" + made[1].name + "\t-\t0\t3\t7\nset/" +
                                         made[2].name + "\n");
    writeScript(dir + "/record", "if [ \"$1\" = --version ]; then echo 'karven 0.0'; exit 0; fi\n"
                                 "printf '%s\\n' \"$@\" > args.txt\n");
    const std::vector<std::string> tail = {"-j", "1", "--memory", "300", "-q", "--results", resultsName, "--seed", "4"};
    std::vector<std::vector<std::string>> expected = {
        {made[0].name, "-c", "10", "-t", "5"},
        {made[1].name, "-c", "10", "--upper-bound", "7"},
        {made[2].name, "-c", "10", "-t", "2.5"},
    };
    for (std::vector<std::string>& line : expected) line.insert(line.end(), tail.begin(), tail.end());
    const std::vector<std::string> args = {"-m", "list.tsv", "--engine", "karven", "--binary", "record", "-l", "2.5",
                                           "--memory", "300", "--engine-args", "--seed 4"};

    std::vector<std::string> planArgs{"plan"};
    planArgs.insert(planArgs.end(), args.begin(), args.end());
    const ToolResult plan = runBatch(planArgs, dir);
    ASSERT_EQ(plan.exitStatus, 0) << plan.err;
    const std::vector<std::string> jobs = linesOf(plan.out);
    ASSERT_EQ(jobs.size(), 3u) << plan.out;
    for (size_t k = 0; k < expected.size(); ++k) {
        std::string command = "/record'";
        for (const std::string& arg : expected[k]) command += " '" + arg + "'";
        EXPECT_NE(jobs[k].find(command + " </dev/null"), std::string::npos) << jobs[k];
    }

    const ToolResult run = runBatch(args, dir);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(made[k].name);
        EXPECT_EQ(linesOf(readTextFile(runFolderOf(dir + "/karven-runs", made[k].name + "-c10") + "/args.txt")),
                  expected[k]);
    }
    // exit 0 without a results line: stopped, as for karven1
    EXPECT_EQ(counts(summaryRow(run.out, "mu")), (std::vector<std::string>{"3", "0", "0", "0", "3", "0", "0", "0"}));

    // Runs times threads never exceed the cores: too many runs are lowered
    // (and said so), more threads than cores or threads for karven1 refused.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<std::string> wide = args;
    for (const char* arg : {"--threads", "2", "-j", "100000", "-w", "wide", "-o", "wide.out"}) wide.push_back(arg);
    const ToolResult lowered = runBatch(wide, dir);
    EXPECT_EQ(lowered.exitStatus, 0) << lowered.err;
    EXPECT_NE(lowered.err.find("-j lowered to " + std::to_string(std::max(1L, cores / 2))), std::string::npos)
        << lowered.err;
    const std::vector<std::string> wideArgs = linesOf(readTextFile(runFolderOf(dir + "/wide", made[0].name + "-c10") + "/args.txt"));
    ASSERT_GT(wideArgs.size(), 6u);
    EXPECT_EQ(wideArgs[6], "2");
    std::vector<std::string> tooMany = args;
    for (const std::string& arg : {std::string("--threads"), std::to_string(cores + 1)}) tooMany.push_back(arg);
    const ToolResult refused = runBatch(tooMany, dir);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(linesOf(refused.err)[0], "karven-batch: --threads: " + std::to_string(cores + 1) +
                                           " threads per run exceed the " + std::to_string(cores) + " cores");
    const ToolResult sequential = runBatch({"set", "--threads", "2", "-c", "10"}, dir);
    EXPECT_EQ(sequential.exitStatus, 2);
    EXPECT_EQ(linesOf(sequential.err)[0],
              "karven-batch: --threads: karven1 searches with one thread; more threads need --engine karven");
}

// Real karven runs: every optimum equals the dynamic program's, a line of 600
// stations (which karven1 refuses) passes karven-check, a malformed file is a
// failed run with karven's message, and a run by hand gives the same result.
TEST(BatchEngine, KarvenRunsCheckedAndSummed) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "nu", 6, 121);
    std::vector<std::pair<int, int>> chain;
    for (int j = 1; j < 600; ++j) chain.push_back({j, j + 1});
    writeTextFile(dir + "/long.alb", taggedProblemText(1000, std::vector<int>(600, 600), chain));
    writeTextFile(dir + "/broken.in2", "2\n5\n3x\n-1,-1\n");
    writeTextFile(dir + "/list.tsv", "long.alb\nbroken.in2\t10\n");
    std::string optima = "name\tc\toptimum\nlong\t1000\t600\n";
    for (const Generated& instance : made) optima += instance.name + "\t10\t" + std::to_string(instance.optimum) + "\n";
    writeTextFile(dir + "/optima.tsv", optima);

    const ToolResult run = runBatch({"set", "-m", "list.tsv", "--engine", "karven", "-j", "4", "-l", "60",
                                           "--optima", "optima.tsv", "--csv", "runs.csv"},
                                   dir);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;  // the broken file failed
    EXPECT_EQ(counts(summaryRow(run.out, "nu")), (std::vector<std::string>{"6", "6", "0", "0", "0", "0", "0", "0"})) << run.out;
    EXPECT_EQ(counts(summaryRow(run.out, "long")), (std::vector<std::string>{"1", "1", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(counts(summaryRow(run.out, "broken")), (std::vector<std::string>{"1", "0", "0", "0", "0", "1", "0", "0"}));
    EXPECT_EQ(run.out.find("WRONG OPTIMUM"), std::string::npos) << run.out;
    const auto rows = csvByName(dir + "/runs.csv");
    EXPECT_EQ(rows.at("long.alb")[StationsColumn], "600");
    EXPECT_EQ(rows.at("long.alb")[CheckColumn], "ok");
    EXPECT_NE(rows.at("broken.in2")[NoteColumn].find("exit status 1: karven: broken.in2: "), std::string::npos)
        << rows.at("broken.in2")[NoteColumn];
    for (const Generated& instance : made) EXPECT_EQ(rows.at(instance.name)[CheckColumn], "ok") << instance.name;

    // the line names the instance as a run by hand in its folder does
    const std::map<std::string, std::string> lines = linesByName(dir + "/" + resultsName);
    const std::string own = makeScratchDir();
    ASSERT_EQ(symlink((dir + "/set/" + made[0].name).c_str(), (own + "/" + made[0].name).c_str()), 0);
    const ToolResult byHand = runTool(KARVEN_SOLVER_BINARY, {made[0].name, "-c", "10", "-q", "--results", "own.out"}, own);
    ASSERT_EQ(byHand.exitStatus, 0) << byHand.err;
    const std::vector<std::string> ownFields = splitFields(linesOf(readTextFile(own + "/own.out")).at(0));
    const std::vector<std::string> batchFields = splitFields(lines.at(made[0].name));
    EXPECT_EQ(std::vector<std::string>(ownFields.begin(), ownFields.begin() + 3),
              std::vector<std::string>(batchFields.begin(), batchFields.begin() + 3));

    // karven1 stops on the long line with a message of its own
    const ToolResult old = runBatch({"long.alb", "-o", "old.out", "-w", "old", "--csv", "old.csv"}, dir);
    EXPECT_EQ(csvByName(dir + "/old.csv").at("long.alb")[OutcomeColumn], "stopped") << old.out;
}

// The job list of karven, run by a plain shell, then merged: the default
// binary is the karven next to karven-batch, and the summary is that of a
// local batch.
TEST(BatchEngine, KarvenPlanAndMerge) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "xi", 3, 131);
    const ToolResult plan = runBatch({"plan", "set", "--engine", "karven", "-l", "30", "-w", "jobs"}, dir);
    ASSERT_EQ(plan.exitStatus, 0) << plan.err;
    EXPECT_NE(plan.out.find("; timeout -s KILL 38 '" + std::string(KARVEN_SOLVER_BINARY) + "' "), std::string::npos)
        << plan.out;
    writeTextFile(dir + "/jobs.txt", plan.out);
    ASSERT_EQ(system(("cd '" + dir + "' && sh jobs.txt").c_str()), 0);
    const ToolResult merged =
        runBatch({"merge", "set", "--engine", "karven", "-l", "30", "-w", "jobs", "--csv", "runs.csv"}, dir);
    EXPECT_EQ(merged.exitStatus, 0) << merged.out << merged.err;
    EXPECT_EQ(counts(summaryRow(merged.out, "xi")), (std::vector<std::string>{"3", "3", "0", "0", "0", "0", "0", "0"}));
    const auto rows = csvByName(dir + "/runs.csv");
    for (const Generated& instance : made) {
        EXPECT_EQ(rows.at(instance.name)[StationsColumn], std::to_string(instance.optimum)) << instance.name;
    }
}

// compare: the per-run tables of two batches (--csv).
const std::string csvHeader = "name,group,instance,c,outcome,stations,lower_bound,seconds,nodes,check,known_optimum,note\n";

// A row of a per-run table; outcome, stations, lower bound and seconds as karven-batch writes them.
std::string csvRow(const std::string& name, const std::string& group, const std::string& outcome,
                   const std::string& stations = "", const std::string& lower = "", const std::string& seconds = "") {
    const auto field = [](const std::string& text) { return text.find(',') == std::string::npos ? text : "\"" + text + "\""; };
    return field(name) + "," + group + "," + field("set/" + name) + ",10," + outcome + "," + stations + "," + lower + "," + seconds + "," +
           (seconds.empty() ? "" : "7") + "," + (seconds.empty() ? "" : "ok") + ",,\n";
}

// A table written by a real batch compares equal to itself; per group it
// shows the runs, the proven ones, their median seconds and the mean gap of
// the rest, and the plot has both curves, labelled by file name.
TEST(BatchCompare, GroupsDifferencesAndPlot) {
    const std::string dir = makeScratchDir();
    writeInstances(dir, "set", "omega", 3, 141);
    ASSERT_EQ(runBatch({"set", "--csv", "real.csv"}, dir).exitStatus, 0);
    const ToolResult same = runBatch({"compare", "real.csv", "real.csv"}, dir);
    EXPECT_EQ(same.exitStatus, 0) << same.err;
    EXPECT_EQ(same.err, "");
    const std::vector<std::string> omega = summaryRow(same.out, "omega");
    ASSERT_EQ(omega.size(), 8u) << same.out;
    EXPECT_EQ(omega[0] + " " + omega[1] + " " + omega[4] + " " + omega[5], "3 3 3 3");
    EXPECT_NE(same.out.find("\n3 instances in both tables, none differ\n"), std::string::npos) << same.out;

    // a name with a comma is quoted in the table
    writeTextFile(dir + "/a.csv", csvHeader + csvRow("odd,name.alb", "odd", "optimal", "4", "4", "0.5000") +
                                      csvRow("p1.alb", "p", "optimal", "5", "5", "1.5000") +
                                      csvRow("p2.alb", "p", "timeout", "5", "3", "10.0010") +
                                      csvRow("p3.alb", "p", "killed") + csvRow("p4.alb", "p", "optimal", "6", "6", "2.0000"));
    writeTextFile(dir + "/b.csv", csvHeader + csvRow("odd,name.alb", "odd", "optimal", "4", "4", "0.7000") +
                                      csvRow("p1.alb", "p", "timeout", "5", "4", "10.0020") +
                                      csvRow("p2.alb", "p", "optimal", "4", "4", "3.0000") +
                                      csvRow("p3.alb", "p", "timeout", "7", "5", "10.0030") +
                                      csvRow("p5.alb", "p", "failed"));
    const ToolResult compared = runBatch({"compare", "a.csv", "b.csv", "--plot", "both.svg"}, dir);
    EXPECT_EQ(compared.exitStatus, 0) << compared.err;
    EXPECT_EQ(compared.out,
              "A: a.csv\n"
              "B: b.csv\n"
              "group                    A-runs A-proven A-median-s A-mean-gap B-runs B-proven B-median-s B-mean-gap\n"
              "odd                           1        1     0.5000          -      1        1     0.7000          -\n"
              "p                             4        2     1.7500       2.00      4        1     3.0000       1.50\n"
              "all                           5        3     1.5000       2.00      5        2     1.8500       1.50\n"
              "4 instances in both tables, 3 differ:\n"
              "only a.csv proves: p1.alb (c = 10): a.csv optimal 5 in 1.5000 s; b.csv timeout [4,5] in 10.0020 s\n"
              "only b.csv proves, b.csv found fewer stations: p2.alb (c = 10): a.csv timeout [3,5] in 10.0010 s; "
              "b.csv optimal 4 in 3.0000 s\n"
              "only b.csv found a solution: p3.alb (c = 10): a.csv killed; b.csv timeout [5,7] in 10.0030 s\n"
              "1 instances only in a.csv, not compared\n"
              "1 instances only in b.csv, not compared\n");
    const std::string svg = readTextFile(dir + "/both.svg");
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    size_t curves = 0;
    for (size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++curves;
    EXPECT_EQ(curves, 2u);
    EXPECT_NE(svg.find(">a.csv (3 of 5)</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">b.csv (2 of 5)</text>"), std::string::npos) << svg;
}

// Bounds of one table that exclude the count of the other cannot both be
// right: two proven optima that differ, or a lower bound above the other's
// solution. Each is listed on both outputs and the exit status is 1.
TEST(BatchCompare, ContradictionsAreLoud) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/a.csv", csvHeader + csvRow("q1.alb", "q", "optimal", "4", "4", "0.1000") +
                                      csvRow("q2.alb", "q", "timeout", "7", "6", "5.0000") +
                                      csvRow("q3.alb", "q", "optimal", "8", "8", "0.3000") +
                                      // a line that karven-check rejected claims nothing
                                      "q4.alb,q,set/q4.alb,10,optimal,3,3,0.1000,7,failed,,\n");
    writeTextFile(dir + "/b.csv", csvHeader + csvRow("q1.alb", "q", "optimal", "5", "5", "0.2000") +
                                      csvRow("q2.alb", "q", "optimal", "5", "5", "0.4000") +
                                      csvRow("q3.alb", "q", "timeout", "9", "8", "5.0000") +
                                      csvRow("q4.alb", "q", "optimal", "4", "4", "0.2000"));
    const ToolResult run = runBatch({"compare", "a.csv", "b.csv"}, dir);
    EXPECT_EQ(run.exitStatus, 1);
    const std::string first = "WRONG OPTIMUM: q1.alb (c = 10): a.csv optimal 4 in 0.1000 s; b.csv optimal 5 in 0.2000 s";
    const std::string second =
        "WRONG OPTIMUM: q2.alb (c = 10): a.csv timeout [6,7] in 5.0000 s; b.csv optimal 5 in 0.4000 s";
    EXPECT_NE(run.out.find("4 instances in both tables, 4 differ:\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nonly b.csv proves, only b.csv found a solution: q4.alb (c = 10): a.csv check failed; "
                           "b.csv optimal 4 in 0.2000 s\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n" + first + "\n" + second + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nonly a.csv proves, a.csv found fewer stations: q3.alb"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "karven-batch: " + first + "\nkarven-batch: " + second +
                           "\nkarven-batch: 2 instances where the tables contradict each other\n");
}

// A table that is not one of karven-batch: one line naming the file, the
// line and the fault, exit status 2, nothing on standard output.
TEST(BatchCompare, MalformedTablesAreRefused) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/good.csv", csvHeader + csvRow("r1.alb", "r", "optimal", "4", "4", "0.1000"));
    struct Malformed {
        std::string text;  // of bad.csv; absent when empty
        std::string message;
    };
    const std::vector<Malformed> cases = {
        {"", "cannot read \"bad.csv\""},
        {"\n", "bad.csv: empty, not a per-run table of karven-batch --csv"},
        {"name,c,stations\nr1.alb,10,4\n", "bad.csv:1: no column \"group\": not a per-run table of karven-batch --csv"},
        {csvHeader + "r1.alb,r,set/r1.alb,10,optimal,4,4,0.1000\n", "bad.csv:2: expected 12 fields, got 8"},
        {csvHeader + csvRow("r1.alb", "r", "solved", "4", "4", "0.1000"), "bad.csv:2: unknown outcome \"solved\""},
        {csvHeader + csvRow("r1.alb", "r", "optimal", "four", "4", "0.1000"),
         "bad.csv:2: the stations \"four\" of a run with a line are not a number"},
        {csvHeader + csvRow("r1.alb", "r", "timeout", "4", "5", "9.0000"),
         "bad.csv:2: the lower bound \"5\" is not a number up to the stations"},
        {csvHeader + csvRow("r1.alb", "r", "optimal", "4", "4", "soon"), "bad.csv:2: the seconds \"soon\" are not a number"},
        {csvHeader + "r1.alb,r,set/r1.alb,ten,killed,,,,,,,\n",
         "bad.csv:2: the cycle time \"ten\" is not a whole number of at least 1"},
        {csvHeader + csvRow("r1.alb", "r", "killed") + csvRow("r1.alb", "r", "failed"),
         "bad.csv:3: a second row of r1.alb with c = 10"},
        {csvHeader + csvRow("r1.alb", "r", "killed") + "\"r2.alb,r,set/r2.alb,10,killed,,,,,,,\n",
         "bad.csv:3: a quoted field has no closing quote"},
    };
    for (const Malformed& malformed : cases) {
        SCOPED_TRACE(malformed.message);
        unlink((dir + "/bad.csv").c_str());
        if (!malformed.text.empty()) writeTextFile(dir + "/bad.csv", malformed.text);
        const ToolResult run = runBatch({"compare", "good.csv", "bad.csv", "--plot", "no.svg"}, dir);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "karven-batch: " + malformed.message + "\n");
        EXPECT_FALSE(fileExists(dir + "/no.svg"));
    }
}

}  // namespace

namespace {

// The CSV rows by name as maps from the header's column names.
std::map<std::string, std::map<std::string, std::string>> csvColumns(const std::string& path) {
    std::map<std::string, std::map<std::string, std::string>> rows;
    const std::vector<std::string> lines = linesOf(readTextFile(path));
    if (lines.empty()) return rows;
    const auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
            fields.push_back(line.substr(start, comma - start));
        }
        fields.push_back(line.substr(start));
        return fields;
    };
    const std::vector<std::string> header = split(lines[0]);
    for (size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> fields = split(lines[k]);
        std::map<std::string, std::string>& row = rows[fields[0]];
        for (size_t c = 0; c < header.size() && c < fields.size(); ++c) row[header[c]] = fields[c];
    }
    return rows;
}

}  // namespace

// Runs with other settings are never taken for each other: karven1's runs
// are not karven's, a changed limit runs again, the same settings resume;
// the earlier runs are kept and named on standard error; every row of the
// CSV carries its settings after the columns of the older table.
TEST(BatchSettings, RunsOfOtherSettingsAreKeptApart) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "nu", 3, 141);
    const ToolResult first = runBatch({"set", "-l", "1", "-j", "2", "--csv", "a.csv"}, dir);  // karven1
    ASSERT_EQ(first.exitStatus, 0) << first.err;

    const ToolResult second = runTool(batch, {"set", "-l", "1", "-j", "2", "--csv", "b.csv"}, dir);  // karven, the default
    ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
    EXPECT_EQ(second.err.find("done before, resuming"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("holds 3 earlier runs of these instances made with other settings (such as karven1, "
                              "limit 1 s"),
              std::string::npos)
        << second.err;
    const auto rows = csvColumns(dir + "/b.csv");
    ASSERT_EQ(rows.size(), 3u);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const int64_t shared = std::max<int64_t>(256, ((static_cast<int64_t>(pages) * pageSize) >> 20) / 2 / 2);
    for (const Generated& instance : made) {
        SCOPED_TRACE(instance.name);
        const std::map<std::string, std::string>& row = rows.at(instance.name);
        EXPECT_EQ(row.at("engine"), "karven");
        EXPECT_EQ(row.at("time_limit"), "1");
        EXPECT_EQ(row.at("threads"), "1");
        EXPECT_EQ(row.at("memory_mb"), std::to_string(shared));  // half the memory over the two runs side by side
        EXPECT_EQ(row.at("version").rfind("karven ", 0), 0u) << row.at("version");
        EXPECT_EQ(row.at("stations"), std::to_string(instance.optimum));
        EXPECT_EQ(row.at("check"), "ok");
        EXPECT_EQ(csvColumns(dir + "/a.csv").at(instance.name).at("engine"), "karven1");
    }
    // the older table's twelve columns stay first
    EXPECT_EQ(linesOf(readTextFile(dir + "/b.csv"))[0].rfind(
                  "name,group,instance,c,outcome,stations,lower_bound,seconds,nodes,check,known_optimum,note,", 0),
              0u);
    EXPECT_EQ(linesOf(readTextFile(dir + "/" + resultsName)).size(), 6u);

    // the same settings resume; a changed limit, or memory, does not
    const ToolResult again = runTool(batch, {"set", "-l", "1", "-j", "2"}, dir);
    EXPECT_NE(again.err.find("3 of 3 runs done before, resuming"), std::string::npos) << again.err;
    const ToolResult longer = runTool(batch, {"set", "-l", "2", "-j", "2"}, dir);
    EXPECT_EQ(longer.err.find("done before"), std::string::npos) << longer.err;
    EXPECT_NE(longer.err.find("holds 6 earlier runs"), std::string::npos) << longer.err;
    const ToolResult memory = runTool(batch, {"set", "-l", "2", "-j", "2", "--memory", "300", "--csv", "m.csv"}, dir);
    EXPECT_EQ(memory.err.find("done before"), std::string::npos) << memory.err;
    EXPECT_EQ(csvColumns(dir + "/m.csv").at(made[0].name).at("memory_mb"), "300");
    EXPECT_EQ(linesOf(readTextFile(dir + "/" + resultsName)).size(), 12u);

    // a line of a run by hand has no recorded settings: kept, never reused
    const ToolResult byHand =
        runTool(KARVEN_SOLVER_BINARY, {made[0].name, "-q", "--results", "../hand.out"}, dir + "/set");
    ASSERT_EQ(byHand.exitStatus, 0) << byHand.err;
    const ToolResult fresh = runTool(batch, {"set/" + made[0].name, "-l", "3", "-o", "hand.out"}, dir);
    EXPECT_EQ(fresh.exitStatus, 0) << fresh.err;
    EXPECT_NE(fresh.err.find("holds 1 lines of these instances without recorded settings"), std::string::npos)
        << fresh.err;
    EXPECT_EQ(linesOf(readTextFile(dir + "/hand.out")).size(), 2u);
}

// A run that dies of SIGKILL from outside (another user, the kernel's
// out-of-memory killer) is a failure that says so, not the batch's own
// kill after the limit; plain .in2 files in a folder run with -c.
TEST(BatchSettings, OutsideKillAndPlainFolders) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "omicron", 1, 151);
    writeScript(dir + "/shot", "kill -9 $$\n");
    writeScript(dir + "/hang", "exec sleep 30\n");
    const ToolResult shot = runBatch({"set", "--binary", "shot", "--csv", "shot.csv", "-o", "shot.out"}, dir);
    EXPECT_EQ(shot.exitStatus, 1);
    EXPECT_EQ(csvByName(dir + "/shot.csv").at(made[0].name)[OutcomeColumn], "failed");
    EXPECT_EQ(csvByName(dir + "/shot.csv").at(made[0].name)[NoteColumn],
              "killed by SIGKILL from outside the batch (another process or the out-of-memory killer)");
    const ToolResult hung =
        runBatch({"set", "--binary", "hang", "-l", "0.2", "--grace", "0.2", "--csv", "hang.csv", "-o", "hang.out"}, dir);
    EXPECT_EQ(csvByName(dir + "/hang.csv").at(made[0].name)[OutcomeColumn], "killed");
    EXPECT_EQ(csvByName(dir + "/hang.csv").at(made[0].name)[NoteColumn], "killed after 0.4 s");

    mkdir((dir + "/plain").c_str(), 0755);
    writeTextFile(dir + "/plain/p_1.in2", "3\n4\n5\n6\n1,2\n");
    writeTextFile(dir + "/plain/notes.txt", "not an instance\n");
    const ToolResult plain = runTool(batch, {"plain", "-c", "10", "--csv", "plain.csv", "-o", "plain.out"}, dir);
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(csvByName(dir + "/plain.csv").at("p_1.in2")[StationsColumn], "2");
    EXPECT_NE(plain.err.find("1 files that are not instances"), std::string::npos) << plain.err;
    // karven's cycle times reach 10^15 in the batch as well
    const ToolResult wide = runTool(batch, {"plain", "-c", "1000000000000000", "-o", "wide.out"}, dir);
    EXPECT_EQ(wide.exitStatus, 0) << wide.err;
}

// --optima reads the columns its header names, in any order, TAB- or
// comma-separated, and refuses what does not fit with the line and why.
TEST(BatchSettings, OptimaByNamedColumns) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "pi", 2, 161);
    const std::string a = made[0].name;
    const std::string b = made[1].name;
    writeTextFile(dir + "/good.csv", "optimum,source,name,c\n" + std::to_string(made[0].optimum) + ",dp," + a +
                                         ",10\n" + std::to_string(made[1].optimum) + ",dp," + b + ",10\n");
    const ToolResult good = runTool(batch, {"set", "--optima", "good.csv", "--csv", "runs.csv"}, dir);
    EXPECT_EQ(good.exitStatus, 0) << good.out << good.err;
    EXPECT_EQ(csvByName(dir + "/runs.csv").at(a)[OptimumColumn], std::to_string(made[0].optimum));
    // a wrong optimum in a table without a cycle time column is found
    writeTextFile(dir + "/wrong.tsv", "# known\nname\toptimum\n" + a + "\t" + std::to_string(made[0].optimum + 1) + "\n");
    const ToolResult wrong = runTool(batch, {"set", "--optima", "wrong.tsv"}, dir);
    EXPECT_EQ(wrong.exitStatus, 1);
    EXPECT_NE(wrong.out.find("WRONG OPTIMUM: " + a), std::string::npos) << wrong.out;

    const struct {
        std::string text;
        std::string message;
    } refused[] = {
        {a + "\t10\t4\n", "optima.tsv:1: expected a header line naming the columns name and optimum (and c), got \"" +
                              a + "\t10\t4\""},
        {"name\tc\toptimum\n" + a + "\t10\n", "optima.tsv:2: expected 3 fields as the header names, got 2"},
        {"name\tc\toptimum\n" + a + "\t10\tfour\n", "optima.tsv:2: the optimum \"four\" is not a whole number of stations"},
        {"name\tc\toptimum\n" + a + "\tten\t4\n", "optima.tsv:2: the cycle time \"ten\" is not a whole number of at least 1"},
        {"name\tc\toptimum\n" + a + "\t10\t4\n" + a + "\t10\t5\n",
         "optima.tsv:3: a second optimum 5 for " + a + " with c = 10, after 4"},
        {"", "optima.tsv:0: no header line: expected the columns name and optimum (and c)"},
    };
    for (const auto& table : refused) {
        SCOPED_TRACE(table.message);
        writeTextFile(dir + "/optima.tsv", table.text);
        const ToolResult run = runTool(batch, {"set", "--optima", "optima.tsv", "-o", "refused.out"}, dir);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "karven-batch: --optima " + table.message + "\n");
    }
}

// A batch that died between its two writes (the ledger holds a line the
// results file lacks) gets the line back on the next start, and the run
// counts as done: nothing is lost and nothing runs twice.
TEST(BatchSettings, LedgerLineMissingFromTheResultsIsRestored) {
    const std::string dir = makeScratchDir();
    const std::vector<Generated> made = writeInstances(dir, "set", "rho", 3, 171);
    ASSERT_EQ(runTool(batch, {"set", "-j", "1"}, dir).exitStatus, 0);
    const std::string path = dir + "/" + resultsName;
    const std::string whole = readTextFile(path);
    std::vector<std::string> lines = linesOf(whole);
    ASSERT_EQ(lines.size(), 3u);
    const std::string lost = lines.back();
    writeTextFile(path, whole.substr(0, whole.size() - lost.size() - 1));
    std::error_code error;
    std::filesystem::remove_all(dir + "/karven-runs", error);  // and the run folders with it
    const ToolResult again = runTool(batch, {"set", "-j", "1"}, dir);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_NE(again.err.find("3 of 3 runs done before, resuming"), std::string::npos) << again.err;
    EXPECT_EQ(linesOf(readTextFile(path)), lines);
}
