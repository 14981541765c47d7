/*
 * Fills the input of the shared drawing from a solve result; the station fields stay at their
 * defaults unless the status is Optimal or Feasible.
 */
#include "karven/app/picture.h"

#include "io/lineSvg.h"

namespace karven {

std::string pictureText(const std::string& instance, int64_t cycleTime, const std::vector<int64_t>& times,
                        const SolveResult& result, const std::string& summary,
                        const std::vector<std::string>& names) {
    LineBalance balance;
    balance.instance = instance;
    balance.cycleTime = cycleTime;
    balance.times = times;
    balance.names = names;
    if (result.status == Status::Optimal || result.status == Status::Feasible) {
        balance.stationOfTask = result.assignment;
        balance.stations = result.stations;
        balance.exitLeg = result.exitLeg;
    }
    // A summary without a line end is taken whole, since substr accepts npos as a length.
    balance.note = summary.substr(0, summary.find('\n'));
    return lineBalanceSvg(balance);
}

}  // namespace karven
