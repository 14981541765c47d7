// The karven program: command line, reading, solving, and what it prints
// and writes. The solver library itself prints nothing.
#pragma once

namespace karven {

// Runs the program on its command line; returns the exit status.
int runApp(int argc, char** argv);

}  // namespace karven
