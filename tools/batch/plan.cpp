// Job lists for clusters. Each line is one self-contained POSIX shell
// command for one run that is not done: it makes the run folder, removes
// what an earlier attempt left, links the instance, runs the solver under a
// hard wall-clock kill (coreutils timeout with SIGKILL) and writes the status
// file last, exactly as the local runner does; `karven-batch merge` then
// settles the runs from their folders. Every path and name is quoted between
// single quotes (a quote inside written as '\''), so no file name can change
// what a command does; names with control characters, which could break a
// line, are refused when the run list is built.
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "shared/resultsLine.h"

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char ch : text) {
        if (ch == '\'') quoted += "'\\''";
        else quoted += ch;
    }
    return quoted + "'";
}

void printPlan() {
    for (const Run& run : runs) {
        if (runIsDone(run)) continue;
        const std::string folder = shellQuoted(run.folder);
        const std::string name = shellQuoted(run.name);
        std::string command = "mkdir -p " + folder + " && cd " + folder + " && rm -f -- " + statusFile + " status.tmp " +
                              consoleFile + " " + errorsFile + " " + checkLineFile + " " + checkReportFile + " " +
                              shellQuoted(resultsFileName) + " " + name + " && ln -s -- " + shellQuoted(run.absolute) +
                              " " + name + " && printf '%s\\n' " +
                              shellQuoted(settingsDescription(run.settings)) + " >" + settingsFile +
                              " && { start=$(date +%s); ";
        const double after = killAfter(run);
        if (after > 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", after);
            command += "timeout -s KILL ";
            command += seconds;
            command += ' ';
        }
        command += shellQuoted(options.binary);
        for (const std::string& arg : programArguments(run)) {
            command += ' ';
            command += shellQuoted(arg);
        }
        command += " </dev/null >";
        command += consoleFile;
        command += " 2>";
        command += errorsFile;
        command += "; echo $? >status.tmp && echo \"elapsed $(( $(date +%s) - start ))\" >>status.tmp && mv -f status.tmp ";
        command += statusFile;
        command += "; }";
        std::printf("%s\n", command.c_str());
    }
}
