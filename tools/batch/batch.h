// karven-batch: runs a solver binary (karven1, or karven with --engine) over
// instance collections, one process per run, each in a run folder of its
// own, and gathers the results lines into one results file of the usual
// format. The tables below are the batch's whole state: the options, and one
// record per run.
//
// Every run is made with settings: the engine, the time limit, the threads,
// the memory, the further solver options and the program's version. They
// are part of the run's identity: the run folder is named by them, and the
// settings ledger beside the results file ("FILE.settings") records them
// for every line appended, so that a batch resumes only the runs made with
// its own settings and keeps those of others apart, never taking one for
// the other.
//
// Life of a run: its folder gets a link named like the instance, pointing at
// the instance file; the solver runs there with the link name, so its
// results line names the file as a user's own run in that folder would. When
// the process ends, a status file records its exit status (a run that is
// interrupted by the user gets none and runs again on resume); the line of
// its results file, if any, is appended to the batch's results file with one
// write. A run counts as done when its line is in the batch's results file
// or its folder holds a status: resuming, listing jobs and merging all read
// the same two records. Both engines leave the same files, so everything
// after the run (settling, checking, the summary) does not know which ran.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

enum RunOutcome {
    NotRun,      // no record yet
    Optimal,     // a results line with a proven count
    TimedOut,    // a results line with "[LB,UB]"
    Infeasible,  // a results line whose solution failed the program's own check
    Killed,      // ended by SIGKILL: the hard wall-clock kill
    Stopped,     // ended with status 0 and no results line: one of the program's own stops
    Failed,      // any other exit status, or a results line that could not be taken
};

// The solver a batch runs. karven1 takes positional arguments (name, c,
// limit, lower bound, upper bound); karven takes options and writes its
// results line only when asked to.
enum Engine {
    Karven1Engine,
    KarvenEngine,
};

struct Run {
    std::string instance;    // the instance path as the user gave it
    std::string absolute;    // its absolute path, the target of the link
    std::string name;        // the link's name: the file name of the instance
    std::string key;         // the first 80 characters of name, field 1 of the results line
    int64_t cycle;
    std::string limit;       // seconds, "0" for none (karven1's third argument)
    std::string lowerBound;  // karven1's fourth argument, empty when absent; karven has none
    std::string upperBound;  // karven1's fifth argument or karven's --upper-bound, empty when absent
    std::string group;
    std::string folder;      // absolute path of the run folder
    std::string settings;    // settingsFields of the run

    RunOutcome outcome;
    std::string line;        // the results line (without CR LF) when there is one
    std::string note;        // why a run without a line ended as it did
    int checkStatus;         // exit status of karven-check, -1 when not checked
    int64_t knownOptimum;    // -1 when not known
};

struct Options {
    std::string mode;                    // "run", "plan" or "merge"
    std::vector<std::string> inputs;     // instance files and folders
    std::vector<std::string> manifests;  // TSV: file, c, [limit, [lb, [ub]]]
    std::string output;                  // the batch's results file
    std::string work;                    // folder of the run folders
    int jobs;
    std::string limit;                   // default third argument
    double grace;                        // seconds after the limit before the hard kill; < 0: the default
    int64_t cycle;                       // cycle time for instance files, 0 when not given
    Engine engine;
    int threads;                         // threads of every karven run
    int64_t memory;                      // --memory of every karven run in MB; 0 for karven1
    bool memoryGiven;                    // --memory was given (otherwise the shared default)
    std::vector<std::string> engineArgs; // further options of every karven run
    std::string engineArgsText;          // --engine-args as given
    std::string version;                 // the engine's version, as recorded
    std::string binary;                  // the engine's program
    std::string checker;                 // karven-check
    std::string optima;                  // TSV: name, c, stations
    std::string csv;
    std::string plot;
    bool groupByFolder;
    bool retry;                          // run again what ended killed or failed
    double progressSeconds;              // period of the plain progress lines
};

extern Options options;
extern std::vector<Run> runs;  // in the order of the inputs

// Files of a run folder besides the link and the program's results file.
constexpr const char* consoleFile = "console.txt";
constexpr const char* errorsFile = "errors.txt";
constexpr const char* statusFile = "status.txt";
constexpr const char* checkLineFile = "check-line.out";
constexpr const char* checkReportFile = "check.txt";
constexpr int killedStatus = 128 + 9;  // the shell's status of a process ended by SIGKILL
constexpr const char* graceKillMark = "killed by karven-batch";  // second line of the status of its own hard kill
constexpr const char* settingsFile = "settings.txt";

// runList.cpp: the runs from the manifests and the inputs, with names,
// groups and folders; false after error messages on standard error.
bool buildRunList();
// Seconds after which a run with the given limit is killed; 0 for never.
double killAfter(const Run& run);
// The arguments of the solver after its program name: for karven1 name, c,
// and the optional three; for karven the name and its options.
std::vector<std::string> programArguments(const Run& run);
// "karven1" or "karven", for messages and the default binary.
const char* engineName();

// settings.cpp: the settings of the runs.
// The settings as TAB-separated fields: engine, time limit, threads, memory
// (MB, "-" for karven1), further options, version.
constexpr int settingsFieldCount = 6;
std::string settingsFields(const std::string& limit);
// A short readable form, for messages: "karven, limit 10 s, 1 thread, ...".
std::string settingsDescription(const std::string& fields);
// Eight hex digits of a hash of the fields, for the run folder's name.
std::string settingsTag(const std::string& fields);
// The engine's version: "karven 0.1.0" from karven --version, or karven1
// and a hash of its program (karven1 has no version option). False after a
// message when it cannot be found out.
bool findVersion();
// The memory of each of jobs runs side by side when none is given: half the
// physical memory shared among them, at least minimumRunMegabytes.
constexpr int64_t minimumRunMegabytes = 256;
int64_t sharedMemoryMegabytes(int jobs);
// The further options, split at blanks; false with the reason when one of
// them is one the batch sets itself or holds a control character.
bool splitEngineArgs(const std::string& text, std::vector<std::string>& args, std::string& error);

// resultsFile.cpp: the batch's results file.
// Opens it for appending and locks it against a second batch; cuts an
// incomplete last line; loads the lines present. False after a message.
bool openOutput();
// Loads the lines present without opening it for writing (for plan).
bool loadOutput();
// The line present for the run's key, cycle time and settings; nullptr when none.
const std::string* presentLine(const Run& run);
// Records the line in the settings ledger, then appends line + CR LF to
// the results file, each with one write, unless a line for the run is present.
bool appendLine(const Run& run, const std::string& line);
// Tells on standard error how many earlier lines for the runs' instances
// were made with other settings or have none recorded (they are kept and not
// reused).
void reportOtherSettings();
// The outcome that a results line stands for.
RunOutcome outcomeOfLine(const std::string& line);

// runFolder.cpp
// Empties the run folder of a previous attempt and links the instance.
bool prepareRunFolder(const Run& run);
// The status, and for the batch's own hard kill a second line saying so.
bool writeRunStatus(const Run& run, int status, bool killedByBatch = false);
// Sets the run's outcome from its results line or its folder, appending a
// line found in the folder; false when the results file cannot be written.
bool settleRun(Run& run);
// The run has a record: a line, or a status in its folder (killed and failed
// runs count as unrecorded with --retry).
bool runIsDone(const Run& run);
// Reads a small text file; empty when absent.
std::string readSmallFile(const std::string& path);
bool writeWholeFile(const std::string& path, const std::string& text);

// process.cpp
// Starts a program with stdin from /dev/null and stdout and stderr into the
// named files of dir, in a process group of its own, ended by SIGKILL when
// the batch dies. Returns its process id, or -1.
pid_t startProcess(const std::vector<std::string>& argv, const std::string& dir, const std::string& outFile,
                   const std::string& errFile);
// The shell's view of a wait status: the exit status, or 128 + signal.
int shellStatus(int waitStatus);
double wallSeconds();

// runner.cpp: runs what is not done; returns 0, 130 when interrupted, or 2
// when the results file could not be written.
int runPending();

// progress.cpp
void progressStart(int total, int alreadyDone);
void progressUpdate(bool force);
void progressFinish();

// plan.cpp
// One shell command per run that is not done, on standard output.
void printPlan();
// Shell quoting: the text between single quotes, each quote as '\''.
std::string shellQuoted(const std::string& text);

// optima.cpp: the known optima of --optima, into the runs' knownOptimum.
// A table with a header line that names its columns (name and optimum, and
// c or cycle_time), TAB- or comma-separated; false after a message that
// names the line and what does not fit.
bool loadOptima();

// summary.cpp: checks every run with a line, prints the summary, writes
// the CSV and the plot; returns the exit status of the batch.
int summarize();

// plot.cpp
// The plot of the batch's runs: one curve per group.
bool writePlot(const std::string& path);
// One curve of the plot: its label (the legend adds proven of runs), the
// number of its runs and the seconds of its proven runs.
struct ProvenCurve {
    std::string label;
    int runs = 0;
    std::vector<double> solved;
};
// The share of each curve's runs proven within t seconds against t; the time
// axis reaches at least longest seconds. False when the file cannot be written.
bool writeProvenPlot(const std::string& path, std::vector<ProvenCurve> curves, double longest);
// Seconds of the run's results line, and whether it has one that counts.
bool secondsOfRun(const Run& run, double& seconds);

// compare.cpp: compares the per-run tables (--csv) of two batches, per group
// and per instance, and draws both shares proven into the plot when one is
// named; returns 0, 1 when the two contradict each other on an optimum, or 2
// when a table cannot be read.
int compareTables(const std::string& first, const std::string& second, const std::string& plot);
