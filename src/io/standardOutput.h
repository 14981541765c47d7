// The end of a program's standard output: what it printed is only known to
// have arrived once the output is flushed and closed without an error (a
// full disk, a closed pipe, /dev/full), so a program checks that before it
// reports success.
#pragma once

namespace karven {

// Flushes and closes the standard output (both the C stream and the C++
// one tied to it). On an error prints "PROGRAM: cannot write the standard
// output: REASON" to the standard error and returns 1; otherwise returns
// status.
int closeStandardOutput(const char* program, int status);

}  // namespace karven
