// karven-batch compare: two per-run tables (the --csv of two batches, for
// example of two solvers or two settings over the same instances) side by
// side. Per group and table: the runs, the proven ones, the median seconds
// of the proven runs and the mean gap UB - LB of the runs that stopped with
// bounds. Then, over the instances in both tables (an instance is its name
// and cycle time, as in the results file), every one where they differ: one
// proves and the other does not, one found fewer stations or a solution at
// all. A lower bound of one table above a count found by the other (two
// proven optima that differ among them) cannot be right; such an instance is
// reported as WRONG OPTIMUM on both outputs and the exit status is 1.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch.h"
#include "shared/resultsLine.h"

namespace {

// What compare takes of a row of the table.
struct TableRow {
    std::string name;
    std::string group;
    int64_t cycle = 0;
    std::string outcome;  // as the table writes it; "check failed" for a line the checker rejected
    bool proven = false;
    bool bounded = false;  // a results line with a count and a lower bound: optimal or timeout
    int64_t stations = 0;
    int64_t lower = 0;
    double seconds = 0;
};

struct Table {
    std::string path;
    std::vector<TableRow> rows;
    std::map<std::pair<std::string, int64_t>, size_t> index;  // (name, c) -> row
};

// The records of a CSV text: fields split at commas, a quoted field may hold
// commas, quotes (doubled) and line ends; CR before LF is dropped. Each
// record keeps the number of the line it starts on. False, with the line
// number, when a quote is not closed.
bool csvRecords(const std::string& text, std::vector<std::pair<int, std::vector<std::string>>>& records, int& badLine) {
    int line = 1;
    size_t pos = 0;
    while (pos < text.size()) {
        std::vector<std::string> fields;
        const int start = line;
        std::string field;
        bool end = false;
        while (!end) {
            if (pos < text.size() && text[pos] == '"') {
                ++pos;
                for (;;) {
                    if (pos == text.size()) {
                        badLine = start;
                        return false;
                    }
                    if (text[pos] == '"') {
                        if (pos + 1 < text.size() && text[pos + 1] == '"') {
                            field += '"';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    if (text[pos] == '\n') ++line;
                    field += text[pos++];
                }
            }
            while (pos < text.size() && text[pos] != ',' && text[pos] != '\n') field += text[pos++];
            if (pos < text.size() && text[pos] == ',') {
                ++pos;
            } else {
                end = true;
                if (pos < text.size()) ++pos, ++line;
                if (!field.empty() && field.back() == '\r') field.pop_back();
            }
            fields.push_back(field);
            field.clear();
        }
        if (fields.size() > 1 || !fields[0].empty()) records.push_back({start, fields});  // blank lines aside
    }
    return true;
}

bool number(const std::string& text, int64_t& value) { return parseDecimal(text, value) && value >= 0; }

bool seconds(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    std::istringstream in(text);
    return static_cast<bool>(in >> value) && in.peek() == EOF;
}

// Reads a table; false after a message naming the file, the line and the fault.
bool readTable(const std::string& path, Table& table) {
    table.path = path;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "karven-batch: cannot read \"%s\"\n", path.c_str());
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    std::vector<std::pair<int, std::vector<std::string>>> records;
    int badLine = 0;
    if (!csvRecords(content.str(), records, badLine)) {
        std::fprintf(stderr, "karven-batch: %s:%d: a quoted field has no closing quote\n", path.c_str(), badLine);
        return false;
    }
    const auto fault = [&path](int line, const std::string& what) {
        std::fprintf(stderr, "karven-batch: %s:%d: %s\n", path.c_str(), line, what.c_str());
        return false;
    };
    if (records.empty()) {
        std::fprintf(stderr, "karven-batch: %s: empty, not a per-run table of karven-batch --csv\n", path.c_str());
        return false;
    }
    const std::vector<std::string>& header = records[0].second;
    std::map<std::string, size_t> column;
    for (size_t k = 0; k < header.size(); ++k) column.emplace(header[k], k);
    for (const char* needed : {"name", "group", "c", "outcome", "stations", "lower_bound", "seconds"}) {
        if (column.count(needed) == 0) {
            return fault(1, std::string("no column \"") + needed + "\": not a per-run table of karven-batch --csv");
        }
    }
    const auto checkColumn = column.find("check");
    for (size_t r = 1; r < records.size(); ++r) {
        const int line = records[r].first;
        const std::vector<std::string>& fields = records[r].second;
        if (fields.size() != header.size()) {
            return fault(line, "expected " + std::to_string(header.size()) + " fields, got " + std::to_string(fields.size()));
        }
        const auto field = [&](const char* name) -> const std::string& { return fields[column[name]]; };
        TableRow row;
        row.name = field("name");
        row.group = field("group");
        row.outcome = field("outcome");
        if (row.name.empty()) return fault(line, "the name is empty");
        if (!parseDecimal(field("c"), row.cycle) || row.cycle < 1) {
            return fault(line, "the cycle time \"" + field("c") + "\" is not a whole number of at least 1");
        }
        static const std::vector<std::string> outcomes = {"optimal", "timeout", "infeasible", "killed",
                                                          "stopped", "failed",  "not run"};
        if (std::find(outcomes.begin(), outcomes.end(), row.outcome) == outcomes.end()) {
            return fault(line, "unknown outcome \"" + row.outcome + "\"");
        }
        if (row.outcome == "optimal" || row.outcome == "timeout") {
            if (!number(field("stations"), row.stations)) {
                return fault(line, "the stations \"" + field("stations") + "\" of a run with a line are not a number");
            }
            if (!number(field("lower_bound"), row.lower) || row.lower > row.stations) {
                return fault(line, "the lower bound \"" + field("lower_bound") + "\" is not a number up to the stations");
            }
            if (!seconds(field("seconds"), row.seconds)) {
                return fault(line, "the seconds \"" + field("seconds") + "\" are not a number");
            }
            if (row.outcome == "optimal" && row.lower != row.stations) {
                return fault(line, "an optimal run whose lower bound is not its count");
            }
            row.bounded = true;
            row.proven = row.outcome == "optimal";
        }
        // A line that karven-check rejected claims nothing.
        if (checkColumn != column.end() && fields[checkColumn->second] == "failed") {
            row.outcome = "check failed";
            row.bounded = row.proven = false;
        }
        const auto key = std::make_pair(row.name, row.cycle);
        if (!table.index.emplace(key, table.rows.size()).second) {
            return fault(line, "a second row of " + row.name + " with c = " + std::to_string(row.cycle));
        }
        table.rows.push_back(row);
    }
    return true;
}

struct GroupFigures {
    int runs = 0;
    int proven = 0;
    std::vector<double> provenSeconds;
    int64_t gapSum = 0;
    int gapRuns = 0;
};

void addRow(GroupFigures& figures, const TableRow& row) {
    ++figures.runs;
    if (row.proven) {
        ++figures.proven;
        figures.provenSeconds.push_back(row.seconds);
    } else if (row.bounded) {
        figures.gapSum += row.stations - row.lower;
        ++figures.gapRuns;
    }
}

std::string figuresText(GroupFigures& figures) {
    std::vector<double>& times = figures.provenSeconds;
    std::sort(times.begin(), times.end());
    const size_t size = times.size();
    char median[32] = "-";
    if (size > 0) {
        std::snprintf(median, sizeof median, "%.4f",
                      size % 2 ? times[size / 2] : (times[size / 2 - 1] + times[size / 2]) / 2);
    }
    char gap[32] = "-";
    if (figures.gapRuns > 0) {
        std::snprintf(gap, sizeof gap, "%.2f", static_cast<double>(figures.gapSum) / figures.gapRuns);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%6d %8d %10s %10s", figures.runs, figures.proven, median, gap);
    return text;
}

// What a table says of an instance, for the lines of differences.
std::string described(const Table& table, const TableRow& row) {
    char text[160];
    if (row.proven) {
        std::snprintf(text, sizeof text, "optimal %lld in %.4f s", static_cast<long long>(row.stations), row.seconds);
    } else if (row.bounded) {
        std::snprintf(text, sizeof text, "timeout [%lld,%lld] in %.4f s", static_cast<long long>(row.lower),
                      static_cast<long long>(row.stations), row.seconds);
    } else {
        std::snprintf(text, sizeof text, "%s", row.outcome.c_str());
    }
    return table.path + " " + text;
}

}  // namespace

int compareTables(const std::string& first, const std::string& second, const std::string& plot) {
    Table tables[2];
    if (!readTable(first, tables[0]) || !readTable(second, tables[1])) return 2;

    // groups in the order of their first row, those of the first table first
    std::vector<std::string> groups;
    std::map<std::string, GroupFigures> figures[2];
    GroupFigures all[2];
    for (int t = 0; t < 2; ++t) {
        for (const TableRow& row : tables[t].rows) {
            if (figures[0].count(row.group) == 0 && figures[1].count(row.group) == 0) groups.push_back(row.group);
            addRow(figures[t][row.group], row);
            addRow(all[t], row);
        }
    }
    std::printf("A: %s\nB: %s\n", first.c_str(), second.c_str());
    std::printf("%-24s %6s %8s %10s %10s %6s %8s %10s %10s\n", "group", "A-runs", "A-proven", "A-median-s", "A-mean-gap",
                "B-runs", "B-proven", "B-median-s", "B-mean-gap");
    for (const std::string& group : groups) {
        std::printf("%-24s %s %s\n", group.c_str(), figuresText(figures[0][group]).c_str(),
                    figuresText(figures[1][group]).c_str());
    }
    if (groups.size() > 1) std::printf("%-24s %s %s\n", "all", figuresText(all[0]).c_str(), figuresText(all[1]).c_str());

    int both = 0;
    std::vector<std::string> differences;
    std::vector<std::string> contradictions;
    for (const TableRow& a : tables[0].rows) {
        const auto found = tables[1].index.find({a.name, a.cycle});
        if (found == tables[1].index.end()) continue;
        ++both;
        const TableRow& b = tables[1].rows[found->second];
        const std::string instance = a.name + " (c = " + std::to_string(a.cycle) + "): " + described(tables[0], a) +
                                     "; " + described(tables[1], b);
        if (a.bounded && b.bounded && (a.lower > b.stations || b.lower > a.stations)) {
            contradictions.push_back("WRONG OPTIMUM: " + instance);
            continue;
        }
        std::vector<std::string> reasons;
        if (a.proven != b.proven) reasons.push_back("only " + (a.proven ? first : second) + " proves");
        if (a.bounded && b.bounded && a.stations != b.stations) {
            reasons.push_back((a.stations < b.stations ? first : second) + " found fewer stations");
        }
        if (a.bounded != b.bounded) reasons.push_back("only " + (a.bounded ? first : second) + " found a solution");
        if (reasons.empty()) continue;
        std::string text;
        for (const std::string& reason : reasons) text += (text.empty() ? "" : ", ") + reason;
        differences.push_back(text + ": " + instance);
    }
    const int differing = static_cast<int>(differences.size() + contradictions.size());
    if (differing == 0) {
        std::printf("%d instances in both tables, none differ\n", both);
    } else {
        std::printf("%d instances in both tables, %d differ:\n", both, differing);
    }
    for (const std::string& line : differences) std::printf("%s\n", line.c_str());
    for (const std::string& line : contradictions) {
        std::printf("%s\n", line.c_str());
        std::fprintf(stderr, "karven-batch: %s\n", line.c_str());
    }
    for (int t = 0; t < 2; ++t) {
        const int alone = static_cast<int>(tables[t].rows.size()) - both;
        if (alone > 0) std::printf("%d instances only in %s, not compared\n", alone, tables[t].path.c_str());
    }
    if (!contradictions.empty()) {
        std::fprintf(stderr, "karven-batch: %d instances where the tables contradict each other\n",
                     static_cast<int>(contradictions.size()));
    }
    std::fflush(stdout);

    bool written = true;
    if (!plot.empty()) {
        std::vector<ProvenCurve> curves;
        double longest = 0;
        for (const Table& table : tables) {
            ProvenCurve curve{table.path, static_cast<int>(table.rows.size()), {}};
            for (const TableRow& row : table.rows) {
                if (row.bounded) longest = std::max(longest, row.seconds);
                if (row.proven) curve.solved.push_back(row.seconds);
            }
            curves.push_back(curve);
        }
        written = writeProvenPlot(plot, curves, longest);
        if (!written) std::fprintf(stderr, "karven-batch: cannot write \"%s\"\n", plot.c_str());
    }
    return !contradictions.empty() || !written ? 1 : 0;
}
