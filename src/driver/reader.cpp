// Reads a problem file into the raw instance tables, in one of two formats.
//
// The plain format: the task count, one time per task (the first integer of
// its line), then precedence lines "i,j" up to a line starting with "-" or
// the end of the file. Integer items are tokens separated by control
// characters and blanks; precedence lines are split at their first comma and
// each side converted as a whole, so stray characters make a side 0 instead
// of being misread.
//
// The tagged format of the public benchmark collections: sections opened by
// a tag line "<number of tasks>", "<cycle time>", "<order strength>",
// "<task times>" (lines "task time"), "<precedence relations>" (lines "i,j")
// and closed by "<end>". A plain file begins with its task count, so a file
// whose first non-blank character is "<" cannot be a valid plain file and is
// read as tagged; every plain file keeps its meaning. The cycle-time and
// order-strength sections are not used by the solver (the cycle time comes
// from the command line or the prompt). A tagged file fills the same tables
// with the same range checks and messages; as a machine-written format it is
// read strictly: every task needs exactly one time, both sides of a
// precedence line must be whole numbers, and a missing, repeated or unknown
// section stops the run with one line naming it.
//
// The reader never indexes a table outside 0..n+1, whatever the input holds.
#include "driver/reader.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/numbers.h"
#include "instance/instance.h"

namespace {

struct InputStream {
    FILE* file;
    int peeked;  // next character, EOF at the end
};

int peekChar(InputStream& in) { return in.peeked; }

int nextChar(InputStream& in) {
    const int ch = in.peeked;
    if (ch != EOF) in.peeked = std::getc(in.file);
    return ch;
}

bool isSeparator(int ch) { return static_cast<unsigned char>(ch) <= ' '; }

// The next token of at most maxTokenLength characters; false at the end of the file.
bool readToken(InputStream& in, std::string& token) {
    token.clear();
    while (peekChar(in) != EOF && isSeparator(peekChar(in))) nextChar(in);
    if (peekChar(in) == EOF) return false;
    while (peekChar(in) != EOF && !isSeparator(peekChar(in)) && static_cast<int>(token.size()) < maxTokenLength) {
        token.push_back(static_cast<char>(nextChar(in)));
    }
    return true;
}

void skipLine(InputStream& in) {
    for (;;) {
        const int ch = nextChar(in);
        if (ch == EOF || ch == '\n') return;
    }
}

// The next line without its line end and without any CR; false at the end of the file.
bool readLine(InputStream& in, std::string& line) {
    line.clear();
    if (peekChar(in) == EOF) return false;
    for (;;) {
        const int ch = nextChar(in);
        if (ch == EOF || ch == '\n') return true;
        if (ch != '\r') line.push_back(static_cast<char>(ch));
    }
}

// One side of a precedence line: leading blanks, then a whole integer; 0 otherwise.
int64_t convertSide(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    int64_t value = 0;
    if (!parseWholeInteger(text.substr(start), value)) return 0;
    return value;
}

// A text of the file as messages quote it: control characters (a NUL byte,
// an escape sequence) are shown as \xNN, so that a quoted text can neither
// cut the message short nor act on the terminal. Tabs stay as they are.
std::string visible(const std::string& text) {
    std::string shown;
    for (const char ch : text) {
        const unsigned char code = static_cast<unsigned char>(ch);
        if ((code < ' ' && ch != '\t') || code == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
            shown += escaped;
        } else {
            shown.push_back(ch);
        }
    }
    return shown;
}

void reportInvalid(const std::string& reportName, const std::string& token) {
    std::fprintf(stderr, "karven1: %s: invalid integer \"%s\"\n", reportName.c_str(), visible(token).c_str());
}

// The next integer item; false after an error report. The end of the file gives 0.
bool readInteger(InputStream& in, const std::string& reportName, int64_t& value) {
    std::string token;
    if (!readToken(in, token)) {
        value = 0;
        return true;
    }
    if (!parseWholeInteger(token, value)) {
        reportInvalid(reportName, token);
        return false;
    }
    return true;
}

// Table filling shared by both formats.

void beginTimes(int n) {
    taskCount = static_cast<uint16_t>(n);
    tsum = 0;
    tmax = 0;
    // Times may exceed 16 bits here, so the running minimum starts above every
    // admissible time; an empty instance keeps the conventional 65535.
    tmin = n == 0 ? 65535 : maxTaskTimeValue + 1;
}

// Stores t(j) with its multiples and sums; false after the console line for
// a time outside 0..maxTaskTimeValue.
bool storeTime(int j, int64_t t) {
    if (t < 0 || t > maxTaskTimeValue) {
        std::printf("Task %d has time %lld; task times must lie within 0 to %d!\n", j, static_cast<long long>(t),
                    maxTaskTimeValue);
        return false;
    }
    const int32_t time = static_cast<int32_t>(t);
    taskTime[j] = time;
    doubledTime[j] = 2 * time;
    tripledTime[j] = 3 * time;
    tsum += time;
    if (time > tmax) tmax = time;
    if (time < tmin) tmin = time;
    return true;
}

// Row 0 of the relation matrix, cleared rows 1..n, zero counters.
void beginRelations(int n) {
    tmaxAsRead = tmax;
    for (int j = 1; j <= n; ++j) RelationMatrix[0][j] = DirectPrecedence;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) RelationMatrix[i][j] = NoRelation;
    }
    for (int j = 1; j <= n; ++j) {
        openPredCount[j] = 0;
        openSuccCount[j] = 0;
    }
}

void printOutsideTasks(int64_t i, int64_t j, int n) {
    std::printf("Precedence relation %lld,%lld names a task outside 1 to %d!\n", static_cast<long long>(i),
                static_cast<long long>(j), n);
}

ReadStatus readPlain(InputStream& in, const std::string& reportName) {
    int64_t count = 0;
    if (!readInteger(in, reportName, count)) return ReadFailed;
    if (count > maxTasks || count < 0) {
        std::printf("%s\n", tooManyTasksText);
        return ReadStopped;
    }
    const int n = static_cast<int>(count);
    beginTimes(n);
    for (int j = 1; j <= n; ++j) {
        int64_t t = 0;
        if (!readInteger(in, reportName, t)) return ReadFailed;
        skipLine(in);
        if (!storeTime(j, t)) return ReadStopped;
    }
    if (n == 0) skipLine(in);  // the precedence lines start on the line after the count
    beginRelations(n);

    std::string line;
    while (readLine(in, line)) {
        if (!line.empty() && line[0] == '-') break;
        if (line.empty()) continue;  // empty lines among the arcs carry no pair
        const size_t comma = line.find(',');
        const std::string left = comma == std::string::npos ? std::string() : line.substr(0, comma);
        const std::string right = comma == std::string::npos ? line : line.substr(comma + 1);
        const int64_t i = convertSide(left);
        const int64_t j = convertSide(right);
        if (i != 0 && i < j) {
            if (i < 1 || j > n) {
                printOutsideTasks(i, j, n);
                return ReadStopped;
            }
            RelationMatrix[i][j] = DirectPrecedence;
        } else if (i >= j) {
            std::printf("%s\n", notTopologicalText);
            return ReadStopped;
        }
    }
    return ReadDone;
}

// The tagged format. The file is split into its sections first, then the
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
    bool present[sectionCount];
    std::vector<std::string> lines[sectionCount];  // the non-empty lines of each section, trimmed
};

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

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

// Splits the file into sections up to "<end>"; false for a text outside a
// section, an unknown or a repeated tag, with the console line in problem.
bool splitSections(InputStream& in, TaggedFile& file, std::string& problem) {
    for (int s = 0; s < sectionCount; ++s) {
        file.present[s] = false;
        file.lines[s].clear();
    }
    int current = -1;
    std::string line;
    while (readLine(in, line)) {
        const std::string text = trimmed(line);
        if (text.empty()) continue;
        if (text[0] != '<') {
            if (current < 0) {
                problem = "Text \"" + visible(text) + "\" stands outside a section of the tagged problem file!";
                return false;
            }
            file.lines[current].push_back(text);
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

void printMalformedLine(int section, const std::string& text) {
    std::printf("Malformed line \"%s\" in section %s!\n", visible(text).c_str(), sectionTags[section]);
}

// A whole integer, or an error report naming the text.
bool wholeInteger(const std::string& text, const std::string& reportName, int64_t& value) {
    if (parseWholeInteger(text, value)) return true;
    reportInvalid(reportName, text);
    return false;
}

ReadStatus readTagged(InputStream& in, const std::string& reportName) {
    static TaggedFile file;
    std::string problem;
    if (!splitSections(in, file, problem)) {
        std::printf("%s\n", problem.c_str());
        return ReadStopped;
    }
    for (const int s : {TaskCountSection, TaskTimesSection, PrecedenceSection, EndSection}) {
        if (!file.present[s]) {
            std::printf("Section %s is missing from the tagged problem file!\n", sectionTags[s]);
            return ReadStopped;
        }
    }

    const std::vector<std::string>& countLines = file.lines[TaskCountSection];
    if (countLines.size() != 1 || wordsOf(countLines[0]).size() != 1) {
        std::printf("Section %s must hold one number!\n", sectionTags[TaskCountSection]);
        return ReadStopped;
    }
    int64_t count = 0;
    if (!wholeInteger(countLines[0], reportName, count)) return ReadFailed;
    if (count > maxTasks || count < 0) {
        std::printf("%s\n", tooManyTasksText);
        return ReadStopped;
    }
    const int n = static_cast<int>(count);

    // Every task once, in any order; the sums do not depend on the order.
    static bool timed[tableSize];
    for (int j = 0; j <= n + 1; ++j) timed[j] = false;
    beginTimes(n);
    for (const std::string& text : file.lines[TaskTimesSection]) {
        const std::vector<std::string> words = wordsOf(text);
        if (words.size() != 2) {
            printMalformedLine(TaskTimesSection, text);
            return ReadStopped;
        }
        int64_t task = 0;
        int64_t t = 0;
        if (!wholeInteger(words[0], reportName, task) || !wholeInteger(words[1], reportName, t)) return ReadFailed;
        if (task < 1 || task > n) {
            std::printf("Task time line \"%s\" names a task outside 1 to %d!\n", visible(text).c_str(), n);
            return ReadStopped;
        }
        if (timed[task]) {
            std::printf("Task %lld has two times!\n", static_cast<long long>(task));
            return ReadStopped;
        }
        timed[task] = true;
        if (!storeTime(static_cast<int>(task), t)) return ReadStopped;
    }
    for (int j = 1; j <= n; ++j) {
        if (!timed[j]) {
            std::printf("Task %d has no time in section %s!\n", j, sectionTags[TaskTimesSection]);
            return ReadStopped;
        }
    }
    beginRelations(n);

    for (const std::string& text : file.lines[PrecedenceSection]) {
        const size_t comma = text.find(',');
        if (comma == std::string::npos) {
            printMalformedLine(PrecedenceSection, text);
            return ReadStopped;
        }
        int64_t i = 0;
        int64_t j = 0;
        if (!wholeInteger(trimmed(text.substr(0, comma)), reportName, i) ||
            !wholeInteger(trimmed(text.substr(comma + 1)), reportName, j)) {
            return ReadFailed;
        }
        if (i >= j) {
            std::printf("%s\n", notTopologicalText);
            return ReadStopped;
        }
        if (i < 1 || j > n) {
            printOutsideTasks(i, j, n);
            return ReadStopped;
        }
        RelationMatrix[i][j] = DirectPrecedence;
    }
    return ReadDone;
}

// Skips blanks and line ends; true when the next character opens a tag.
bool startsWithTag(InputStream& in) {
    while (peekChar(in) != EOF && isSeparator(peekChar(in))) nextChar(in);
    return peekChar(in) == '<';
}

}  // namespace

namespace {

// The named file for reading; nullptr when it cannot be opened or is a folder.
FILE* openProblemFile(const std::string& name) {
    FILE* file = std::fopen(name.c_str(), "rb");
    struct stat info;
    if (file != nullptr && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    return file;
}

}  // namespace

ReadStatus readProblem(const std::string& openName, const std::string& reportName) {
    FILE* file = stdin;
    if (!openName.empty()) {
        file = openProblemFile(openName);
        if (file == nullptr) {
            std::printf("%s\n", fileNotFoundText);
            return ReadStopped;
        }
    }
    InputStream in{file, std::getc(file)};
    // Skipping the separators first changes nothing for a plain file: its
    // first token is found after them anyway.
    const ReadStatus status = startsWithTag(in) ? readTagged(in, reportName) : readPlain(in, reportName);
    if (file != stdin) std::fclose(file);
    return status;
}

CycleSectionStatus readTaggedCycleTime(const std::string& path, int64_t& cycle) {
    FILE* file = openProblemFile(path);
    if (file == nullptr) return CycleFileUnreadable;
    InputStream in{file, std::getc(file)};
    CycleSectionStatus status = CycleSectionFound;
    static TaggedFile sections;
    std::string problem;
    if (!startsWithTag(in)) {
        status = CycleFileNotTagged;
    } else if (!splitSections(in, sections, problem)) {
        status = CycleSectionMalformed;
    } else if (!sections.present[CycleTimeSection]) {
        status = CycleSectionMissing;
    } else {
        const std::vector<std::string>& lines = sections.lines[CycleTimeSection];
        if (lines.size() != 1 || !parseWholeInteger(lines[0], cycle)) status = CycleSectionMalformed;
    }
    std::fclose(file);
    return status;
}
