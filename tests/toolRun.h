// Helpers for the tests of the experiment tools: running karven-batch and
// karven-check as real processes, and writing instance files and scripts.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct ToolResult {
    int exitStatus;   // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs binary with args in dir and waits for it; a run still going after
// the given seconds is ended by SIGALRM (status 142).
ToolResult runTool(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                   unsigned seconds = 120);

// Starts binary with args in dir, output into the named files; returns its pid.
pid_t startTool(const std::string& binary, const std::vector<std::string>& args, const std::string& dir,
                const std::string& outPath, const std::string& errPath);
// Waits for a process started by startTool; its exit status or 128 + signal.
int waitTool(pid_t pid);

// The tagged text of an instance, as the published collections write it.
std::string taggedProblemText(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs);

// Writes an executable shell script.
void writeScript(const std::string& path, const std::string& body);

// Splits a text at LF, leaving any CR in place; no empty last entry.
std::vector<std::string> linesOf(const std::string& text);
