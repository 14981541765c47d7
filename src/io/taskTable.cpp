// Reading and writing task tables (see taskTable.h). The CSV records are
// split first, each with the row it starts on; then the rows are read into
// tasks, names looked up, and the tasks numbered by a topological order
// that prefers the earliest row. A task left over by that order lies on or
// behind a cycle; a walk along unnumbered predecessors from it must meet a
// task twice, and the stretch between is the cycle reported.
#include "io/taskTable.h"

#include <algorithm>
#include <queue>
#include <unordered_map>

namespace {

struct Record {
    int64_t row = 0;  // 1-based, the header being row 1
    std::vector<std::string> fields;
    // Runs parallel to fields: quoted[k] tells whether fields[k] stood in quotes. That alone
    // separates an empty line, which is skipped, from a record of one empty quoted field, which is
    // kept.
    std::vector<bool> quoted;
};

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Drops blanks and tabs only, so line ends at the edges stay. A text of nothing but blanks gives
// the empty string, as begin meets end.
std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Keeps a message on one line whatever the table holds: control bytes are written as \x and two
// hex digits, while bytes from 0x80 up, such as those of UTF-8, pass unchanged. The unsigned byte
// matters here, because a negative char would compare below 0x20.
std::string quotedName(const std::string& name) {
    std::string text = "\"";
    for (const char ch : name) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f) {
            static const char digits[] = "0123456789abcdef";
            text += "\\x";
            // The high half comes first: byte 0x1b gives 1 and then b.
            text += digits[byte >> 4];
            text += digits[byte & 15];
        } else {
            text += ch;
        }
    }
    return text + "\"";
}

const char* columnNames[] = {"task", "time", "predecessors"};

// The column is the 0-based index into columnNames and must be 0, 1 or 2, while the text counts
// from 1: at(4, 2) gives "row 4, column 3 (predecessors): ".
std::string at(int64_t row, int column) {
    return "row " + std::to_string(row) + ", column " + std::to_string(column + 1) + " (" + columnNames[column] + "): ";
}

// Splits text into records; false with the error of an unclosed quote or a
// quote inside an unquoted field. Rows count physical lines, as a
// spreadsheet shows them only for tables without line ends inside fields;
// a record is numbered by the line it starts on, so that the numbers stay
// those of an editor too.
bool splitRecords(const std::string& text, std::vector<Record>& records, std::string& error) {
    // The position only moves forward. The line number moves apart from it, by one for each LF
    // inside quotes and by one at the end of each record.
    size_t k = 0;
    // A text shorter than three bytes, even an empty one, simply compares unequal, so no length
    // test is needed first.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) k = 3;
    int64_t line = 1;
    while (k < text.size()) {
        Record record;
        record.row = line;
        std::string field;
        bool quoted = false;
        bool endOfRecord = false;
        // One pass reads one field. A comma goes round again even at the end of the text, so a
        // last line "a,5," still yields three fields, the third one empty.
        while (!endOfRecord) {
            if (k < text.size() && text[k] == '"' && trimmed(field).empty()) {
                // A quoted field (blanks before the quote are dropped).
                field.clear();
                quoted = true;
                // Kept because line moves on inside the quotes: an unclosed quote swallows the
                // rest of the text, and the message should name the row where it was opened, not
                // the last one.
                const int64_t opened = line;
                ++k;
                for (;;) {
                    if (k >= text.size()) {
                        error = "row " + std::to_string(opened) + ": a quoted field is not closed";
                        return false;
                    }
                    if (text[k] == '"') {
                        // The pair has to be tested before the closing quote, or the first half of
                        // a doubled quote would end the field. Thus "a""b" is read as a"b.
                        if (k + 1 < text.size() && text[k + 1] == '"') {
                            field += '"';
                            k += 2;
                            continue;
                        }
                        ++k;
                        break;
                    }
                    // Counting LF alone makes a CR LF inside a field one line, not two.
                    if (text[k] == '\n') ++line;
                    field += text[k++];
                }
                while (k < text.size() && isBlank(text[k])) ++k;
                if (k < text.size() && text[k] != ',' && text[k] != '\n' && text[k] != '\r') {
                    error = "row " + std::to_string(line) + ", column " + std::to_string(record.fields.size() + 1) +
                            ": text after the closing quote of a field";
                    return false;
                }
            }
            // A CR belongs to the line end only when LF follows. A lone CR stays in the field,
            // where nameFault refuses it in a task name and the predecessor list turns it into a
            // blank.
            while (k < text.size() && text[k] != ',' && text[k] != '\n' && !(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) {
                if (text[k] == '"') {
                    error = "row " + std::to_string(line) + ", column " + std::to_string(record.fields.size() + 1) +
                            ": a quote inside a field that does not begin with one (write it as \"\" in a quoted "
                            "field)";
                    return false;
                }
                field += text[k++];
            }
            // Blanks inside quotes are kept at this stage; readTaskTable trims names and times
            // again itself.
            record.fields.push_back(quoted ? field : trimmed(field));
            record.quoted.push_back(quoted);
            field.clear();
            quoted = false;
            if (k < text.size() && text[k] == ',') {
                ++k;
                continue;
            }
            // The end of the text closes a record just as a line end does, so the last row needs
            // no line end.
            endOfRecord = true;
            if (k < text.size() && text[k] == '\r') ++k;
            if (k < text.size() && text[k] == '\n') ++k;
            ++line;
        }
        // A line of blanks counts as empty too, since its only field was trimmed. Its line has
        // been counted all the same, so the rows after it keep their numbers.
        const bool empty = record.fields.size() == 1 && record.fields[0].empty() && !record.quoted[0];
        if (!empty) records.push_back(std::move(record));
    }
    return true;
}

// The fault of a name, empty when it may name a task.
std::string nameFault(const std::string& name) {
    if (name.empty()) return "the task has no name";
    if (name.find(';') != std::string::npos) return "the name " + quotedName(name) + " holds \";\", the separator of the predecessors";
    for (const char ch : name) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f) return "the name " + quotedName(name) + " holds a control character";
    }
    return "";
}

// The cast to unsigned char is required, because tolower is undefined for negative values other
// than EOF, which bytes above 0x7f would be where char is signed.
std::string lowered(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

}  // namespace

// Works on local vectors by row index and fills data only after the last check, so a table that is
// refused leaves data as it was. Row indices run from 0 in file order; the task numbers given at
// the end run from 1 in topological order.
bool readTaskTable(const std::string& text, int64_t maxTasks, int64_t maxTaskTime, ProblemData& data,
                   std::string& error) {
    std::vector<Record> records;
    if (!splitRecords(text, records, error)) return false;
    if (records.empty()) {
        error = "row 1: the header row task,time,predecessors is missing";
        return false;
    }
    const Record& header = records.front();
    if (header.fields.size() != 3 || lowered(header.fields[0]) != "task" || lowered(header.fields[1]) != "time" ||
        lowered(header.fields[2]) != "predecessors") {
        error = "row " + std::to_string(header.row) + ": the header row must be task,time,predecessors";
        return false;
    }
    // Cannot wrap below zero, since an empty list of records has returned above. Task row j is
    // records[j + 1], after the header.
    const size_t n = records.size() - 1;
    if (static_cast<int64_t>(n) > maxTasks) {
        error = "more than " + std::to_string(maxTasks) + " tasks";
        return false;
    }
    std::vector<std::string> names(n);
    std::vector<int64_t> times(n);
    // The row in the text cannot be computed from j, because skipped empty lines and fields of
    // several lines shift it; messages about predecessors and cycles need it later.
    std::vector<int64_t> rows(n);
    // Filled for the whole table before a predecessor is looked up, because a row may name a task
    // that stands below it.
    std::unordered_map<std::string, size_t> indexOf;
    for (size_t j = 0; j < n; ++j) {
        const Record& record = records[j + 1];
        rows[j] = record.row;
        if (record.fields.size() != 3) {
            error = "row " + std::to_string(record.row) + ": " + std::to_string(record.fields.size()) +
                    (record.fields.size() == 1 ? " field" : " fields") + ", expected 3 (task,time,predecessors)";
            return false;
        }
        names[j] = trimmed(record.fields[0]);
        if (const std::string fault = nameFault(names[j]); !fault.empty()) {
            error = at(record.row, 0) + fault;
            return false;
        }
        // emplace leaves an existing entry alone, so place->second is the earlier row of that
        // name, whose rows entry is already set.
        if (const auto [place, added] = indexOf.emplace(names[j], j); !added) {
            error = at(record.row, 0) + "the name " + quotedName(names[j]) + " is also the one of row " +
                    std::to_string(rows[place->second]);
            return false;
        }
        const std::string time = trimmed(record.fields[1]);
        bool digits = !time.empty() && time.size() <= 19;
        for (const char ch : time) digits = digits && ch >= '0' && ch <= '9';
        if (!digits || std::stoll(time) > maxTaskTime) {
            error = at(record.row, 1) + "the time " + quotedName(time) + " is not a whole number from 0 to " +
                    std::to_string(maxTaskTime);
            return false;
        }
        times[j] = std::stoll(time);
    }
    // Predecessors, by index; a name may be given twice.
    std::vector<std::vector<size_t>> predecessors(n);
    for (size_t j = 0; j < n; ++j) {
        const std::string& list = records[j + 1].fields[2];
        size_t begin = 0;
        // The bound is inclusive so that an empty list makes one pass, whose empty name is
        // skipped. For "a;b" begin goes 0, 2, 4, and 4 > 3 ends the loop.
        while (begin <= list.size()) {
            size_t end = list.find(';', begin);
            if (end == std::string::npos) end = list.size();
            // A list typed into a cell may have line ends between its names.
            std::string name = list.substr(begin, end - begin);
            for (char& ch : name) {
                if (ch == '\n' || ch == '\r') ch = ' ';
            }
            name = trimmed(name);
            begin = end + 1;
            if (name.empty()) continue;
            const auto found = indexOf.find(name);
            if (found == indexOf.end()) {
                error = at(rows[j], 2) + "unknown predecessor " + quotedName(name);
                return false;
            }
            predecessors[j].push_back(found->second);
        }
    }
    // The numbering: each time the earliest row whose predecessors are numbered.
    std::vector<std::vector<size_t>> successors(n);
    // Counts the entries of predecessors still unnumbered. A name given twice adds two here and
    // two to successors, so the count still comes down to exactly 0.
    std::vector<size_t> waiting(n, 0);
    for (size_t j = 0; j < n; ++j) {
        for (const size_t i : predecessors[j]) {
            successors[i].push_back(j);
            ++waiting[j];
        }
    }
    // greater turns the queue into a min-heap, so top is the earliest row that is ready. With rows
    // A (after C), B, C the order is B, C, A: A gets number 3, B gets 1 and C gets 2.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> ready;
    for (size_t j = 0; j < n; ++j) {
        if (waiting[j] == 0) ready.push(j);
    }
    // 0 means not numbered yet. The cycle search below relies on this to tell the tasks left over.
    std::vector<int64_t> number(n, 0);
    std::vector<size_t> order;
    order.reserve(n);
    while (!ready.empty()) {
        const size_t j = ready.top();
        ready.pop();
        order.push_back(j);
        number[j] = static_cast<int64_t>(order.size());
        for (const size_t k : successors[j]) {
            if (--waiting[k] == 0) ready.push(k);
        }
    }
    // A task is left over only while one of its predecessors is left over too, otherwise its count
    // would have reached 0. So the walk below always finds a next task, and it ends within n steps
    // because seenAt marks each task visited.
    if (order.size() < n) {
        size_t j = 0;
        while (number[j] != 0) ++j;
        // Walk back along unnumbered predecessors until a task repeats.
        std::vector<int64_t> seenAt(n, -1);
        // The tasks in the order visited. Those before the first meeting with the repeated task
        // only lead to the cycle and are cut off.
        std::vector<size_t> walk;
        while (seenAt[j] < 0) {
            seenAt[j] = static_cast<int64_t>(walk.size());
            walk.push_back(j);
            size_t next = j;
            for (const size_t i : predecessors[j]) {
                if (number[i] == 0) {
                    next = i;
                    break;
                }
            }
            j = next;
        }
        // walk[seenAt[j]..] runs against the precedences; reported along them.
        std::vector<size_t> cycle(walk.begin() + seenAt[j], walk.end());
        // The walk went from task to predecessor. If it visited x, y, z and came back to x, then z
        // precedes y and y precedes x, so the reversed order z, y, x reads along the arcs.
        std::reverse(cycle.begin(), cycle.end());
        // Told from its earliest row, whose predecessors close it.
        std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
        std::string path;
        for (const size_t k : cycle) path += quotedName(names[k]) + " -> ";
        // Naming the first task again closes the loop in the text. A task that lists itself gives
        // a walk of one and the path "a" -> "a".
        path += quotedName(names[cycle.front()]);
        error = at(rows[cycle.front()], 2) + "the predecessors form a cycle: " + path;
        return false;
    }
    // Starts from a fresh value so that nothing of an earlier problem in data survives.
    data = ProblemData{};
    data.table = true;
    data.times.resize(n);
    data.names.resize(n);
    for (size_t j = 0; j < n; ++j) {
        // The numbers are a permutation of 1..n, so each slot is written once, and times and names
        // move together.
        data.times[static_cast<size_t>(number[j] - 1)] = times[j];
        data.names[static_cast<size_t>(number[j] - 1)] = names[j];
    }
    for (size_t j = 0; j < n; ++j) {
        // A predecessor was numbered before its task, so every pair has its first number below its
        // second. orderStrength in the program depends on this.
        for (const size_t i : predecessors[j]) data.arcs.emplace_back(number[i], number[j]);
    }
    // Sorted by first and then second number. A predecessor named twice stays as two equal arcs.
    std::sort(data.arcs.begin(), data.arcs.end());
    return true;
}

// Blanks at the ends need quotes because splitRecords trims unquoted fields. A quote inside the
// text is doubled: a"b becomes "a""b".
std::string csvField(const std::string& text) {
    bool quote = !text.empty() && (isBlank(text.front()) || isBlank(text.back()));
    for (const char ch : text) quote = quote || ch == ',' || ch == '"' || ch == '\n' || ch == '\r';
    if (!quote) return text;
    std::string field = "\"";
    for (const char ch : text) {
        if (ch == '"') field += '"';
        field += ch;
    }
    return field + "\"";
}

// The arcs must name tasks within 1..n, and names must be empty or hold n entries; both serve as
// indices without a test.
std::string taskTableText(const std::vector<int64_t>& times, const std::vector<std::pair<int64_t, int64_t>>& arcs,
                          const std::vector<std::string>& names) {
    const size_t n = times.size();
    const auto nameOf = [&](int64_t task) {
        return names.empty() ? std::to_string(task) : names[static_cast<size_t>(task - 1)];
    };
    std::vector<std::vector<int64_t>> predecessors(n);
    // Each list keeps the order of arcs, so arcs sorted by pair list the predecessors by rising
    // number.
    for (const auto& [i, j] : arcs) predecessors[static_cast<size_t>(j - 1)].push_back(i);
    std::string text = "task,time,predecessors\r\n";
    for (size_t j = 0; j < n; ++j) {
        std::string list;
        // The names are joined first and the list is quoted as a whole, so a comma in one name
        // puts the entire list in quotes.
        for (const int64_t i : predecessors[j]) list += (list.empty() ? "" : ";") + nameOf(i);
        text += csvField(nameOf(static_cast<int64_t>(j + 1))) + "," + std::to_string(times[j]) + "," + csvField(list) +
                "\r\n";
    }
    return text;
}
