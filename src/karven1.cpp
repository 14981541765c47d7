// KARVEN 1: an exact solver for the simple assembly line balancing problem
// of type 1. Console lines are flushed one by one, so that a user watching a
// long run, or a script reading its output, sees each bound as it is found.
// Output that did not arrive (a full disk) is an error: exit status 1.
#include <cstdio>

#include "driver/run.h"
#include "io/standardOutput.h"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return karven::closeStandardOutput("karven1", runDriver(argc, argv));
}
