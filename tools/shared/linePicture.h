// The picture karven-check draws for --svg: a results line that passed the
// check, drawn by the drawing the programs share, with the line's place and
// proof under the header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/resultsLine.h"

// A line that passed the check, and its number in the results file.
struct SoundLine {
    ResultsLine line;
    int number = 0;
};

// Writes the picture of line to path, the tasks taking times[j - 1]. Without
// a line, nothing is written and a note says so on standard error. Returns
// false, with a message on standard error, when the file cannot be written.
bool writeLinePicture(const std::string& path, const std::string& name, int64_t cycle,
                      const std::vector<int64_t>& times, const std::optional<SoundLine>& line,
                      const std::string& resultsPath);
