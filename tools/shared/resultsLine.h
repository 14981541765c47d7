// The lines of the results file "KRV1 for SALBP-1.out", as the tools read
// them: TAB-separated fields, CR LF line ends. A solved line holds the name,
// c, the result (a count, or "[LB,UB]" when not proven), the seconds with a
// decimal comma, the node count, seven checkpoint fields, the literal
// "Task assignments:" and the station of every task; a line whose solution
// failed the program's own check holds the name, c, the count, the literal
// "INFEASIBLE!" and the feature codes. karven1 and karven write the same
// form; counts and station numbers are read as 64-bit numbers (karven's
// lines may hold far more than karven1's 254 stations).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/constants.h"

constexpr int fieldsBeforeStations = 13;  // name, c, result, seconds, nodes, 7 checkpoints, the literal

struct ResultsLine {
    std::string name;
    int64_t cycle;
    bool infeasible;   // the program's own check failed
    bool proven;       // the result field is a count alone
    int64_t lower;     // proven lower bound (the count itself when proven)
    int64_t upper;     // stations of the stored solution
    double seconds;    // elapsed seconds of the run
    int64_t nodes;
    std::vector<std::string> stationFields;  // fields 14 and on, unconverted
};

// Fields of a line split at TAB.
std::vector<std::string> splitAtTabs(const std::string& line);

// The text without a final CR.
std::string withoutCarriageReturn(const std::string& text);

// A whole decimal integer with an optional sign; false for anything else.
bool parseDecimal(const std::string& text, int64_t& value);

// Reads a line (without its line end); false, with the reason in error, when
// it does not have the form of a results line. Only the station fields are
// left unconverted: the checker judges them.
bool parseResultsLine(const std::string& line, ResultsLine& result, std::string& error);

// The first 80 characters of a file name, as a results line keeps it.
std::string recordedName(const std::string& name);
