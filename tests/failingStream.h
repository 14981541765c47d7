// A stdio stream over a text whose reads fail with EIO once failAt bytes
// are delivered, through a small buffer so that the fault lands where it is
// put: the reader must report a read error, never a shorter problem.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/problemReader.h"

struct FailingSource {
    const std::string* text;
    size_t position;
    size_t failAt;
};

inline ssize_t readFailing(void* cookie, char* buffer, size_t size) {
    FailingSource& source = *static_cast<FailingSource*>(cookie);
    const size_t end = std::min(source.failAt, source.text->size());
    if (source.position >= end) {
        if (source.failAt < source.text->size()) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    const size_t taken = std::min(size, end - source.position);
    std::memcpy(buffer, source.text->data() + source.position, taken);
    source.position += taken;
    return static_cast<ssize_t>(taken);
}

// Reads text as the problem named reportName, the reads failing after failAt bytes.
template <size_t bufferSize>
ReadOutcome readFailingAfter(const std::string& text, size_t failAt, const ReaderLimits& limits,
                             const std::string& reportName) {
    FailingSource source{&text, 0, failAt};
    cookie_io_functions_t functions{};
    functions.read = readFailing;
    FILE* stream = fopencookie(&source, "r", functions);
    if (stream == nullptr) std::abort();
    char buffer[bufferSize];
    setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    ReadOutcome outcome = readProblemStream(stream, reportName, limits, "karven");
    std::fclose(stream);
    return outcome;
}
