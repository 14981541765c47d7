// Helpers shared by the unit tests: set up an instance in the tables the way
// the reader and preprocessing would, without a file.
#pragma once

#include <utility>
#include <vector>

#include "bounds/bounds.h"
#include "instance/instance.h"
#include "search/search.h"

// Fills the raw tables as the reader does (times, row 0, arcs as code 1),
// then preprocesses and runs the per-task initialisation.
void setUpInstance(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs);

// Same, but stops after the raw tables (no preprocessing).
void setUpRawInstance(int cycle, const std::vector<int>& times, const std::vector<std::pair<int, int>>& arcs);

// Resets every process-wide table of the program.
void resetAll();
