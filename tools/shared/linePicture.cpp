/*
 * Turns a checked results line into an SVG file: the station fields become numbers, a note on the
 * line's origin and proof is added, and the shared drawing code supplies the text to write. Having
 * nothing to draw is only noted on standard error and counts as success; a file error alone gives
 * false.
 */
#include "shared/linePicture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/lineSvg.h"
#include "io/printable.h"

namespace {

std::string printable(const std::string& text) { return printableText(text); }

}  // namespace

bool writeLinePicture(const std::string& path, const std::string& name, int64_t cycle,
                      const std::vector<int64_t>& times, const std::optional<SoundLine>& line,
                      const std::string& resultsPath) {
    if (!line) {
        std::fprintf(stderr, "karven-check: --svg: no sound line to draw; \"%s\" is not written\n",
                     printable(path).c_str());
        return true;
    }
    LineBalance balance;
    balance.instance = name;
    balance.cycleTime = cycle;
    balance.times = times;
    balance.stations = line->line.upper;
    balance.stationOfTask.resize(line->line.stationFields.size());
    // Field j belongs to task j + 1. A field that parseDecimal refuses would keep the 0 set by
    // resize.
    for (size_t j = 0; j < balance.stationOfTask.size(); ++j) {
        parseDecimal(line->line.stationFields[j], balance.stationOfTask[j]);
    }
    balance.note = "line " + std::to_string(line->number) + " of " + resultsPath + ": ";
    if (line->line.proven) {
        balance.note += "proven minimal";
    } else {
        balance.note += "not proven, lower bound " + std::to_string(line->line.lower);
    }
    const std::string svg = lineBalanceSvg(balance);
    // The drawing is finished before the file is opened, so a line that cannot be drawn leaves an
    // existing file untouched.
    if (svg.empty()) {
        std::fprintf(stderr, "karven-check: --svg: line %d cannot be drawn; \"%s\" is not written\n", line->number,
                     printable(path).c_str());
        return true;
    }

    std::string failure;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        failure = std::strerror(errno);
    } else {
        // The first error text is kept; the close runs in either case.
        if (std::fwrite(svg.data(), 1, svg.size(), file) != svg.size()) failure = std::strerror(errno);
        if (std::fclose(file) != 0 && failure.empty()) failure = std::strerror(errno);
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "karven-check: --svg: cannot write \"%s\": %s\n", printable(path).c_str(),
                     failure.c_str());
        return false;
    }
    return true;
}
