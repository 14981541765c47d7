// Progress of a local batch on standard error: a bar redrawn in place when
// standard error is a terminal, plain lines every --progress seconds
// otherwise (a log file or a pipe gets no control characters). Both show
// the runs done of the total, proven optimal, timed out and killed, the
// elapsed time and the time left, estimated from the runs of this session.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "batch/batch.h"

namespace {

bool onTerminal = false;
bool drawn = false;
int totalRuns = 0;
int doneBefore = 0;
double startTime = 0.0;
double lastShown = 0.0;

std::string clockText(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

int terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

void progressStart(int total, int alreadyDone) {
    onTerminal = isatty(STDERR_FILENO) == 1;
    totalRuns = total;
    doneBefore = alreadyDone;
    startTime = wallSeconds();
    lastShown = startTime;
    if (alreadyDone > 0) {
        std::fprintf(stderr, "karven-batch: %d of %d runs done before, resuming\n", alreadyDone, total);
    }
}

void progressUpdate(bool force) {
    const double now = wallSeconds();
    if (!force && now - lastShown < (onTerminal ? 0.2 : options.progressSeconds)) return;
    lastShown = now;
    int done = 0;
    int optimal = 0;
    int timedOut = 0;
    int killed = 0;
    for (const Run& run : runs) {
        done += run.outcome != NotRun ? 1 : 0;
        optimal += run.outcome == Optimal ? 1 : 0;
        timedOut += run.outcome == TimedOut ? 1 : 0;
        killed += run.outcome == Killed ? 1 : 0;
    }
    const double elapsed = now - startTime;
    const int session = done - doneBefore;
    std::string left = "?";
    if (done == totalRuns) left = "0:00";
    else if (session > 0) left = clockText(elapsed / session * (totalRuns - done));
    char text[256];
    if (onTerminal) {
        std::snprintf(text, sizeof text, " %d/%d  optimal %d  timed out %d  killed %d  %s elapsed  ~%s left", done,
                      totalRuns, optimal, timedOut, killed, clockText(elapsed).c_str(), left.c_str());
        const int room = terminalColumns() - static_cast<int>(std::string(text).size()) - 3;
        const int width = room < 10 ? 10 : (room > 40 ? 40 : room);
        const int filled = totalRuns > 0 ? width * done / totalRuns : width;
        std::string bar(1, '[');
        bar.append(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        bar += ']';
        std::fprintf(stderr, "\r\033[K%s%s", bar.c_str(), text);
        drawn = true;
    } else {
        std::fprintf(stderr, "karven-batch: %d of %d runs done, %d optimal, %d timed out, %d killed, %.0f s elapsed, %s left\n",
                     done, totalRuns, optimal, timedOut, killed, elapsed, left.c_str());
    }
    std::fflush(stderr);
}

void progressFinish() {
    if (onTerminal && drawn) std::fprintf(stderr, "\n");
}
