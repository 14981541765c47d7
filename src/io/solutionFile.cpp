// The two forms of a solution that karven writes, taken apart without
// judging them: a station of each task, the count claimed and, for a JSON
// result, its bounds and cycle time. Numbers are read as whole decimal
// numbers of 64 bits; anything else is an error naming the line.
#include "io/solutionFile.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <string>

namespace {

// Takes digits only, so a sign, a blank or an empty text fails. The limit of 18 digits, leading
// zeros included, keeps value * 10 within 64 bits. After a failure value may hold the digits read
// so far.
bool wholeNumber(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    return true;
}

// Keeps empty fields, so n separators always give n + 1 fields and an empty text gives one empty
// field. The checks for three fields and the line numbers rest on this.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
        fields.push_back(text.substr(start, at - start));
    }
    fields.push_back(text.substr(start));
    return fields;
}

// Accepts LF and CR LF ends alike. A text that closes with a line end yields a last empty line,
// which the callers skip.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines = splitAt(text, '\n');
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

// Gives text.size() when nothing but blanks follows the mark, so a caller must compare before it
// indexes. The cast is needed because isspace is undefined for negative char values.
size_t firstNonBlank(const std::string& text) {
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;  // a byte-order mark
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

// Every task of 1..taskCount in a station: the first task without one, or 0.
int64_t taskWithoutStation(const std::vector<int64_t>& stationOfTask) {
    // Index j stands for task j + 1, which leaves 0 free to mean that no task is missing.
    for (size_t j = 0; j < stationOfTask.size(); ++j) {
        if (stationOfTask[j] == 0) return static_cast<int64_t>(j) + 1;
    }
    return 0;
}

// Fills the task table line by line and returns at the first error, with the fields read up to
// there still in the result; error has to be looked at first. taskCount must not be negative, as
// it becomes the size of the table.
SolutionRead readStationLines(const std::string& text, int64_t taskCount) {
    SolutionRead read;
    read.format = SolutionFormat::StationLines;
    read.stationOfTask.assign(static_cast<size_t>(taskCount), 0);
    const std::vector<std::string> lines = linesOf(text);
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        // Skipped lines still count in k, so the number in a message is the one an editor shows.
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(k + 1) + ": ";
        const std::vector<std::string> fields = splitAt(line, '\t');
        int64_t station = 0;
        int64_t load = 0;
        // The third field may be empty: a station number, a load and a closing TAB describe a
        // station without tasks.
        if (fields.size() != 3 || !wholeNumber(fields[0], station) || !wholeNumber(fields[1], load)) {
            read.error = where + "expected the station, its load and its tasks, TAB-separated";
            return read;
        }
        // read.stations holds the last number accepted, so stations must come in order without
        // gaps, and it ends as their count. After station 2, a line for 4 is refused because 3
        // comes next.
        if (station != read.stations + 1) {
            read.error = where + "station " + fields[0] + " where station " + std::to_string(read.stations + 1) +
                         " comes next";
            return read;
        }
        read.stations = station;
        read.statedLoads.push_back({station, load});
        for (const std::string& item : splitAt(fields[2], ' ')) {
            // Doubled or trailing blanks between the tasks give empty items, which are no error.
            if (item.empty()) continue;
            int64_t task = 0;
            if (!wholeNumber(item, task) || task < 1) {
                read.error = where + "task \"" + item + "\" is not a task number";
                return read;
            }
            // This check and the one for task < 1 must come before the table is indexed with task
            // - 1.
            if (task > taskCount) {
                read.error = where + "task " + item + " of a problem of " + std::to_string(taskCount) + " tasks";
                return read;
            }
            // A reference, so that the assignment below lands in the table. Zero marks a free
            // task; a task named twice is refused even within one station.
            int64_t& slot = read.stationOfTask[static_cast<size_t>(task - 1)];
            if (slot != 0) {
                read.error = where + "task " + item + " is in station " + std::to_string(slot) + " already";
                return read;
            }
            slot = station;
        }
    }
    // Can only be decided after the last line. A text without station lines ends here too, with
    // task 1 reported when there are tasks.
    if (const int64_t missing = taskWithoutStation(read.stationOfTask)) {
        read.error = "task " + std::to_string(missing) + " of " + std::to_string(taskCount) + " is in no station";
    }
    return read;
}

// Checks in the order of the messages: a JSON object, an assignment array, the station count, then
// the number of entries. A run without a solution is thus reported with its status and not as a
// missing count.
SolutionRead readJsonResult(const std::string& text, int64_t taskCount) {
    using Json = nlohmann::json;
    SolutionRead read;
    read.format = SolutionFormat::JsonResult;
    // With exceptions switched off, malformed text comes back as a discarded value, which the next
    // test catches together with valid JSON that is no object.
    const Json object = Json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        read.error = "not a JSON object";
        return read;
    }
    // Leaves value untouched when the key is absent or holds something else; 7.0 is refused, since
    // JSON numbers with a fraction are not integers here.
    const auto whole = [&](const char* key, int64_t& value) {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_number_integer()) return false;
        value = found->get<int64_t>();
        return true;
    };
    const auto status = object.find("status");
    const std::string statusText = status != object.end() && status->is_string() ? status->get<std::string>() : "";
    const auto assignment = object.find("assignment");
    if (assignment == object.end() || !assignment->is_array()) {
        read.error = "the JSON result holds no solution (status " + (statusText.empty() ? "-" : statusText) + ")";
        return read;
    }
    if (!whole("stations", read.stations) || read.stations < 0) {
        read.error = "the JSON result has no whole \"stations\"";
        return read;
    }
    int64_t value = 0;
    // Unlike the station count these two are optional: a missing or non-integer entry just leaves
    // the field unset by this function.
    if (whole("cycle_time", value)) read.cycleTime = value;
    if (whole("lower_bound", value)) read.lowerBound = value;
    read.proven = statusText == "optimal";
    if (static_cast<int64_t>(assignment->size()) != taskCount) {
        read.error = "the JSON result assigns " + std::to_string(assignment->size()) + " tasks, the problem has " +
                     std::to_string(taskCount);
        return read;
    }
    read.stationOfTask.reserve(assignment->size());
    // Entry j is the station of task j + 1. It is passed on as written, without a comparison with
    // the station count.
    for (size_t j = 0; j < assignment->size(); ++j) {
        const Json& item = (*assignment)[j];
        if (!item.is_number_integer()) {
            read.error = "the station of task " + std::to_string(j + 1) + " is not a whole number";
            return read;
        }
        read.stationOfTask.push_back(item.get<int64_t>());
    }
    return read;
}

}  // namespace

const char* solutionFormatName(SolutionFormat format) {
    return format == SolutionFormat::JsonResult ? "karven --json result" : "karven --solution file";
}

// Looks at the shape alone: a brace first means JSON, otherwise each non-empty line needs three
// fields with a number in front. Loads, tasks and station order are not looked at, so a text
// recognised here can still fail in readSolutionText.
std::optional<SolutionFormat> solutionFormatOf(const std::string& text) {
    const size_t start = firstNonBlank(text);
    if (start == text.size()) return std::nullopt;
    if (text[start] == '{') return SolutionFormat::JsonResult;
    for (const std::string& line : linesOf(text.substr(start))) {
        if (line.empty()) continue;
        const std::vector<std::string> fields = splitAt(line, '\t');
        int64_t number = 0;
        if (fields.size() != 3 || !wholeNumber(fields[0], number)) return std::nullopt;
    }
    return SolutionFormat::StationLines;
}

// Does not ask solutionFormatOf: whatever does not begin with a brace goes to the station reader,
// whose error then names the line at fault.
SolutionRead readSolutionText(const std::string& text, int64_t taskCount) {
    const size_t start = firstNonBlank(text);
    if (start < text.size() && text[start] == '{') return readJsonResult(text.substr(start), taskCount);
    const size_t mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return readStationLines(text.substr(mark), taskCount);
}
