// A picture of a line balance as an SVG document, shared by the solver
// program and the tools. One bar per station, its tasks stacked from the
// bottom in increasing order as numbered segments, the idle time up to the
// cycle time as a light box above them, and a dashed line at the cycle
// time; a header names the instance and gives c, the station count, the
// line efficiency tsum / (stations * c) and the smoothness index
// sqrt(sum over the stations of (maxload - load)^2).
//
// The picture stays readable from a handful of stations to thousands: the
// bars wrap into rows of at most 50 stations (multiples of ten from the
// left), a task number is written only where its segment is tall and wide
// enough, station numbers only every k-th station when they would collide,
// and every segment and idle box carries a tooltip with its numbers.
//
// Elements a program can find: each row is a <g class="row">, holding one
// <line class="cycle"> at the cycle time and one <line class="base"> at 0;
// each station is a <g class="station" data-station="S"> holding one
// <rect class="task" data-task="J"> per task (height 0 for a task of time
// 0) and a <rect class="idle"> when its load is below c. On a U-line the
// tasks of the exit leg are drawn in red tones above those of the entry
// leg, and each task rect carries data-leg="entry" or data-leg="exit".
//
// No process-wide state; the functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LineBalance {
    std::string instance;               // shown in the header (any bytes; escaped for XML)
    int64_t cycleTime = 0;              // c, at least 1; 0 without a solution: not known
    std::vector<int64_t> times;         // times[j - 1]: the time of task j, at least 0
    std::vector<int64_t> stationOfTask; // stationOfTask[j - 1]: the station of task j, 1..stations;
                                        // empty when there is no solution
    int64_t stations = 0;               // the station count; 0 when there is no solution
    std::string note;                   // one more header line (for instance the status); may be empty
    std::vector<uint8_t> exitLeg;       // of a U-line: exitLeg[j - 1] is 1 when task j stands on the exit
                                        // leg (drawn in other tones, data-leg="exit"), 0 on the entry
                                        // leg; empty for a straight line
    std::vector<std::string> names;     // names[j - 1]: the name of task j, shown for its number (the
                                        // segment label when it is short); empty: the numbers
};

// The SVG document (UTF-8, with its XML declaration). Without a solution
// the picture is the header alone, the note included, and c is left out
// when it is 0. Empty when the input is inconsistent: c below 1 (or below 0
// without a solution), a negative time, a sum of times beyond 64
// bits, a station count above the task count (above 1 for no tasks), or a
// station list of another length than the times or with a station outside
// 1..stations, or legs of another length than the stations or above 1. A station whose load exceeds c is drawn above the line, the
// scale then reaching its load.
std::string lineBalanceSvg(const LineBalance& balance);

// A text for XML character data or an attribute value: & < > " ' as
// entities; control characters, bytes that are not UTF-8 and the
// non-characters U+FFFE and U+FFFF as the visible text \xNN per byte.
std::string svgEscaped(const std::string& text);
