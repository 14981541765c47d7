// Reading results lines. The parser is deliberately independent of the
// program's report code: it knows the line only from its documented form.
#include "shared/resultsLine.h"

#include <cstdlib>

// Gives one field more than there are TABs, and empty fields are kept: "a", TAB, TAB, "b" gives
// "a", "" and "b", and an empty line gives one empty field. Field positions therefore stay fixed.
std::vector<std::string> splitAtTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find('\t', start);
        if (end == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

std::string withoutCarriageReturn(const std::string& text) {
    if (!text.empty() && text.back() == '\r') return text.substr(0, text.size() - 1);
    return text;
}

bool parseDecimal(const std::string& text, int64_t& value) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // At most 18 digits, leading zeros included, keep magnitude below 10^18 and so within 64 bits.
    // A sign alone is refused, and value is set only on success.
    if (pos == text.size() || text.size() - pos > 18) return false;
    int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9') return false;
        magnitude = magnitude * 10 + (text[pos] - '0');
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

namespace {

// "[LB,UB]" or a count alone.
bool parseResult(const std::string& text, ResultsLine& result) {
    // For "[12,15]" the comma is at 3 and the size is 7: substr(1, 2) gives "12" and substr(4, 2)
    // gives "15".
    if (!text.empty() && text[0] == '[') {
        const size_t comma = text.find(',');
        if (comma == std::string::npos || text.back() != ']') return false;
        result.proven = false;
        return parseDecimal(text.substr(1, comma - 1), result.lower) &&
               parseDecimal(text.substr(comma + 1, text.size() - comma - 2), result.upper);
    }
    result.proven = true;
    if (!parseDecimal(text, result.upper)) return false;
    result.lower = result.upper;
    return true;
}

// Seconds written with a decimal comma and four decimals.
bool parseSeconds(const std::string& text, double& seconds) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == text.size()) return false;
    for (size_t k = 0; k < text.size(); ++k) {
        // A second comma fails here as well, since only the first one is exempt from the digit
        // test.
        if (k != comma && (text[k] < '0' || text[k] > '9')) return false;
    }
    std::string withPoint = text;
    withPoint[comma] = '.';
    seconds = std::strtod(withPoint.c_str(), nullptr);
    return true;
}

}  // namespace

bool parseResultsLine(const std::string& line, ResultsLine& result, std::string& error) {
    const std::vector<std::string> fields = splitAtTabs(line);
    // Clears what an earlier line may have left, so that fields not reached before a return are
    // zero, false or empty.
    result = ResultsLine{};
    if (fields.size() < 5) {
        error = "fewer than five fields";
        return false;
    }
    result.name = fields[0];
    if (!parseDecimal(fields[1], result.cycle)) {
        error = "cycle time \"" + fields[1] + "\" is not a number";
        return false;
    }
    // Tested before the other fields, because such a line has the literal where the seconds would
    // be and no station fields. Its count goes to both bounds, while proven stays false.
    if (fields[3] == "INFEASIBLE!") {
        result.infeasible = true;
        if (fields.size() != 5 || !parseDecimal(fields[2], result.upper)) {
            error = "malformed line of a failed check";
            return false;
        }
        result.lower = result.upper;
        return true;
    }
    if (!parseResult(fields[2], result)) {
        error = "result \"" + fields[2] + "\" is neither a count nor [LB,UB]";
        return false;
    }
    if (!parseSeconds(fields[3], result.seconds)) {
        error = "seconds \"" + fields[3] + "\" are not written with a decimal comma";
        return false;
    }
    // Leading spaces are skipped because parseDecimal accepts none.
    size_t start = 0;
    while (start < fields[4].size() && fields[4][start] == ' ') ++start;
    if (!parseDecimal(fields[4].substr(start), result.nodes)) {
        error = "node count \"" + fields[4] + "\" is not a number";
        return false;
    }
    // The size is tested first, so that index 12 exists. Exactly 13 fields pass and leave
    // stationFields empty; comparing their number with the tasks is left to the caller.
    if (fields.size() < static_cast<size_t>(fieldsBeforeStations) || fields[fieldsBeforeStations - 1] != "Task assignments:") {
        error = "no \"Task assignments:\" field after the seven checkpoints";
        return false;
    }
    result.stationFields.assign(fields.begin() + fieldsBeforeStations, fields.end());
    return true;
}

// The length is counted in bytes, so a character of several bytes can be cut at the limit.
std::string recordedName(const std::string& name) {
    return name.size() > static_cast<size_t>(maxFileNameLength) ? name.substr(0, maxFileNameLength) : name;
}
