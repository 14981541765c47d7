/*
 * Each step runs even after an earlier failure, so a failed flush, stream state, ferror or fclose
 * turns status into 1; the errno of fflush goes before that of fclose, and nothing can be printed
 * to stdout afterwards.
 */
#include "io/standardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace karven {

int closeStandardOutput(const char* program, int status) {
    errno = 0;
    bool failed = std::fflush(stdout) != 0;
    int error = errno;
    std::cout.flush();  // writes through stdout (synchronised with it)
    failed = !std::cout.good() || failed;
    failed = std::ferror(stdout) != 0 || failed;
    if (std::fclose(stdout) != 0) {
        failed = true;
        if (error == 0) error = errno;
    }
    if (!failed) return status;
    std::fprintf(stderr, "%s: cannot write the standard output: %s\n", program,
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

}  // namespace karven
