// libFuzzer harness of the strict reading rules, the ones karven and its
// tools read by. The first input byte chooses how the rest is read (its
// remainder by 3: modes 0, 1 and 3); built with KARVEN_LONG_LINES (the
// harness longLineFuzz) every input is read in mode 2:
//
//   0  as a text in memory;
//   1  through a stream whose reads fail with EIO after K bytes (K from the
//      next two bytes), over a stdio buffer of 16 bytes, so that the fault
//      falls anywhere in the file;
//   2  expanded into a plain line of up to 10^5 tasks: the rest of the
//      input is a pattern of times and forward steps of the precedences,
//      with one byte of it written over a place of the text that the
//      pattern picks. The task count is drawn from a hash of the whole
//      input: its decade falls geometrically, each a quarter as often as
//      the one below it (0-9 tasks in 3/4 of the inputs, 10-99 in 3/16,
//      100-999 in 3/64, 1000-9999 in 3/256, 10^4 to 10^5 in 1/256), and
//      within its decade the count is log-uniform (uniform in the first).
//      A read costs time linear in the text, some 3 us a task here. With
//      the count taken from two input bytes (even log-uniform) the corpus
//      filled with long lines, some 6500 tasks an input on average, and
//      the harness ran near a hundred inputs a second. Drawn from the
//      hash, every mutation draws again, so a run of 10^7 inputs still
//      reads some 39 000 lines of 10^4 to 10^5 tasks and 156 000 of 1000
//      or more, at some 230 tasks an input on average. The checks on each
//      input are the same;
//   3  as 0, with the deadline already passed.
//
// Checked besides the sanitizers: a refused read carries one non-empty line
// without control characters (tabs aside); an accepted read has every time
// within its limit and every pair 1 <= i < j <= n, and its problem is built;
// what the strict rules accept, karven1's conversion reads the same (unless
// a token is longer than its 32 characters); a failing stream gives either
// the outcome of the text or a read error, never another problem; a passed
// deadline gives a timed-out failure for any text longer than the reader
// reads between two looks at the clock.
#define _GNU_SOURCE 1
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

#include "io/problemReader.h"
#include "../failingStream.h"
#include "karven/solver.h"

namespace {

constexpr ReaderLimits strictLimits{1 << 20, int64_t{1000000000000000}, true};
constexpr ReaderLimits laxLimits{1 << 20, int64_t{1000000000000000}, false};
constexpr int64_t largestLine = 100000;

void checkMessage(const ReadOutcome& outcome) {
    if (outcome.message.empty()) __builtin_trap();
    for (const char ch : outcome.message) {
        const unsigned char code = static_cast<unsigned char>(ch);
        if ((code < ' ' && ch != '\t') || code == 0x7f) __builtin_trap();
    }
}

bool sameOutcome(const ReadOutcome& a, const ReadOutcome& b) {
    return a.status == b.status && a.message == b.message && a.data.times == b.data.times &&
           a.data.arcs == b.data.arcs;
}

bool hasLongToken(const std::string& text) {
    size_t run = 0;
    for (const char ch : text) {
        run = static_cast<unsigned char>(ch) <= ' ' ? 0 : run + 1;
        if (run > 32) return true;
    }
    return false;
}

// Mode 2: the task count of a line from a hash of the input (see the
// opening comment).
int64_t lineLength(const uint8_t* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (size_t k = 0; k < size; ++k) hash = (hash ^ data[k]) * 1099511628211ull;
    int decade = 0;
    while (decade < 4 && (hash >> (2 * decade) & 3) == 0) ++decade;
    const double within = static_cast<double>(hash >> 48);
    if (decade == 4) {
        return std::min(largestLine, static_cast<int64_t>(std::pow(10.0, 4.0 + within / 65535.0)));
    }
    if (decade == 0) return static_cast<int64_t>(hash >> 48) % 10;
    return static_cast<int64_t>(std::pow(10.0, decade + within / 65536.0));
}

void appendNumber(std::string& text, int64_t value, char end) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
    text += end;
}

// Mode 2: a plain line from a pattern.
std::string expanded(const uint8_t* data, size_t size) {
    if (size < 1) return std::string();
    const int64_t n = lineLength(data, size);
    const uint8_t* pattern = data;
    const size_t length = size;
    std::string text;
    text.reserve(static_cast<size_t>(n) * 14 + 32);
    appendNumber(text, n, '\n');
    for (int64_t j = 0; j < n; ++j) appendNumber(text, pattern[static_cast<size_t>(j) % length], '\n');
    size_t k = 0;
    for (int64_t i = 1; i < n; ++i) {
        const uint8_t step = pattern[k++ % length];
        if (step % 3 == 0) continue;
        const int64_t j = i + 1 + step % 7;
        if (j <= n) {
            appendNumber(text, i, ',');
            appendNumber(text, j, '\n');
        }
    }
    text += "-1,-1\n";
    const size_t place = (static_cast<size_t>(pattern[0]) << 16 | static_cast<size_t>(pattern[length / 2]) << 8 |
                          pattern[length - 1]) % text.size();
    if (length > 3) text[place] = static_cast<char>(pattern[1]);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // the long lines take a thousand times as long as the rest: a harness of their own
#ifdef KARVEN_LONG_LINES
    const int mode = 2;
#else
    static constexpr int modes[3] = {0, 1, 3};
    const int mode = modes[data[0] % 3];
#endif
    const size_t skip = mode == 1 ? 3 : 1;
    if (size < skip) return 0;
    const std::string text = mode == 2 ? expanded(data + 1, size - 1)
                                       : std::string(reinterpret_cast<const char*>(data + skip), size - skip);
    ReaderLimits limits = strictLimits;
    if (mode == 3) limits.deadline = std::chrono::steady_clock::now();
    const ReadOutcome outcome = readProblemText(text, "problem", limits, "karven");
    if (outcome.status != ReadDone) {
        checkMessage(outcome);
        if (mode == 3 && text.size() > 8192 && !outcome.timedOut) __builtin_trap();
        if (outcome.timedOut && mode != 3) __builtin_trap();
    } else {
        if (mode == 3 && text.size() > 8192) __builtin_trap();
        const int64_t n = static_cast<int64_t>(outcome.data.times.size());
        for (const int64_t t : outcome.data.times) {
            if (t < 0 || t > strictLimits.maxTaskTime) __builtin_trap();
        }
        std::vector<karven::Arc> arcs;
        for (const auto& [i, j] : outcome.data.arcs) {
            if (i < 1 || i >= j || j > n) __builtin_trap();
            arcs.push_back({static_cast<int32_t>(i - 1), static_cast<int32_t>(j - 1)});
        }
        std::string error;
        const auto problem = karven::makeProblem(outcome.data.times, arcs, error);
        if (!problem && error.empty()) __builtin_trap();
        if (!hasLongToken(text) && mode != 3) {
            const ReadOutcome lax = readProblemText(text, "problem", laxLimits, "karven");
            if (lax.status == ReadDone &&
                (lax.data.times != outcome.data.times || lax.data.arcs != outcome.data.arcs)) {
                __builtin_trap();
            }
        }
    }
    if (mode == 1) {
        const size_t failAt = (static_cast<size_t>(data[1]) << 8 | data[2]) % (text.size() + 1);
        const ReadOutcome failing = readFailingAfter<16>(text, failAt, strictLimits, "problem");
        const bool readError = failing.status == ReadFailed &&
                               failing.message == "karven: problem: read error: " + std::string(std::strerror(EIO)).replace(0, 1, "i");
        if (!sameOutcome(failing, outcome) && !readError) __builtin_trap();
    }
    return 0;
}
