// Runs the real karven1 binary in a folder of its own, feeding standard
// input and capturing standard output, standard error and the exit status.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exitStatus;   // exit status, or 128 + signal number when killed by a signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs karven1 with the given arguments in workDir, with input on standard input.
RunResult runKarven(const std::vector<std::string>& args, const std::string& input, const std::string& workDir);

// Same, but the run is ended by SIGALRM (exit status 142) after the given
// number of seconds, so that a run that hangs fails instead of blocking.
RunResult runKarvenWithin(const std::vector<std::string>& args, const std::string& input, const std::string& workDir,
                          unsigned seconds);

// Starts count runs of karven1 with the same arguments in workDir at once
// (standard input, output and error on /dev/null) and waits for all of them;
// returns their exit statuses in start order (-1 when a run could not start).
std::vector<int> runKarvenConcurrently(const std::vector<std::string>& args, const std::string& workDir, int count);

// A new empty folder under the system's temporary folder, removed with its
// contents when the test process ends.
std::string makeScratchDir();

void writeTextFile(const std::string& path, const std::string& content);
std::string readTextFile(const std::string& path);
bool fileExists(const std::string& path);

// The lines of a text, split at LF (a CR before the LF stays in the line).
std::vector<std::string> splitLines(const std::string& text);
// Fields of a line split at TAB.
std::vector<std::string> splitFields(const std::string& line);

// Text of a plain problem file with the given times and arcs, ending in "-1,-1".
std::string problemText(const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs);

// The console lines from the title to the tsum line, each ended by LF, as the
// statistics of a run show them; orderStrength is the text of its field
// (five characters, for instance " 0.57").
std::string statisticsBlock(const std::string& name, long long cycle, int n, const std::string& orderStrength,
                            long long sum, long long largest, long long smallest);

// Empty when stations (station of task 1..n) is a valid solution with exactly
// count stations, all used; otherwise what is wrong with it. A task whose time
// plus the smallest time exceeds the cycle time counts with the cycle time.
// Outcome checks shared by the tables of problem files (GoogleTest
// expectations, reported in the calling test). A malformed integer: exit
// status 1, nothing on standard output, one line on standard error naming
// file and holding text, no results file in dir.
void expectMalformedReport(const RunResult& run, const std::string& dir, const std::string& file, const std::string& text);
// A completed run: exit status 0, nothing on standard error, the console
// starting with statistics and holding the final report, and one results
// line in dir, for file.
void expectCompletedRun(const RunResult& run, const std::string& dir, const std::string& file, const std::string& statistics);

std::string solutionFault(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs,
                          const std::vector<int>& stations, int count);
