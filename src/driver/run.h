// The run driver, the whole program but its entry point.
#pragma once

// Runs the solver on the command line's arguments (argv[1] .. argv[argc-1]),
// prompting on standard input for what is missing; returns the exit status.
// Expects the process-wide tables as a fresh process has them (all zero).
int runDriver(int argc, char** argv);
