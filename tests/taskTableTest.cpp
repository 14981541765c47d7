// Task tables (io/taskTable.h): round trips of generated lines through the
// writer and the reader, with names that need quoting and rows in any
// order; a corpus of malformed tables with the message each must give; and
// the programs: karven-gen's tables solve as its tagged files do, and
// karven's outputs carry the names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gen/generator.h"
#include "io/taskTable.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

using Named = std::pair<std::map<std::string, int64_t>, std::set<std::pair<std::string, std::string>>>;

// The problem by names: the time of each name and the arcs between names.
Named byName(const std::vector<int64_t>& times, const std::vector<std::pair<int64_t, int64_t>>& arcs,
             const std::vector<std::string>& names) {
    Named named;
    for (size_t j = 0; j < times.size(); ++j) named.first[names[j]] = times[j];
    for (const auto& [i, j] : arcs) named.second.insert({names[static_cast<size_t>(i - 1)], names[static_cast<size_t>(j - 1)]});
    return named;
}

// Names that a careless writer or reader would break: separators, quotes,
// inner blanks, line-looking text, digits, non-ASCII letters.
std::vector<std::string> trickyNames(size_t n, std::mt19937& rng) {
    const std::vector<std::string> stems = {"Weld, frame", "say \"hi\"", "two  spaces", "Ωung", "汽车 门",
                                            "\"", ",", "12", "x,\"y\",z", "Ω"};
    std::vector<std::string> names;
    for (size_t j = 0; j < n; ++j) {
        names.push_back(stems[std::uniform_int_distribution<size_t>(0, stems.size() - 1)(rng)] + " #" +
                        std::to_string(j + 1));
    }
    std::shuffle(names.begin(), names.end(), rng);
    return names;
}

constexpr int64_t noLimit = 1000000000000000;

}  // namespace

// Written in order, read back the same problem, numbering included; written
// with its rows shuffled (the predecessors below their tasks), read back
// the same problem by names, its arcs running forward.
TEST(TaskTable, RoundTripsOfGeneratedLines) {
    std::mt19937 rng(7);
    for (const int64_t n : {1, 2, 9, 40, 150}) {
        for (const double strength : {0.0, 0.3, 0.8}) {
            karvengen::GeneratorOptions options;
            options.tasks = n;
            options.orderStrength = strength;
            options.seed = static_cast<uint64_t>(n * 10 + strength * 10);
            const karvengen::Instance instance = karvengen::generate(options);
            const std::vector<std::string> names = trickyNames(static_cast<size_t>(n), rng);
            SCOPED_TRACE("n " + std::to_string(n) + ", strength " + std::to_string(strength));

            ProblemData data;
            std::string error;
            ASSERT_TRUE(readTaskTable(taskTableText(instance.times, instance.arcs, names), noLimit, noLimit, data, error))
                << error;
            EXPECT_TRUE(data.table);
            EXPECT_EQ(data.times, instance.times);
            EXPECT_EQ(data.arcs, instance.arcs);
            EXPECT_EQ(data.names, names);

            // The rows shuffled, LF line ends, blanks around the fields.
            std::vector<size_t> order(static_cast<size_t>(n));
            for (size_t j = 0; j < order.size(); ++j) order[j] = j;
            std::shuffle(order.begin(), order.end(), rng);
            std::vector<std::vector<int64_t>> predecessors(static_cast<size_t>(n));
            for (const auto& [i, j] : instance.arcs) predecessors[static_cast<size_t>(j - 1)].push_back(i);
            std::string text = "task,time,predecessors\n";
            for (const size_t j : order) {
                std::string list;
                for (const int64_t i : predecessors[j]) list += (list.empty() ? "" : " ; ") + names[static_cast<size_t>(i - 1)];
                text += csvField(names[j]) + ", " + std::to_string(instance.times[j]) + " ," + csvField(list) + "\n";
            }
            ProblemData shuffled;
            ASSERT_TRUE(readTaskTable(text, noLimit, noLimit, shuffled, error)) << error;
            EXPECT_EQ(byName(shuffled.times, shuffled.arcs, shuffled.names),
                      byName(instance.times, instance.arcs, names));
            for (const auto& [i, j] : shuffled.arcs) EXPECT_LT(i, j);
        }
    }
}

// Each malformed table gives its message, naming the row and the column.
TEST(TaskTable, MalformedTablesNameTheRowAndColumn) {
    const std::string header = "task,time,predecessors\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "row 1: the header row task,time,predecessors is missing"},
        {"name,duration,after\na,1,\n", "row 1: the header row must be task,time,predecessors"},
        {header + "a,1,\nb,2\n", "row 3: 2 fields, expected 3 (task,time,predecessors)"},
        {header + "a,1,,\n", "row 2: 4 fields, expected 3 (task,time,predecessors)"},
        {header + "a,1,\nb,2,c\n", "row 3, column 3 (predecessors): unknown predecessor \"c\""},
        {header + "a,1,\n\"a\",2,\n", "row 3, column 1 (task): the name \"a\" is also the one of row 2"},
        {header + "a,1,\n  ,2,a\n", "row 3, column 1 (task): the task has no name"},
        {header + "a,x,\n", "row 2, column 2 (time): the time \"x\" is not a whole number from 0 to 100"},
        {header + "a,-3,\n", "row 2, column 2 (time): the time \"-3\" is not a whole number from 0 to 100"},
        {header + "a,101,\n", "row 2, column 2 (time): the time \"101\" is not a whole number from 0 to 100"},
        {header + "a,,\n", "row 2, column 2 (time): the time \"\" is not a whole number from 0 to 100"},
        {header + "\"a;b\",1,\n", "row 2, column 1 (task): the name \"a;b\" holds \";\", the separator of the predecessors"},
        {header + "\"a\nb\",1,\n", "row 2, column 1 (task): the name \"a\\x0ab\" holds a control character"},
        {header + "\"a,1,\n", "row 2: a quoted field is not closed"},
        {header + "a\"b,1,\n", "row 2, column 1: a quote inside a field that does not begin with one (write it as "
                               "\"\" in a quoted field)"},
        {header + "\"a\"b,1,\n", "row 2, column 1: text after the closing quote of a field"},
        {header + "a,1,a\n", "row 2, column 3 (predecessors): the predecessors form a cycle: \"a\" -> \"a\""},
        {header + "start,1,\nx,1,start;z\ny,1,x\nz,1,y\nend,1,z\n",
         "row 3, column 3 (predecessors): the predecessors form a cycle: \"x\" -> \"y\" -> \"z\" -> \"x\""},
        // A field over two lines: the rows after it keep their line numbers.
        {header + "\"two\nlines\",1,\nb,1,q\n", "row 2, column 1 (task): the name \"two\\x0alines\" holds a control "
                                              "character"},
        {header + "b,1,\na,1,\"b;\nb\"\nc,1,zz\n", "row 5, column 3 (predecessors): unknown predecessor \"zz\""},
    };
    for (const auto& row : cases) {
        ProblemData data;
        std::string error;
        EXPECT_FALSE(readTaskTable(row.text, 10, 100, data, error)) << row.text;
        EXPECT_EQ(error, row.message) << row.text;
    }
    ProblemData data;
    std::string error;
    EXPECT_FALSE(readTaskTable(header + "a,1,\nb,1,\nc,1,\n", 2, 100, data, error));
    EXPECT_EQ(error, "more than 2 tasks");
    // What a spreadsheet adds is accepted: a byte order mark, CR LF, an
    // empty last line, a header in capitals, a trailing ";", empty lines.
    ASSERT_TRUE(readTaskTable("\xEF\xBB\xBFTask,Time,Predecessors\r\na,1,\r\n\r\nb,2,a;\r\n", 10, 100, data, error))
        << error;
    EXPECT_EQ(data.names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(data.arcs, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}}));
}

namespace {
const std::string karvenBinary = KARVEN_SOLVER_BINARY;
const std::string genBinary = KARVEN_GEN_BINARY;

std::string summaryLine(const std::string& out, const std::string& key) {
    const size_t at = out.find(key + ": ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}
}  // namespace

// karven-gen writes a table (by -o NAME.csv and by --format csv) that karven
// solves as it solves the tagged file of the same instance; a table from
// standard input needs --format csv; a malformed one is refused with exit
// status 1 and its row; the solution file, the JSON and the picture use the
// names.
TEST(TaskTableCli, TablesSolveAsTaggedFilesAndShowTheNames) {
    const std::string dir = makeScratchDir();
    for (const char* seed : {"1", "2", "3"}) {
        SCOPED_TRACE(seed);
        const std::vector<std::string> common = {"-n", "30", "--seed", seed, "-c", "1000"};
        std::vector<std::string> csvArgs = common, albArgs = common;
        csvArgs.insert(csvArgs.end(), {"-o", "g.csv"});
        albArgs.insert(albArgs.end(), {"-o", "g.alb"});
        ASSERT_EQ(runTool(genBinary, csvArgs, dir, 60).exitStatus, 0);
        ASSERT_EQ(runTool(genBinary, albArgs, dir, 60).exitStatus, 0);
        const ToolResult table = runTool(karvenBinary, {"-q", "-j", "1", "-c", "1000", "g.csv"}, dir, 60);
        const ToolResult tagged = runTool(karvenBinary, {"-q", "-j", "1", "g.alb"}, dir, 60);
        ASSERT_EQ(table.exitStatus, 0) << table.err;
        EXPECT_EQ(summaryLine(table.out, "stations"), summaryLine(tagged.out, "stations"));
        EXPECT_EQ(summaryLine(table.out, "status"), summaryLine(tagged.out, "status"));
    }
    const ToolResult piped = runTool(genBinary, {"-n", "12", "--format", "csv"}, dir, 60);
    ASSERT_EQ(piped.exitStatus, 0);
    writeTextFile(dir + "/table.txt", piped.out);
    EXPECT_EQ(runTool("/bin/sh", {"-c", "'" + karvenBinary + "' -q -c 1000 --format csv - < table.txt"}, dir, 60).exitStatus, 0);
    EXPECT_NE(runTool("/bin/sh", {"-c", "'" + karvenBinary + "' -q -c 1000 - < table.txt"}, dir, 60).exitStatus, 0);

    writeTextFile(dir + "/bad.csv", "task,time,predecessors\nweld,3,\npaint,2,wedl\n");
    const ToolResult bad = runTool(karvenBinary, {"-q", "-c", "5", "bad.csv"}, dir, 60);
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_EQ(bad.err, "karven: bad.csv: row 3, column 3 (predecessors): unknown predecessor \"wedl\"\n");
    const ToolResult noCycle = runTool(karvenBinary, {"-q", "--format", "csv", "bad.csv"}, dir, 60);
    EXPECT_EQ(noCycle.exitStatus, 1);

    writeTextFile(dir + "/line.csv",
                  "task,time,predecessors\n\"Weld, frame\",5,\nPaint,3,\"Weld, frame\"\n\"say \"\"hi\"\"\",4,"
                  "Paint\nΩ,2,\n");
    const ToolResult run = runTool(karvenBinary,
                                   {"-q", "-c", "7", "line.csv", "--solution", "s.txt", "--json", "j.json", "--svg", "p.svg"},
                                   dir, 60);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(summaryLine(run.out, "stations"), "stations: 2");
    EXPECT_EQ(readTextFile(dir + "/s.txt"), "1\t7\tWeld, frame; Ω\n2\t7\tPaint; say \"hi\"\n");
    const nlohmann::json json = nlohmann::json::parse(readTextFile(dir + "/j.json"));
    EXPECT_EQ(json["task_names"], nlohmann::json({"Weld, frame", "Paint", "say \"hi\"", "Ω"}));
    EXPECT_EQ(json["station_tasks"], nlohmann::json::array({nlohmann::json::array({"Weld, frame", "Ω"}), nlohmann::json::array({"Paint", "say \"hi\""})}));
    const std::string svg = readTextFile(dir + "/p.svg");
    EXPECT_NE(svg.find("<title>task say &quot;hi&quot; (3): time 4</title>"), std::string::npos);
    EXPECT_NE(svg.find(">Ω</text>"), std::string::npos);
}
