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

// A new empty folder under the system's temporary folder.
std::string makeTempDir();

void writeTextFile(const std::string& path, const std::string& content);
std::string readTextFile(const std::string& path);
bool fileExists(const std::string& path);

// The lines of a text, split at LF (a CR before the LF stays in the line).
std::vector<std::string> splitLines(const std::string& text);
// Fields of a line split at TAB.
std::vector<std::string> splitFields(const std::string& line);

// Text of a plain problem file with the given times and arcs, ending in "-1,-1".
std::string problemText(const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs);
