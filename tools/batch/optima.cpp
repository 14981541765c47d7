// Known optima for a batch (--optima FILE): a table whose first line (after
// blank and '#' lines) names its columns, TAB-separated or, when the header
// holds no TAB, comma-separated. The columns name (the instance's file name,
// with or without its extension) and optimum (or stations) are required; a
// column c (or cycle_time, cycle) ties each optimum to a cycle time, and
// without it an optimum holds for the name at any cycle time. Further
// columns are ignored. A file that does not fit is refused with the line
// and the reason, before anything runs: an optimum taken from the wrong
// column would raise false alarms, or hide true ones.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "shared/resultsLine.h"

namespace {

std::vector<std::string> split(const std::string& line, char separator) {
    if (separator == '\t') return splitAtTabs(line);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
        fields.push_back(line.substr(start, comma - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

int columnOf(const std::vector<std::string>& header, std::initializer_list<const char*> names) {
    for (size_t k = 0; k < header.size(); ++k) {
        for (const char* name : names) {
            if (header[k] == name) return static_cast<int>(k);
        }
    }
    return -1;
}

}  // namespace

bool loadOptima() {
    std::ifstream file(options.optima, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "karven-batch: cannot read the optima \"%s\"\n", options.optima.c_str());
        return false;
    }
    const auto refuse = [](int line, const std::string& why) {
        std::fprintf(stderr, "karven-batch: --optima %s:%d: %s\n", options.optima.c_str(), line, why.c_str());
        return false;
    };
    std::map<std::pair<std::string, int64_t>, int64_t> optimum;  // c = 0: any cycle time
    std::vector<std::string> header;
    char separator = '\t';
    int nameColumn = -1, optimumColumn = -1, cycleColumn = -1;
    std::string text;
    int lineNumber = 0;
    while (std::getline(file, text)) {
        ++lineNumber;
        const std::string line = withoutCarriageReturn(text);
        if (line.empty() || line[0] == '#') continue;
        if (header.empty()) {
            separator = line.find('\t') != std::string::npos ? '\t' : ',';
            header = split(line, separator);
            nameColumn = columnOf(header, {"name"});
            optimumColumn = columnOf(header, {"optimum", "stations"});
            cycleColumn = columnOf(header, {"c", "cycle_time", "cycle"});
            if (nameColumn < 0 || optimumColumn < 0) {
                return refuse(lineNumber, "expected a header line naming the columns name and optimum (and c), got \"" +
                                              line + "\"");
            }
            continue;
        }
        const std::vector<std::string> fields = split(line, separator);
        if (fields.size() != header.size()) {
            return refuse(lineNumber, "expected " + std::to_string(header.size()) + " fields as the header names, got " +
                                          std::to_string(fields.size()));
        }
        const std::string& name = fields[static_cast<size_t>(nameColumn)];
        int64_t count = 0;
        int64_t cycle = 0;
        if (name.empty()) return refuse(lineNumber, "the name is empty");
        if (!parseDecimal(fields[static_cast<size_t>(optimumColumn)], count) || count < 0) {
            return refuse(lineNumber, "the optimum \"" + fields[static_cast<size_t>(optimumColumn)] +
                                          "\" is not a whole number of stations");
        }
        if (cycleColumn >= 0 &&
            (!parseDecimal(fields[static_cast<size_t>(cycleColumn)], cycle) || cycle < 1)) {
            return refuse(lineNumber, "the cycle time \"" + fields[static_cast<size_t>(cycleColumn)] +
                                          "\" is not a whole number of at least 1");
        }
        const auto [entry, added] = optimum.emplace(std::make_pair(name, cycle), count);
        if (!added && entry->second != count) {
            return refuse(lineNumber, "a second optimum " + std::to_string(count) + " for " + name +
                                          (cycle > 0 ? " with c = " + std::to_string(cycle) : std::string()) +
                                          ", after " + std::to_string(entry->second));
        }
    }
    if (header.empty()) return refuse(lineNumber, "no header line: expected the columns name and optimum (and c)");
    for (Run& run : runs) {
        // The table may name an instance with or without its extension.
        std::string stem = run.name;
        const size_t dot = stem.rfind('.');
        if (dot != std::string::npos && dot > 0) stem.erase(dot);
        for (const std::string& name : {run.name, stem}) {
            for (const int64_t cycle : {run.cycle, int64_t{0}}) {
                const auto found = optimum.find({name, cycle});
                if (found != optimum.end() && run.knownOptimum < 0) run.knownOptimum = found->second;
            }
        }
    }
    return true;
}
