// End-to-end tests of the karven program: usage errors, the summary, the
// log lines, the JSON report, the solution file and the results line (which
// karven-check must accept), standard input, bounds that exclude every
// solution, lines of more than 254 stations, the time limit and Ctrl-C.
//
// The demo instance: times 5, 3, 6, 2; task 1 before 2 and 3, both before 4.
// With c = 10 the only two-station line is {1, 2} (load 8), {3, 4} (load 8),
// since 1 and 3 together take 11; tsum 16 gives the bound 2. With c = 7 it
// needs three stations ({1}, {3}, {2, 4}); tsum / 7 gives 3.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "generatedInstance.h"
#include "optimum.h"
#include "randomInstance.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

using Json = nlohmann::json;

const std::string karven = KARVEN_SOLVER_BINARY;
const std::string checker = KARVEN_CHECK_BINARY;

const std::vector<int> demoTimes = {5, 3, 6, 2};
const std::vector<std::pair<int, int>> demoArcs = {{1, 2}, {1, 3}, {2, 4}, {3, 4}};

// A scratch folder holding demo.in2 (plain, no cycle time) and demo.alb (tagged, c = 10).
std::string demoFolder() {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.in2", problemText(demoTimes, demoArcs));
    writeTextFile(dir + "/demo.alb", taggedProblemText(10, demoTimes, demoArcs));
    return dir;
}

ToolResult runKarvenIn(const std::string& dir, const std::vector<std::string>& args, unsigned seconds = 60) {
    return runTool(karven, args, dir, seconds);
}

// Runs a shell command line in dir ($K is the karven binary).
ToolResult runShell(const std::string& dir, const std::string& command) {
    return runTool("/bin/sh", {"-c", "K='" + karven + "'; " + command}, dir, 60);
}

// The value of "key: value" in the summary, or "<absent>".
std::string summaryValue(const std::string& out, const std::string& key) {
    for (const std::string& line : splitLines(out)) {
        if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
    }
    return "<absent>";
}

Json readJson(const std::string& path) { return Json::parse(readTextFile(path)); }

// karven-check on the results file for the instance file of dir, with the
// recorded name when it differs from the file's.
ToolResult checkResults(const std::string& dir, const std::string& instance, const std::string& cycle,
                        const std::string& results, const std::string& name = "") {
    std::vector<std::string> args;
    if (!name.empty()) args = {"--name", name};
    args.insert(args.end(), {instance, cycle, results});
    return runTool(checker, args, dir, 60);
}

// Each log line has the solver-log form; the lower bounds never fall and the
// upper bounds, once known, never rise. Returns the last line's bounds.
std::pair<std::string, std::string> expectLogLines(const std::vector<std::string>& lines) {
    static const std::regex form(R"( *[0-9]+\.[0-9]{3}s  LB ([0-9]+)  UB ([0-9]+|-)  nodes [0-9]+(  by [a-z0-9-]+|  by L[12])?)");
    long long lower = 0, upper = -1;
    std::pair<std::string, std::string> last;
    for (const std::string& line : lines) {
        std::smatch match;
        if (!std::regex_match(line, match, form)) {
            ADD_FAILURE() << "not a log line: " << line;
            continue;
        }
        const long long lb = std::stoll(match[1]);
        EXPECT_GE(lb, lower) << line;
        lower = lb;
        if (match[2] != "-") {
            const long long ub = std::stoll(match[2]);
            if (upper >= 0) {
                EXPECT_LE(ub, upper) << line;
            }
            upper = ub;
        } else {
            EXPECT_LT(upper, 0) << "the upper bound was lost: " << line;
        }
        last = {match[1], match[2]};
    }
    return last;
}

// The solution file against the problem: every task exactly once, each
// station's load the sum of its tasks' times and within c, stations 1..count
// in order; no task before a predecessor.
void expectSolutionFile(const std::string& text, const std::vector<int>& times,
                        const std::vector<std::pair<int, int>>& arcs, int cycle, int count) {
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(static_cast<int>(lines.size()), count) << text;
    std::vector<int> stationOf(times.size() + 1, 0);
    for (size_t s = 0; s < lines.size(); ++s) {
        const std::vector<std::string> fields = splitFields(lines[s]);
        ASSERT_EQ(fields.size(), 3u) << lines[s];
        EXPECT_EQ(fields[0], std::to_string(s + 1));
        long long load = 0;
        std::istringstream tasks(fields[2]);
        for (int task; tasks >> task;) {
            ASSERT_GE(task, 1);
            ASSERT_LE(task, static_cast<int>(times.size()));
            EXPECT_EQ(stationOf[task], 0) << "task " << task << " twice";
            stationOf[task] = static_cast<int>(s + 1);
            load += times[task - 1];
        }
        EXPECT_EQ(fields[1], std::to_string(load)) << lines[s];
        EXPECT_LE(load, cycle) << lines[s];
    }
    for (size_t j = 1; j < stationOf.size(); ++j) EXPECT_NE(stationOf[j], 0) << "task " << j << " missing";
    for (const auto& [i, j] : arcs) EXPECT_LE(stationOf[i], stationOf[j]) << i << "," << j;
}

// ---- usage errors

struct UsageCase {
    std::vector<std::string> args;
    std::vector<std::string> fragments;  // texts the one line must hold
};

// One line on standard error that names the option and what is wrong, exit
// status 2, nothing on standard output, no file written.
TEST(KarvenUsage, OneLineNamingTheOptionThenStatus2) {
    const std::string dir = demoFolder();
    const std::vector<UsageCase> cases = {
        {{}, {"no problem file"}},
        {{"demo.in2", "other.in2"}, {"unexpected argument", "other.in2"}},
        {{"demo.in2", "--bogus"}, {"unknown option --bogus"}},
        {{"-x", "demo.in2"}, {"unknown option -x"}},
        {{"demo.in2", "-c"}, {"--cycle-time", "missing"}},
        {{"demo.in2", "-c", "abc"}, {"--cycle-time", "\"abc\"", "whole number"}},
        {{"demo.in2", "-c", "0"}, {"--cycle-time", "\"0\""}},
        {{"demo.in2", "--cycle-time=-5"}, {"--cycle-time", "\"-5\""}},
        {{"demo.in2", "-c", "1000000000000001"}, {"--cycle-time", "1000000000000000"}},
        // beyond 64 bits: refused, neither wrapped nor taken as the largest value
        {{"demo.in2", "-c", "99999999999999999999"}, {"--cycle-time", "\"99999999999999999999\""}},
        {{"demo.in2", "-c", "10", "-t", "soon"}, {"--time-limit", "\"soon\""}},
        {{"demo.in2", "-c", "10", "-t", "-1"}, {"--time-limit", "\"-1\""}},
        {{"demo.in2", "-c", "10", "-t", "nan"}, {"--time-limit", "\"nan\""}},
        {{"demo.in2", "-c", "10", "-t", "0x10"}, {"--time-limit", "\"0x10\""}},
        {{"demo.in2", "-c", "10", "--upper-bound", "0"}, {"--upper-bound", "\"0\""}},
        {{"demo.in2", "-c", "10", "--upper-bound", "2.5"}, {"--upper-bound", "\"2.5\""}},
        {{"demo.in2", "-c", "10", "--memory", "0"}, {"--memory", "\"0\"", "megabytes"}},
        {{"demo.in2", "-c", "10", "--memory", "64MB"}, {"--memory", "\"64MB\""}},
        {{"demo.in2", "-c", "10", "--seed", "-1"}, {"--seed", "\"-1\""}},
        {{"demo.in2", "-c", "10", "-q", "-v"}, {"--quiet", "--verbose"}},
        {{"demo.in2", "-c", "10", "--json", ""}, {"--json", "\"\""}},
        // a control character in a value is shown, not sent to the terminal
        {{"demo.in2", "-c", "1\x1b[2J"}, {"--cycle-time", "\\x1b[2J"}},
        // what only the file tells: a plain file has no cycle time
        {{"demo.in2"}, {"demo.in2", "-c"}},
        {{"demo.in2", "-c", "10", "--json", "absent/out.json"}, {"--json", "absent/out.json"}},
        {{"demo.in2", "-c", "10", "--results", "."}, {"--results", "\".\""}},
    };
    for (const UsageCase& row : cases) {
        std::string label;
        for (const std::string& arg : row.args) label += " [" + arg + "]";
        SCOPED_TRACE(label);
        const ToolResult run = runKarvenIn(dir, row.args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = splitLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("karven: ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << lines[0];
        for (const std::string& fragment : row.fragments) {
            EXPECT_NE(lines[0].find(fragment), std::string::npos) << lines[0] << "\nmissing: " << fragment;
        }
    }
    EXPECT_FALSE(fileExists(dir + "/absent"));
}

TEST(KarvenUsage, HelpAndVersion) {
    const std::string dir = demoFolder();
    const ToolResult help = runKarvenIn(dir, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* option : {"--cycle-time", "--time-limit", "--upper-bound", "--memory", "--quiet", "--verbose",
                               "--solution", "--json", "--results", "--seed"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const ToolResult version = runKarvenIn(dir, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("karven ", 0), 0u) << version.out;
}

// ---- a solved run and everything it writes

TEST(KarvenRun, DemoSummaryLogJsonSolutionAndResultsLine) {
    const std::string dir = demoFolder();
    const ToolResult run = runKarvenIn(
        dir, {"demo.in2", "-c", "10", "--json", "out.json", "--solution", "out.sol", "--results", "results.out"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> out = splitLines(run.out);
    ASSERT_EQ(out.size(), 5u) << run.out;
    EXPECT_EQ(out[0], "status: optimal");
    EXPECT_EQ(out[1], "stations: 2");
    EXPECT_TRUE(std::regex_match(out[2], std::regex("seconds: [0-9]+\\.[0-9]{3}"))) << out[2];
    EXPECT_TRUE(std::regex_match(out[3], std::regex("nodes: [0-9]+"))) << out[3];
    EXPECT_TRUE(std::regex_match(out[4], std::regex("threads: [1-9][0-9]*"))) << out[4];
    const std::vector<std::string> log = splitLines(run.err);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(expectLogLines(log), (std::pair<std::string, std::string>{"2", "2"}));

    EXPECT_EQ(readTextFile(dir + "/out.sol"), "1\t8\t1 2\n2\t8\t3 4\n");

    const Json json = readJson(dir + "/out.json");
    std::set<std::string> keys;
    for (const auto& item : json.items()) keys.insert(item.key());
    for (const char* key : {"instance", "tasks", "cycle_time", "status", "stations", "lower_bound", "upper_bound",
                            "assignment", "seconds", "nodes", "history", "version", "options", "threads"}) {
        EXPECT_EQ(keys.count(key), 1u) << key;
    }
    EXPECT_EQ(json["instance"], "demo.in2");
    EXPECT_EQ(json["tasks"], 4);
    EXPECT_EQ(json["cycle_time"], 10);
    EXPECT_EQ(json["status"], "optimal");
    EXPECT_EQ(json["stations"], 2);
    EXPECT_EQ(json["lower_bound"], 2);
    EXPECT_EQ(json["upper_bound"], 2);
    EXPECT_EQ(json["assignment"], Json({1, 1, 2, 2}));
    EXPECT_EQ(json["root_lower_bound"], 2);
    EXPECT_EQ(json["lb_source"], "L1");
    EXPECT_TRUE(json["lp_value"].is_null() || json["lp_value"].get<double>() <= 2.0);
    // every event names its technique; the last lower bound of the history is the result's
    for (const auto& event : json["history"]) EXPECT_TRUE(event["source"].is_string()) << event;
    EXPECT_EQ(json["history"].back()["lower_bound"], json["lower_bound"]);
    EXPECT_EQ(json["nodes"].get<long long>(), std::stoll(out[3].substr(7)));
    EXPECT_GE(json["seconds"].get<double>(), 0.0);
    ASSERT_TRUE(json["history"].is_array());
    ASSERT_FALSE(json["history"].empty());
    EXPECT_EQ(json["history"].size(), log.size());
    EXPECT_EQ(json["history"].back()["lower_bound"], 2);
    EXPECT_EQ(json["history"].back()["upper_bound"], 2);
    EXPECT_EQ(json["options"]["cycle_time"], 10);
    EXPECT_TRUE(json["options"]["time_limit"].is_null());
    EXPECT_TRUE(json["options"]["upper_bound"].is_null());
    EXPECT_GT(json["options"]["memory_bytes"].get<double>(), 0.0);
    EXPECT_EQ(json["options"]["solution"], "out.sol");
    // every core by default, as the summary says
    EXPECT_EQ("threads: " + std::to_string(json["threads"].get<int>()), out[4]);

    // The results line: karven1's fields, then accepted by the checker; a
    // second run appends a second line.
    const std::vector<std::string> lines = splitLines(readTextFile(dir + "/results.out"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].back(), '\r');
    const std::vector<std::string> fields = splitFields(lines[0].substr(0, lines[0].size() - 1));
    ASSERT_EQ(fields.size(), 17u) << lines[0];
    EXPECT_EQ(fields[0], "demo.in2");
    EXPECT_EQ(fields[1], "10");
    EXPECT_EQ(fields[2], "2");
    EXPECT_TRUE(std::regex_match(fields[3], std::regex("[0-9]+,[0-9]{4}"))) << fields[3];
    EXPECT_EQ(fields[4].size(), 7u) << "the node count is right-aligned in 7 places";
    for (int k = 5; k < 12; ++k) EXPECT_EQ(fields[k], "2") << "checkpoint " << k - 4;
    EXPECT_EQ(fields[12], "Task assignments:");
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 13, fields.end()), (std::vector<std::string>{"1", "1", "2", "2"}));
    ASSERT_EQ(runKarvenIn(dir, {"-q", "demo.in2", "-c", "7", "--results", "results.out"}).exitStatus, 0);
    EXPECT_EQ(splitLines(readTextFile(dir + "/results.out")).size(), 2u);
    EXPECT_EQ(checkResults(dir, "demo.in2", "10", "results.out").exitStatus, 0);
    EXPECT_EQ(checkResults(dir, "demo.in2", "7", "results.out").exitStatus, 0);
}

TEST(KarvenRun, QuietAndVerbose) {
    const std::string dir = demoFolder();
    const ToolResult quiet = runKarvenIn(dir, {"-q", "demo.in2", "-c", "10"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(summaryValue(quiet.out, "stations"), "2");

    const ToolResult verbose = runKarvenIn(dir, {"--verbose", "demo.in2", "-c", "10"});
    EXPECT_EQ(verbose.exitStatus, 0);
    const std::vector<std::string> lines = splitLines(verbose.err);
    ASSERT_GE(lines.size(), 4u) << verbose.err;
    // closure pairs 1-2, 1-3, 1-4, 2-4, 3-4: five of six
    EXPECT_EQ(lines.front(), "instance demo.in2  n 4  c 10  tsum 16  tmax 6  tmin 2  order strength 0.833");
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("memory budget  [0-9]+ MB from (physical|cgroup|rlimit)")))
        << lines.back();
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(
        "time shares  heuristic [0-9.]+s  root bounds [0-9.]+s  search [0-9.]+s"))) << lines[lines.size() - 2];
    // the bound the search started from and its technique (here the capacity of 16 in c = 10)
    EXPECT_EQ(lines[lines.size() - 3], "root bound  2 by L1");
    expectLogLines(std::vector<std::string>(lines.begin() + 1, lines.end() - 3));
    EXPECT_EQ(summaryValue(verbose.out, "stations"), "2");
}

// The tagged file brings its cycle time; -c overrides it; "-" reads either
// format from a pipe, and the name "-" is recorded.
TEST(KarvenRun, TaggedCycleTimeAndStandardInput) {
    const std::string dir = demoFolder();
    const ToolResult tagged = runKarvenIn(dir, {"-q", "demo.alb"});
    EXPECT_EQ(tagged.exitStatus, 0) << tagged.err;
    EXPECT_EQ(summaryValue(tagged.out, "stations"), "2");
    const ToolResult overridden = runKarvenIn(dir, {"-q", "demo.alb", "-c", "7"});
    EXPECT_EQ(summaryValue(overridden.out, "stations"), "3");

    const ToolResult taggedPipe = runShell(dir, "cat demo.alb | \"$K\" -q - --json pipe.json --results results.out");
    EXPECT_EQ(taggedPipe.exitStatus, 0) << taggedPipe.err;
    EXPECT_EQ(summaryValue(taggedPipe.out, "status"), "optimal");
    EXPECT_EQ(readJson(dir + "/pipe.json")["instance"], "-");
    const ToolResult plainPipe = runShell(dir, "cat demo.in2 | \"$K\" -q -c 7 - --results results.out");
    EXPECT_EQ(plainPipe.exitStatus, 0) << plainPipe.err;
    EXPECT_EQ(summaryValue(plainPipe.out, "stations"), "3");
    const std::vector<std::string> lines = splitLines(readTextFile(dir + "/results.out"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(splitFields(lines[1])[0], "-");
    EXPECT_EQ(checkResults(dir, "demo.in2", "7", "results.out", "-").exitStatus, 0);

    // without -c, a plain text on standard input and a tagged file without
    // the section are usage errors that say how to give it
    const ToolResult plainWithoutCycle = runShell(dir, "\"$K\" - < demo.in2");
    EXPECT_EQ(plainWithoutCycle.exitStatus, 2);
    EXPECT_EQ(plainWithoutCycle.err,
              "karven: standard input: a plain problem file holds no cycle time; give one with -c C\n");
    writeTextFile(dir + "/nocycle.alb", "<number of tasks>\n1\n<task times>\n1 4\n<precedence relations>\n<end>\n");
    const ToolResult taggedWithoutCycle = runKarvenIn(dir, {"nocycle.alb"});
    EXPECT_EQ(taggedWithoutCycle.exitStatus, 2);
    EXPECT_NE(taggedWithoutCycle.err.find("-c C"), std::string::npos) << taggedWithoutCycle.err;
    EXPECT_EQ(splitLines(taggedWithoutCycle.err).size(), 1u);
    EXPECT_EQ(runKarvenIn(dir, {"-q", "nocycle.alb", "-c", "4"}).exitStatus, 0);
}

// A proven "no": the status, the reason, no stations, and no results line
// (the file was created, as at every run that names it).
TEST(KarvenRun, InfeasibleWithinTheUpperBoundOrForATaskLongerThanC) {
    const std::string dir = demoFolder();
    const struct {
        std::vector<std::string> args;
        std::string status;
    } cases[] = {
        {{"--upper-bound", "1", "-c", "10"}, "infeasible (no solution with at most 1 station)"},
        {{"--upper-bound", "2", "-c", "7"}, "infeasible (no solution with at most 2 stations)"},
        {{"-c", "5"}, "infeasible (task 3 has time 6, above the cycle time 5)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.status);
        std::vector<std::string> args = {"-q", "demo.in2", "--json", "out.json", "--solution", "out.sol", "--results",
                                         "results.out"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const ToolResult run = runKarvenIn(dir, args);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(summaryValue(run.out, "status"), row.status);
        EXPECT_EQ(summaryValue(run.out, "stations"), "none");
        const Json json = readJson(dir + "/out.json");
        EXPECT_EQ(json["status"], "infeasible");
        EXPECT_TRUE(json["stations"].is_null());
        EXPECT_TRUE(json["assignment"].is_null());
        EXPECT_EQ(readTextFile(dir + "/out.sol"), "");
        EXPECT_EQ(readTextFile(dir + "/results.out"), "") << "a results line without a solution";
    }
    // a bound at the optimum admits it
    const ToolResult atOptimum = runKarvenIn(dir, {"-q", "demo.in2", "--upper-bound", "2", "-c", "10"});
    EXPECT_EQ(summaryValue(atOptimum.out, "status"), "optimal");
    EXPECT_EQ(summaryValue(atOptimum.out, "stations"), "2");
}

// 600 tasks in a chain, times 6 and 4 in turn, c = 10: every station holds
// one pair, 300 stations, beyond karven1's 254.
TEST(KarvenRun, LinesOfMoreThan254Stations) {
    const std::string dir = makeScratchDir();
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    for (int j = 1; j <= 600; ++j) {
        times.push_back(j % 2 == 1 ? 6 : 4);
        if (j > 1) arcs.push_back({j - 1, j});
    }
    writeTextFile(dir + "/chain.in2", problemText(times, arcs));
    const ToolResult run =
        runKarvenIn(dir, {"-q", "-c", "10", "chain.in2", "--solution", "out.sol", "--results", "results.out"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(summaryValue(run.out, "status"), "optimal");
    EXPECT_EQ(summaryValue(run.out, "stations"), "300");
    expectSolutionFile(readTextFile(dir + "/out.sol"), times, arcs, 10, 300);
    const std::vector<std::string> fields = splitFields(splitLines(readTextFile(dir + "/results.out")).at(0));
    ASSERT_EQ(fields.size(), 13u + 600u);
    EXPECT_EQ(fields.back(), "300\r");
    const ToolResult check = checkResults(dir, "chain.in2", "10", "results.out");
    EXPECT_EQ(check.exitStatus, 0) << check.out;
}

// ---- runs that stop before the proof

// An instance that the search does not close within seconds, on one
// thread or on 15 (open at [40,41] after 20 s either way): 100 tasks of
// times rising along the numbering, arcs between near tasks.
std::string writeHardInstance(const std::string& dir, std::vector<int>& times, std::vector<std::pair<int, int>>& arcs) {
    generateInstance(3, 100, 1000, 20, 2, times, arcs);
    writeTextFile(dir + "/hard.in2", problemText(times, arcs));
    return "hard.in2";
}

// The reports of a run that stopped: the summary and the JSON agree, an
// unproven line is written as [LB,UB] and passes the checker.
void expectStoppedRunReports(const std::string& dir, const std::string& out, const std::vector<int>& times,
                             const std::vector<std::pair<int, int>>& arcs) {
    const Json json = readJson(dir + "/out.json");
    const std::string status = json["status"];
    ASSERT_TRUE(status == "feasible" || status == "optimal") << status;
    const long long lb = json["lower_bound"], ub = json["upper_bound"];
    std::string pair = "[";
    pair += std::to_string(lb);
    pair += ',';
    pair += std::to_string(ub);
    pair += ']';
    if (status == "feasible") {
        EXPECT_TRUE(json["timed_out"].get<bool>());
        EXPECT_LT(lb, ub);
        EXPECT_EQ(summaryValue(out, "status"), std::string("feasible ") + pair);
    }
    EXPECT_EQ(summaryValue(out, "stations"), std::to_string(ub));
    EXPECT_EQ(json["history"].back()["upper_bound"], ub);
    expectSolutionFile(readTextFile(dir + "/out.sol"), times, arcs, 1000, static_cast<int>(ub));
    const std::vector<std::string> fields = splitFields(splitLines(readTextFile(dir + "/results.out")).at(0));
    ASSERT_GT(fields.size(), 2u);
    EXPECT_EQ(fields[2], status == "optimal" ? std::to_string(ub) : pair);
    const ToolResult check = checkResults(dir, "hard.in2", "1000", "results.out");
    EXPECT_EQ(check.exitStatus, 0) << check.out;
}

TEST(KarvenStop, TimeLimitReportsTheBestLine) {
    const std::string dir = makeScratchDir();
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    const std::string file = writeHardInstance(dir, times, arcs);
    const auto start = std::chrono::steady_clock::now();
    const ToolResult run = runKarvenIn(dir, {"-q", "-c", "1000", "-t", "0.5", file, "--json", "out.json", "--solution",
                                             "out.sol", "--results", "results.out"});
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_LT(elapsed, 30.0);
    expectStoppedRunReports(dir, run.out, times, arcs);
    EXPECT_EQ(readJson(dir + "/out.json")["options"]["time_limit"], 0.5);
    EXPECT_EQ(readJson(dir + "/out.json")["interrupted"], false);
}

// Ctrl-C ends the search; the best line and bound are reported and written,
// and the exit status tells of the interrupt.
TEST(KarvenStop, InterruptReportsTheBestLine) {
    const std::string dir = makeScratchDir();
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    const std::string file = writeHardInstance(dir, times, arcs);
    const pid_t pid = startTool(karven, {"-c", "1000", file, "--json", "out.json", "--solution", "out.sol",
                                         "--results", "results.out"},
                                dir, dir + "/stdout.txt", dir + "/stderr.txt");
    ASSERT_GT(pid, 0);
    // Wait for the first solution in the log, then interrupt.
    const std::regex solutionLine("UB [0-9]");
    bool seen = false;
    for (int k = 0; k < 600 && !seen; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = std::regex_search(readTextFile(dir + "/stderr.txt"), solutionLine);
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) GTEST_SKIP() << "the search ended before it could be interrupted";
    ASSERT_TRUE(seen) << readTextFile(dir + "/stderr.txt");
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(waitTool(pid), 130);
    const std::string err = readTextFile(dir + "/stderr.txt");
    EXPECT_NE(err.find("karven: interrupted"), std::string::npos) << err;
    expectStoppedRunReports(dir, readTextFile(dir + "/stdout.txt"), times, arcs);
    EXPECT_EQ(readJson(dir + "/out.json")["interrupted"], true);
}

// "-" names standard output for --solution, --json and --svg: after the
// summary come the solution lines, the JSON object and the picture, in that
// order, and no file named "-" is made. --print-solution lists the stations
// after the summary; on random lines its stations are checked here against
// the times and arcs, and their count against the dynamic program's optimum.
TEST(KarvenOutput, DashIsStandardOutputAndPrintSolution) {
    const std::string dir = makeScratchDir();
    std::mt19937 rng(191);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        const RandomInstance instance = randomInstance(rng, 5 + k % 9, 0.2);
        writeTextFile(dir + "/r.alb", taggedProblemText(instance.cycle, instance.times, instance.arcs));
        const ToolResult run = runKarvenIn(dir, {"r.alb", "-q", "-j", "1", "--print-solution"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const int n = static_cast<int>(instance.times.size());
        std::vector<int> stationOf(static_cast<size_t>(n) + 1, 0);
        int stations = 0;
        for (const std::string& line : linesOf(run.out)) {
            if (line.rfind("station ", 0) != 0) continue;
            std::istringstream in(line.substr(8));
            int station = 0;
            char colon = 0;
            in >> station >> colon;
            ASSERT_EQ(station, stations + 1) << line;
            stations = station;
            int load = 0;
            std::string word;
            while (in >> word && word[0] != '(') {
                const int task = std::stoi(word);
                ASSERT_TRUE(task >= 1 && task <= n && stationOf[static_cast<size_t>(task)] == 0) << line;
                stationOf[static_cast<size_t>(task)] = station;
                load += instance.times[static_cast<size_t>(task) - 1];
            }
            int stated = -1;
            in >> stated;
            EXPECT_EQ(word, "(time") << line;
            EXPECT_EQ(stated, load) << line;
            EXPECT_LE(load, instance.cycle) << line;
        }
        for (int j = 1; j <= n; ++j) EXPECT_GT(stationOf[static_cast<size_t>(j)], 0) << "task " << j;
        for (const auto& [i, j] : instance.arcs) EXPECT_LE(stationOf[static_cast<size_t>(i)], stationOf[static_cast<size_t>(j)]);
        EXPECT_EQ(stations, optimalStationCount(instance.cycle, instance.times, instance.arcs));
        EXPECT_NE(run.out.find("stations: " + std::to_string(stations) + "\n"), std::string::npos) << run.out;
    }

    writeTextFile(dir + "/demo.in2", "4\n5\n3\n6\n2\n1,2\n1,3\n2,4\n3,4\n");
    const ToolResult all = runKarvenIn(dir, {"demo.in2", "-c", "10", "-q", "--solution", "-", "--json", "-", "--svg", "-"});
    ASSERT_EQ(all.exitStatus, 0) << all.err;
    const size_t object = all.out.find("{\n");
    const size_t picture = all.out.find("<svg");
    ASSERT_NE(object, std::string::npos) << all.out;
    ASSERT_NE(picture, std::string::npos) << all.out;
    EXPECT_LT(all.out.find("1\t8\t1 2\n2\t8\t3 4\n"), object) << all.out;
    const size_t objectEnd = all.out.find("\n}\n", object);
    ASSERT_NE(objectEnd, std::string::npos);
    const Json json = Json::parse(all.out.substr(object, objectEnd + 3 - object));
    EXPECT_EQ(json["stations"], 2);
    EXPECT_EQ(json["options"]["svg"], "-");
    EXPECT_EQ(json["options"]["json"], "-");
    EXPECT_EQ(json["interrupted"], false);
    EXPECT_LT(objectEnd, picture);
    EXPECT_NE(all.out.find("</svg>", picture), std::string::npos);
    EXPECT_FALSE(fileExists(dir + "/-"));
}

// cmake --install puts the five programs into bin under the prefix, where
// the installed karven runs and karven-batch finds its engine beside it.
TEST(KarvenInstall, ProgramsInstallIntoAPrefix) {
    const std::string dir = makeScratchDir();
    const std::string command = std::string("'") + KARVEN_CMAKE_COMMAND + "' --install '" + KARVEN_BUILD_DIR +
                                "' --component programs --prefix '" + dir + "/prefix' >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    for (const char* program : {"karven", "karven1", "karven-batch", "karven-check", "karven-gen"}) {
        EXPECT_EQ(access((dir + "/prefix/bin/" + program).c_str(), X_OK), 0) << program;
    }
    writeTextFile(dir + "/demo.in2", "4\n5\n3\n6\n2\n1,2\n1,3\n2,4\n3,4\n");
    const ToolResult run = runTool(dir + "/prefix/bin/karven", {"demo.in2", "-c", "10", "-q"}, dir);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("stations: 2\n"), std::string::npos) << run.out;
    const ToolResult batch = runTool(dir + "/prefix/bin/karven-batch", {"demo.in2", "-c", "10", "-l", "5"}, dir);
    EXPECT_EQ(batch.exitStatus, 0) << batch.out << batch.err;
}

// --initial starts from a solution file or a JSON result: from one station
// per task, or from an optimal solution, the optimum of the dynamic program
// is reached; from an optimal one the search only refutes the smaller
// counts, so the solution given comes back as the proven one.
TEST(KarvenInitial, StartsFromTheGivenSolution) {
    const std::string dir = makeScratchDir();
    std::mt19937 rng(211);
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        const RandomInstance instance = randomInstance(rng, 4 + k % 8, 0.25);
        const int n = static_cast<int>(instance.times.size());
        const int optimum = optimalStationCount(instance.cycle, instance.times, instance.arcs);
        writeTextFile(dir + "/r.alb", taggedProblemText(instance.cycle, instance.times, instance.arcs));
        std::string each;  // task j alone in station j: sound, as arcs run from lower to higher numbers
        for (int j = 1; j <= n; ++j) {
            each += std::to_string(j) + "\t" + std::to_string(instance.times[static_cast<size_t>(j) - 1]) + "\t" +
                    std::to_string(j) + "\n";
        }
        writeTextFile(dir + "/each.txt", each);
        const ToolResult fromEach = runKarvenIn(dir, {"r.alb", "-q", "-j", "1", "--initial", "each.txt", "--json", "a.json"});
        ASSERT_EQ(fromEach.exitStatus, 0) << fromEach.err;
        const Json first = readJson(dir + "/a.json");
        EXPECT_EQ(first["status"], "optimal");
        EXPECT_EQ(first["stations"], optimum);

        const ToolResult fromBest = runKarvenIn(dir, {"r.alb", "-j", "1", "--initial", "a.json", "--json", "b.json"});
        ASSERT_EQ(fromBest.exitStatus, 0) << fromBest.err;
        const Json second = readJson(dir + "/b.json");
        EXPECT_EQ(second["status"], "optimal");
        EXPECT_EQ(second["stations"], optimum);
        EXPECT_EQ(second["assignment"], first["assignment"]);
        EXPECT_EQ(second["history"][0]["source"], "initial");
        EXPECT_EQ(second["history"][0]["upper_bound"], optimum);
        EXPECT_NE(fromBest.err.find("UB " + std::to_string(optimum) + "  nodes 0  by initial"), std::string::npos)
            << fromBest.err;
    }
}

// A file that does not fit is refused before the solve, with one line per
// fault: the wrong task count, a station over c, a precedence broken, an
// unreadable file; and with options it cannot go with.
TEST(KarvenInitial, RefusesWhatDoesNotFit) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.in2", "4\n5\n3\n6\n2\n1,2\n1,3\n2,4\n3,4\n");
    const struct {
        const char* label;
        std::string text;
        std::vector<std::string> extra;
        int exitStatus;
        std::string message;
    } cases[] = {
        {"TaskCount", "{\"stations\": 2, \"assignment\": [1, 1, 2]}", {}, 1,
         "karven: --initial: given: the JSON result assigns 3 tasks, the problem has 4"},
        {"TaskMissing", "1\t8\t1 2\n2\t6\t3\n", {}, 1, "karven: --initial: given: task 4 of 4 is in no station"},
        {"OverCycle", "1\t14\t1 2 3\n2\t2\t4\n", {}, 1,
         "karven: --initial: given does not fit c = 10: station 1 has time 14 above c = 10"},
        {"Precedence", "1\t9\t2 3\n2\t5\t1\n3\t2\t4\n", {}, 1,
         "karven: --initial: given does not fit c = 10: task 1 in station 2 precedes task 2 in station 1"},
        {"NoSolution", "{\"status\": \"unknown\", \"assignment\": null}", {}, 1,
         "karven: --initial: given: the JSON result holds no solution (status unknown)"},
        {"AboveUpperBound", "1\t8\t1 2\n2\t6\t3\n3\t2\t4\n", {"--upper-bound", "2"}, 2,
         "karven: --initial: given has 3 stations, more than --upper-bound 2"},
        {"TypeTwo", "1\t8\t1 2\n2\t8\t3 4\n", {"--stations", "2"}, 2,
         "karven: --initial: a solution of the fewest stations cannot start --stations"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.label);
        writeTextFile(dir + "/given", item.text);
        std::vector<std::string> args = {"demo.in2", "-c", "10", "-q", "--initial", "given"};
        args.insert(args.end(), item.extra.begin(), item.extra.end());
        const ToolResult run = runKarvenIn(dir, args);
        EXPECT_EQ(run.exitStatus, item.exitStatus) << run.out << run.err;
        EXPECT_EQ(linesOf(run.err).at(0), item.message) << run.err;
        EXPECT_EQ(run.out, "");
    }
    const ToolResult absent = runKarvenIn(dir, {"demo.in2", "-c", "10", "-q", "--initial", "absent.txt"});
    EXPECT_EQ(absent.exitStatus, 1);
    EXPECT_EQ(absent.err, "karven: --initial: cannot read \"absent.txt\"\n");
}

// With a time limit too short for a proof, the start is kept as the best
// solution found unless the search betters it, and it passes the check.
TEST(KarvenInitial, KeptWhenTheSearchStopsFirst) {
    const std::string dir = makeScratchDir();
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    const std::string file = writeHardInstance(dir, times, arcs);
    std::string each;
    for (size_t j = 1; j <= times.size(); ++j) {
        each += std::to_string(j) + "\t" + std::to_string(times[j - 1]) + "\t" + std::to_string(j) + "\n";
    }
    writeTextFile(dir + "/each.txt", each);
    const ToolResult run = runKarvenIn(dir, {"-q", "-c", "1000", "-t", "0.3", file, "--initial", "each.txt", "--json",
                                             "out.json", "--solution", "out.sol", "--results", "results.out"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    expectStoppedRunReports(dir, run.out, times, arcs);
    const Json json = readJson(dir + "/out.json");
    EXPECT_LE(json["stations"].get<int64_t>(), static_cast<int64_t>(times.size()));
}

}  // namespace
