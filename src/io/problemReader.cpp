// Reads a problem in one of two formats into a ProblemData value.
//
// The plain format: the task count, one time per task (the first integer of
// its line), then precedence lines "i,j" up to a line starting with "-" or
// the end of the text. Integer items are tokens separated by control
// characters and blanks; precedence lines are split at their first comma and
// each side converted as a whole, so stray characters make a side 0 instead
// of being misread. A line with i = 0 and j > 0 names no pair and is
// ignored; a line with i >= j (both sides 0 included) stops the read as not
// numbered topologically.
//
// The tagged format of the public benchmark collections: sections opened by
// a tag line "<number of tasks>", "<cycle time>", "<order strength>",
// "<task times>" (lines "task time"), "<precedence relations>" (lines "i,j")
// and closed by "<end>". A plain file begins with its task count, so a text
// whose first non-blank character is "<" cannot be a valid plain file and is
// read as tagged; every plain file keeps its meaning. The order-strength
// section is not used, and the cycle-time section is only passed on when it
// holds a whole integer. A tagged file has the same range checks and
// messages as a plain one; as a machine-written format it is read strictly:
// every task needs exactly one time, both sides of a precedence line must
// be whole numbers, and a missing, repeated or unknown section stops the
// read with one line naming it.
//
// The strict rules of karven and its tools keep every file they accept the
// meaning it has above, and refuse what the conversion would silently change
// (so that no run solves a problem other than the one written): a UTF-8
// byte-order mark is skipped; an input without a task count, a count with
// fewer times than it declares, and a precedence line that is not a pair of
// task numbers (karven1's pair with blanks before either number, plus blanks
// at the end of the line) are errors; a pair naming a task outside 1..n, a
// task before itself, or a later task before an earlier one (with the
// cycle it closes, if the pairs before it close one) stops with its line
// number; only the line "-1,-1" ends the pairs, and nothing but blank lines
// may follow it; numbers are quoted as written, never as their saturated value;
// the times are gathered as they are read, so memory follows the text.
//
// A read error of the stream is never taken for the end of the text: the
// outcome names the system's reason instead. A deadline in the limits is
// checked every few thousand characters, and before each refill of a
// stream's buffer the reader waits for input no longer than the deadline
// (a pipe that stays open and silent ends the read there as a long file
// does, instead of blocking past it).
//
// Every check stops at the first fault, in the order of the text, with the
// one line that names it. The times of a tagged file are gathered line by
// line, so a large count with few lines takes no more memory than the lines
// (a plain file's count alone stands for that many tasks of time 0).
#include "io/problemReader.h"

#include "io/printable.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "io/numbers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Characters between two looks at the clock.
constexpr int deadlineInterval = 4096;

// Characters from an open stream or from a text, with one character of
// look-ahead. A read error or the deadline ends the characters as the end
// of the text would, and is remembered for the outcome.
struct InputStream {
    FILE* file = nullptr;
    const std::string* text = nullptr;
    size_t position = 0;
    int peeked = EOF;  // next character, EOF at the end
    int readError = 0;  // errno of a failed read, 0 if none
    bool timedOut = false;
    Clock::time_point deadline = Clock::time_point::max();
    int untilClock = deadlineInterval;
    int64_t lineEnds = 0;  // line ends taken so far
};

// False when the deadline passes before the stream has a character to
// give: its buffer is empty and its file shows no input (or end, or error)
// by then. A stream without a file of its own (fileno -1) is not waited on,
// nor one whose buffer the C library does not show (only glibc's is read).
bool inputBeforeDeadline(FILE* file, Clock::time_point deadline) {
#ifdef __GLIBC__
    if (file->_IO_read_ptr < file->_IO_read_end) return true;
#else
    return true;
#endif
    const int fd = fileno(file);
    if (fd < 0) return true;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd waited{fd, POLLIN, 0};
        const int ready = poll(&waited, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // a failed poll leaves the fault to the read
    }
}

int rawChar(InputStream& in) {
    if (in.readError != 0 || in.timedOut) return EOF;
    if (in.deadline != Clock::time_point::max() && --in.untilClock == 0) {
        in.untilClock = deadlineInterval;
        if (Clock::now() >= in.deadline) {
            in.timedOut = true;
            return EOF;
        }
    }
    if (in.file != nullptr) {
        if (in.deadline != Clock::time_point::max() && !inputBeforeDeadline(in.file, in.deadline)) {
            in.timedOut = true;
            return EOF;
        }
        // the failed read sets errno, and nothing runs between it and here
        const int ch = std::getc(in.file);
        if (ch == EOF && std::ferror(in.file)) in.readError = errno != 0 ? errno : EIO;
        return ch;
    }
    if (in.position < in.text->size()) return static_cast<unsigned char>((*in.text)[in.position++]);
    return EOF;
}

InputStream streamOf(FILE* file, Clock::time_point deadline) {
    InputStream in;
    in.file = file;
    in.deadline = deadline;
    in.peeked = rawChar(in);
    return in;
}

InputStream streamOf(const std::string& text, Clock::time_point deadline) {
    InputStream in;
    in.text = &text;
    in.deadline = deadline;
    in.peeked = rawChar(in);
    return in;
}

int peekChar(const InputStream& in) { return in.peeked; }

int nextChar(InputStream& in) {
    const int ch = in.peeked;
    if (ch != EOF) in.peeked = rawChar(in);
    if (ch == '\n') ++in.lineEnds;
    return ch;
}

bool isSeparator(int ch) { return static_cast<unsigned char>(ch) <= ' '; }

// The next token of at most length characters; false at the end of the text.
bool readToken(InputStream& in, std::string& token, size_t length = maxTokenLength) {
    token.clear();
    while (peekChar(in) != EOF && isSeparator(peekChar(in))) nextChar(in);
    if (peekChar(in) == EOF) return false;
    while (peekChar(in) != EOF && !isSeparator(peekChar(in)) && token.size() < length) {
        token.push_back(static_cast<char>(nextChar(in)));
    }
    return true;
}

// The longest token the strict rules read; a longer one is malformed.
constexpr size_t strictTokenLength = 4096;

void skipLine(InputStream& in) {
    for (;;) {
        const int ch = nextChar(in);
        if (ch == EOF || ch == '\n') return;
    }
}

// The next line without its line end and without any CR; false at the end of the text.
bool readLine(InputStream& in, std::string& line) {
    line.clear();
    if (peekChar(in) == EOF) return false;
    for (;;) {
        const int ch = nextChar(in);
        if (ch == EOF || ch == '\n') return true;
        if (ch != '\r') line.push_back(static_cast<char>(ch));
    }
}

// Skips blanks and line ends; true when the next character opens a tag.
bool startsWithTag(InputStream& in) {
    while (peekChar(in) != EOF && isSeparator(peekChar(in))) nextChar(in);
    return peekChar(in) == '<';
}

// One side of a plain precedence line: leading blanks, then a whole integer; 0 otherwise.
int64_t convertSide(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    int64_t value = 0;
    if (!parseWholeInteger(text.substr(start), value)) return 0;
    return value;
}

std::string visible(const std::string& text) { return printableText(text, true); }

std::string decimal(int64_t value) { return std::to_string(static_cast<long long>(value)); }

// The system's reason for an errno, as a message continues it ("permission denied").
std::string reasonOf(int error) {
    std::string reason = std::strerror(error);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && (reason.size() < 2 || reason[1] > 'Z')) {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    return reason;
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// The tasks of a shortest path from task `from` to task `to` over arcs that
// all run upwards (from < to), both ends included; empty when there is none.
std::vector<int64_t> upwardPath(const std::vector<std::pair<int64_t, int64_t>>& arcs, int64_t from, int64_t to) {
    std::unordered_map<int64_t, std::vector<int64_t>> successors;
    for (const auto& [i, j] : arcs) {
        if (i >= from && j <= to) successors[i].push_back(j);
    }
    std::unordered_map<int64_t, int64_t> parent{{from, from}};
    std::vector<int64_t> frontier{from};
    for (size_t next = 0; next < frontier.size() && parent.count(to) == 0; ++next) {
        const auto found = successors.find(frontier[next]);
        if (found == successors.end()) continue;
        for (const int64_t k : found->second) {
            if (parent.emplace(k, frontier[next]).second) frontier.push_back(k);
        }
    }
    std::vector<int64_t> path;
    if (parent.count(to) == 0) return path;
    for (int64_t k = to; k != from; k = parent[k]) path.push_back(k);
    path.push_back(from);
    return {path.rbegin(), path.rend()};
}

// A cycle for a message: every task when it is short, the ends otherwise.
std::string cycleText(const std::vector<int64_t>& path) {
    constexpr size_t shownWhole = 12;
    std::string text;
    for (size_t k = 0; k < path.size(); ++k) {
        if (path.size() > shownWhole && k == 5) {
            text += " -> ... (" + decimal(static_cast<int64_t>(path.size() - 10)) + " tasks)";
            k = path.size() - 5;
        }
        text += (k == 0 ? "" : " -> ") + decimal(path[k]);
    }
    return text + " -> " + decimal(path.front());
}

// One read in progress: its input, its limits and the outcome it builds.
// The checks return false once the outcome holds a stop or a failure.
struct Read {
    InputStream in;
    const ReaderLimits& limits;
    const std::string& reportName;
    const std::string& programName;
    ReadOutcome outcome;

    bool stop(std::string message) {
        outcome.status = ReadStopped;
        outcome.message = std::move(message);
        return false;
    }

    bool fail(const std::string& text) {
        outcome.status = ReadFailed;
        outcome.message = programName + ": " + reportName + ": invalid integer \"" + visible(text) + "\"";
        return false;
    }

    // A whole integer, or the failure naming the text.
    bool wholeInteger(const std::string& text, int64_t& value) {
        if (parseWholeInteger(text, value)) return true;
        return fail(text);
    }

    // The next integer item of a plain file; the end of the text gives 0.
    bool nextInteger(int64_t& value) {
        std::string token;
        if (!readToken(in, token)) {
            value = 0;
            return true;
        }
        return wholeInteger(token, value);
    }

    // A read error or the deadline, which outweighs whatever the text read
    // so far made of it.
    void streamFault() {
        if (in.readError != 0) {
            outcome.status = ReadFailed;
            outcome.message = programName + ": " + reportName + ": read error: " + reasonOf(in.readError);
        } else if (in.timedOut) {
            outcome.status = ReadFailed;
            outcome.timedOut = true;
            outcome.message = programName + ": " + reportName + ": the time limit was reached while reading";
        }
    }

    // written: the count as the text gives it (strict messages quote it).
    bool countWithinLimit(int64_t count, const std::string& written = std::string()) {
        if (!limits.strict) {
            if (count > limits.maxTasks || count < 0) return stop(tooManyTasksText);
            return true;
        }
        if (count < 0) return stop("the task count " + visible(written) + " is negative");
        if (count > limits.maxTasks) {
            return stop("the task count " + visible(written) + " exceeds the limit of " + decimal(limits.maxTasks) +
                        " tasks");
        }
        return true;
    }

    bool timeWithinLimit(int64_t task, int64_t t, const std::string& written = std::string()) {
        if (t < 0 || t > limits.maxTaskTime) {
            return stop("Task " + decimal(task) + " has time " + (limits.strict ? visible(written) : decimal(t)) +
                        "; task times must lie within 0 to " + decimal(limits.maxTaskTime) + "!");
        }
        return true;
    }

    // One precedence line of the strict rules, split at its comma into the
    // texts of its two numbers (already cut to what may stand around them);
    // line is the line's number in the file, text the whole line.
    bool strictPair(int64_t line, const std::string& text, const std::string& left, const std::string& right,
                    int64_t n) {
        int64_t i = 0;
        int64_t j = 0;
        if (!parseWholeInteger(left, i) || !parseWholeInteger(right, j)) {
            return stop("line " + decimal(line) + ": \"" + visible(text) + "\" is not a precedence i,j of two task numbers");
        }
        if (i >= 1 && i < j && j <= n) {
            outcome.data.arcs.emplace_back(i, j);
            return true;
        }
        const std::string at = "line " + decimal(line) + ": precedence " + visible(left) + "," + visible(right);
        for (const auto& [value, written] : {std::pair{i, &left}, std::pair{j, &right}}) {
            if (value < 1 || value > n) return stop(at + " names task " + visible(*written) + ", outside 1 to " + decimal(n));
        }
        if (i == j) return stop(at + " puts task " + decimal(i) + " before itself");
        const std::vector<int64_t> path = upwardPath(outcome.data.arcs, j, i);
        if (!path.empty()) return stop(at + " closes the cycle " + cycleText(path));
        return stop(at + " runs backwards: the tasks must be numbered so that each precedence i,j has i < j");
    }

    bool outsideTasks(int64_t i, int64_t j, int64_t n) {
        return stop("Precedence relation " + decimal(i) + "," + decimal(j) + " names a task outside 1 to " + decimal(n) +
                    "!");
    }
};

// The plain format by the strict rules.
bool readPlainStrictly(Read& read) {
    ProblemData& data = read.outcome.data;
    std::string token;
    const auto nextToken = [&]() {
        if (!readToken(read.in, token, strictTokenLength)) return false;
        if (peekChar(read.in) != EOF && !isSeparator(peekChar(read.in))) token += "...";
        return true;
    };
    if (!nextToken()) return read.stop("the input is empty");
    int64_t count = 0;
    if (!read.wholeInteger(token, count) || !read.countWithinLimit(count, token)) return false;
    const int64_t n = count;
    for (int64_t j = 1; j <= n; ++j) {
        // A comma: the precedence lines have begun before the last time.
        if (!nextToken() || token.find(',') != std::string::npos) {
            return read.stop(decimal(n) + " tasks declared but " + decimal(j - 1) +
                             (j == 2 ? " task time given" : " task times given"));
        }
        int64_t t = 0;
        if (!read.wholeInteger(token, t)) return false;
        skipLine(read.in);
        if (!read.timeWithinLimit(j, t, token)) return false;
        data.times.push_back(t);
    }
    if (n == 0) skipLine(read.in);

    std::string line;
    bool ended = false;  // after the end line "-1,-1"
    for (;;) {
        const int64_t lineNumber = read.in.lineEnds + 1;
        if (!readLine(read.in, line)) break;
        size_t end = line.size();
        while (end > 0 && isBlank(line[end - 1])) --end;
        if (end == 0) continue;  // a blank line carries no pair
        if (ended) {
            return read.stop("line " + decimal(lineNumber) + ": \"" + visible(line) +
                             "\" stands after the end line -1,-1");
        }
        // Only "-1,-1" ends the list: another pair of a negative number
        // would drop the pairs after it.
        if (line.compare(0, end, "-1,-1") == 0) {
            ended = true;
            continue;
        }
        const size_t comma = line.find(',');
        if (comma == std::string::npos || comma >= end) {
            return read.stop("line " + decimal(lineNumber) + ": \"" + visible(line) +
                             "\" is not a precedence i,j of two task numbers");
        }
        // karven1's sides: blanks before each number, nothing after it but
        // the blanks at the end of the line
        size_t leftStart = 0;
        while (leftStart < comma && line[leftStart] == ' ') ++leftStart;
        size_t rightStart = comma + 1;
        while (rightStart < end && line[rightStart] == ' ') ++rightStart;
        if (!read.strictPair(lineNumber, line, line.substr(leftStart, comma - leftStart),
                             line.substr(rightStart, end - rightStart), n)) {
            return false;
        }
    }
    return true;
}

bool readPlain(Read& read) {
    if (read.limits.strict) return readPlainStrictly(read);
    ProblemData& data = read.outcome.data;
    int64_t count = 0;
    if (!read.nextInteger(count) || !read.countWithinLimit(count)) return false;
    const int64_t n = count;
    for (int64_t j = 1; j <= n; ++j) {
        if (peekChar(read.in) == EOF && read.limits.maxTaskTime >= 0) {
            // Every time left is missing and reads as 0, which is admissible.
            data.times.resize(static_cast<size_t>(n), 0);
            break;
        }
        int64_t t = 0;
        if (!read.nextInteger(t)) return false;
        skipLine(read.in);
        if (!read.timeWithinLimit(j, t)) return false;
        data.times.push_back(t);
    }
    if (n == 0) skipLine(read.in);  // the precedence lines start on the line after the count

    std::string line;
    while (readLine(read.in, line)) {
        if (!line.empty() && line[0] == '-') break;
        if (line.empty()) continue;  // empty lines among the arcs carry no pair
        const size_t comma = line.find(',');
        const std::string left = comma == std::string::npos ? std::string() : line.substr(0, comma);
        const std::string right = comma == std::string::npos ? line : line.substr(comma + 1);
        const int64_t i = convertSide(left);
        const int64_t j = convertSide(right);
        if (i != 0 && i < j) {
            if (i < 1 || j > n) return read.outsideTasks(i, j, n);
            data.arcs.emplace_back(i, j);
        } else if (i >= j) {
            return read.stop(notTopologicalText);
        }
    }
    return true;
}

// The tagged format. The text is split into its sections first, then the
// sections are read in the order count, times, precedences, so the order of
// the sections in the file does not matter.

enum Section {
    TaskCountSection,
    CycleTimeSection,
    OrderStrengthSection,
    TaskTimesSection,
    PrecedenceSection,
    EndSection,
    sectionCount,
};

constexpr const char* sectionTags[sectionCount] = {
    "<number of tasks>", "<cycle time>", "<order strength>", "<task times>", "<precedence relations>", "<end>",
};

struct TaggedFile {
    bool present[sectionCount] = {};
    std::vector<std::string> lines[sectionCount];  // the non-empty lines of each section, trimmed
    std::vector<int64_t> lineNumbers[sectionCount];  // their numbers in the file
};

// The blank-separated words of a line.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        const size_t start = pos;
        while (pos < line.size() && !isBlank(line[pos])) ++pos;
        if (pos > start) words.push_back(line.substr(start, pos - start));
    }
    return words;
}

// Splits the text into sections up to "<end>"; false for a text outside a
// section, an unknown or a repeated tag, with the console line in problem.
bool splitSections(InputStream& in, TaggedFile& file, std::string& problem) {
    int current = -1;
    std::string line;
    for (;;) {
        const int64_t lineNumber = in.lineEnds + 1;
        if (!readLine(in, line)) break;
        const std::string text = trimmed(line);
        if (text.empty()) continue;
        if (text[0] != '<') {
            if (current < 0) {
                problem = "Text \"" + visible(text) + "\" stands outside a section of the tagged problem file!";
                return false;
            }
            file.lines[current].push_back(text);
            file.lineNumbers[current].push_back(lineNumber);
            continue;
        }
        current = -1;
        for (int s = 0; s < sectionCount; ++s) {
            if (text == sectionTags[s]) current = s;
        }
        if (current < 0) {
            problem = "Unknown section " + visible(text) + " in the tagged problem file!";
            return false;
        }
        if (file.present[current]) {
            problem = "Section " + text + " appears twice in the tagged problem file!";
            return false;
        }
        file.present[current] = true;
        if (current == EndSection) return true;
    }
    return true;
}

// The value of a split file's cycle-time section, when it holds one whole integer.
bool taggedCycleTime(const TaggedFile& file, int64_t& cycle) {
    const std::vector<std::string>& lines = file.lines[CycleTimeSection];
    return file.present[CycleTimeSection] && lines.size() == 1 && parseWholeInteger(lines[0], cycle);
}

bool malformedLine(Read& read, int section, const std::string& text) {
    return read.stop("Malformed line \"" + visible(text) + "\" in section " + sectionTags[section] + "!");
}

bool readTagged(Read& read) {
    ProblemData& data = read.outcome.data;
    data.tagged = true;
    TaggedFile file;
    std::string problem;
    if (!splitSections(read.in, file, problem)) return read.stop(problem);
    for (const int s : {TaskCountSection, TaskTimesSection, PrecedenceSection, EndSection}) {
        if (!file.present[s]) {
            return read.stop(std::string("Section ") + sectionTags[s] + " is missing from the tagged problem file!");
        }
    }

    const std::vector<std::string>& countLines = file.lines[TaskCountSection];
    if (countLines.size() != 1 || wordsOf(countLines[0]).size() != 1) {
        return read.stop(std::string("Section ") + sectionTags[TaskCountSection] + " must hold one number!");
    }
    int64_t count = 0;
    if (!read.wholeInteger(countLines[0], count) || !read.countWithinLimit(count, countLines[0])) return false;
    const int64_t n = count;

    // Every task once, in any order. The times are gathered by task number
    // first, so that a large count with few lines takes no more memory than
    // the lines.
    std::unordered_map<int64_t, int64_t> timeOf;
    for (const std::string& text : file.lines[TaskTimesSection]) {
        const std::vector<std::string> words = wordsOf(text);
        if (words.size() != 2) return malformedLine(read, TaskTimesSection, text);
        int64_t task = 0;
        int64_t t = 0;
        if (!read.wholeInteger(words[0], task) || !read.wholeInteger(words[1], t)) return false;
        if (task < 1 || task > n) {
            return read.stop("Task time line \"" + visible(text) + "\" names a task outside 1 to " + decimal(n) + "!");
        }
        if (!timeOf.emplace(task, t).second) return read.stop("Task " + decimal(task) + " has two times!");
        if (!read.timeWithinLimit(task, t, words[1])) return false;
    }
    if (static_cast<int64_t>(timeOf.size()) < n) {
        int64_t j = 1;
        while (timeOf.count(j) != 0) ++j;
        return read.stop("Task " + decimal(j) + " has no time in section " + sectionTags[TaskTimesSection] + "!");
    }
    data.times.resize(static_cast<size_t>(n));
    for (const auto& [task, t] : timeOf) data.times[static_cast<size_t>(task - 1)] = t;

    const std::vector<std::string>& pairLines = file.lines[PrecedenceSection];
    for (size_t k = 0; k < pairLines.size() && read.limits.strict; ++k) {
        const std::string& text = pairLines[k];
        const size_t comma = text.find(',');
        const int64_t lineNumber = file.lineNumbers[PrecedenceSection][k];
        if (comma == std::string::npos) {
            return read.stop("line " + decimal(lineNumber) + ": \"" + visible(text) +
                             "\" is not a precedence i,j of two task numbers");
        }
        if (!read.strictPair(lineNumber, text, trimmed(text.substr(0, comma)), trimmed(text.substr(comma + 1)), n)) {
            return false;
        }
    }
    for (const std::string& text : pairLines) {
        if (read.limits.strict) break;
        const size_t comma = text.find(',');
        if (comma == std::string::npos) return malformedLine(read, PrecedenceSection, text);
        int64_t i = 0;
        int64_t j = 0;
        if (!read.wholeInteger(trimmed(text.substr(0, comma)), i) ||
            !read.wholeInteger(trimmed(text.substr(comma + 1)), j)) {
            return false;
        }
        if (i >= j) return read.stop(notTopologicalText);
        if (i < 1 || j > n) return read.outsideTasks(i, j, n);
        data.arcs.emplace_back(i, j);
    }
    data.hasCycleTime = taggedCycleTime(file, data.cycleTime);
    if (data.hasCycleTime) data.cycleTimeText = file.lines[CycleTimeSection][0];
    return true;
}

ReadOutcome readFrom(InputStream in, const std::string& reportName, const ReaderLimits& limits,
                     const std::string& programName) {
    Read read{in, limits, reportName, programName, ReadOutcome{}};
    if (limits.strict && peekChar(read.in) == 0xEF) {
        // A UTF-8 byte-order mark; three other bytes are left to the reading rules.
        std::string mark;
        while (mark.size() < 3 && peekChar(read.in) != EOF) mark.push_back(static_cast<char>(nextChar(read.in)));
        if (mark != "\xEF\xBB\xBF") {
            std::string rest;
            readToken(read.in, rest);
            read.fail(mark + rest);
            read.streamFault();
            return std::move(read.outcome);
        }
    }
    // Skipping the separators first changes nothing for a plain file: its
    // first token is found after them anyway.
    const bool done = startsWithTag(read.in) ? readTagged(read) : readPlain(read);
    read.streamFault();
    if (!done || read.outcome.status != ReadDone) read.outcome.data = ProblemData{};
    return std::move(read.outcome);
}

// A named pipe opened without waiting for its writer (the open alone would
// block until one comes); the reads then wait as usual, for input or for the
// deadline of the reader.
FILE* openWithoutWaiting(const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int reason = errno;
        close(fd);
        errno = reason;
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        const int reason = errno;
        close(fd);
        errno = reason;
    }
    return file;
}

// The named file for reading; nullptr when it cannot be opened or is a
// folder, with the errno of the reason in error. A time-limited read
// (waitless) does not wait in the open for the writer of a named pipe.
FILE* openProblemFile(const std::string& name, int& error, bool waitless = false) {
    errno = 0;
    FILE* file = waitless ? openWithoutWaiting(name) : std::fopen(name.c_str(), "rb");
    error = errno != 0 ? errno : ENOENT;
    struct stat info;
    if (file != nullptr && fstat(fileno(file), &info) != 0) info.st_mode = S_IFDIR;
    if (file != nullptr && S_ISDIR(info.st_mode)) {
        error = EISDIR;
        std::fclose(file);
        file = nullptr;
    }
    return file;
}

FILE* openProblemFile(const std::string& name) {
    int ignored = 0;
    return openProblemFile(name, ignored);
}

}  // namespace

bool readWholeText(const std::string& openName, std::string& text, std::string& fault) {
    int error = 0;
    FILE* file = openName.empty() ? stdin : openProblemFile(openName, error);
    if (file == nullptr) {
        fault = reasonOf(error);
        return false;
    }
    text.clear();
    char buffer[1 << 16];
    size_t got = 0;
    errno = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int reason = errno != 0 ? errno : EIO;
    if (file != stdin) std::fclose(file);
    if (failed) {
        text.clear();
        fault = "read error: " + reasonOf(reason);
        return false;
    }
    return true;
}

ReadOutcome readProblemData(const std::string& openName, const std::string& reportName, const ReaderLimits& limits,
                            const std::string& programName) {
    if (openName.empty()) return readProblemStream(stdin, reportName, limits, programName);
    int error = 0;
    FILE* file = openProblemFile(openName, error, limits.deadline != Clock::time_point::max());
    if (file == nullptr) {
        ReadOutcome outcome;
        outcome.status = ReadStopped;
        outcome.message = limits.strict ? reasonOf(error) : fileNotFoundText;
        return outcome;
    }
    ReadOutcome outcome = readFrom(streamOf(file, limits.deadline), reportName, limits, programName);
    std::fclose(file);
    return outcome;
}

ReadOutcome readProblemText(const std::string& text, const std::string& reportName, const ReaderLimits& limits,
                            const std::string& programName) {
    return readFrom(streamOf(text, limits.deadline), reportName, limits, programName);
}

ReadOutcome readProblemStream(FILE* stream, const std::string& reportName, const ReaderLimits& limits,
                              const std::string& programName) {
    return readFrom(streamOf(stream, limits.deadline), reportName, limits, programName);
}

CycleSectionStatus readTaggedCycleTime(const std::string& path, int64_t& cycle) {
    FILE* file = openProblemFile(path);
    if (file == nullptr) return CycleFileUnreadable;
    InputStream in = streamOf(file, Clock::time_point::max());
    CycleSectionStatus status = CycleSectionFound;
    TaggedFile sections;
    std::string problem;
    if (!startsWithTag(in)) {
        status = CycleFileNotTagged;
    } else if (!splitSections(in, sections, problem)) {
        status = CycleSectionMalformed;
    } else if (!sections.present[CycleTimeSection]) {
        status = CycleSectionMissing;
    } else if (!taggedCycleTime(sections, cycle)) {
        status = CycleSectionMalformed;
    }
    std::fclose(file);
    return status;
}
