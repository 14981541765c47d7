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

void reportInvalid(const std::string& reportName, const std::string& token) {
    std::fprintf(stderr, "karven1: %s: invalid integer \"%s\"\n", reportName.c_str(), token.c_str());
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

ReadStatus readFrom(InputStream& in, const std::string& reportName) {
    int64_t count = 0;
    if (!readInteger(in, reportName, count)) return ReadFailed;
    if (count > maxTasks || count < 0) {
        std::printf("%s\n", tooManyTasksText);
        return ReadStopped;
    }
    const int n = static_cast<int>(count);
    taskCount = static_cast<uint16_t>(n);
    tsum = 0;
    tmax = 0;
    // Times may exceed 16 bits here, so the running minimum starts above every
    // admissible time; an empty instance keeps the conventional 65535.
    tmin = n == 0 ? 65535 : maxTaskTimeValue + 1;
    for (int j = 1; j <= n; ++j) {
        int64_t t = 0;
        if (!readInteger(in, reportName, t)) return ReadFailed;
        skipLine(in);
        if (t < 0 || t > maxTaskTimeValue) {
            std::printf("Task %d has time %lld; task times must lie within 0 to %d!\n", j,
                        static_cast<long long>(t), maxTaskTimeValue);
            return ReadStopped;
        }
        const int32_t time = static_cast<int32_t>(t);
        taskTime[j] = time;
        doubledTime[j] = 2 * time;
        tripledTime[j] = 3 * time;
        tsum += time;
        if (time > tmax) tmax = time;
        if (time < tmin) tmin = time;
    }
    if (n == 0) skipLine(in);  // the precedence lines start on the line after the count
    tmaxAsRead = tmax;

    for (int j = 1; j <= n; ++j) RelationMatrix[0][j] = DirectPrecedence;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) RelationMatrix[i][j] = NoRelation;
    }
    for (int j = 1; j <= n; ++j) {
        openPredCount[j] = 0;
        openSuccCount[j] = 0;
    }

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
                std::printf("Precedence relation %lld,%lld names a task outside 1 to %d!\n",
                            static_cast<long long>(i), static_cast<long long>(j), n);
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

}  // namespace

ReadStatus readProblem(const std::string& openName, const std::string& reportName) {
    FILE* file = stdin;
    if (!openName.empty()) {
        file = std::fopen(openName.c_str(), "rb");
        struct stat info;
        if (file != nullptr && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
            std::fclose(file);
            file = nullptr;
        }
        if (file == nullptr) {
            std::printf("%s\n", fileNotFoundText);
            return ReadStopped;
        }
    }
    InputStream in{file, std::getc(file)};
    const ReadStatus status = readFrom(in, reportName);
    if (file != stdin) std::fclose(file);
    return status;
}
