// The search on a line whose deepest path has one frame per task: 100 000
// tasks that all fit in one station, so that the load enumeration takes
// them one after the other. On the thread stack of 8 MB that recursion
// overflows; the search threads, and the sequential search of a long line,
// run on a stack sized to the line (deepstack.h), and must find the one
// station there, with one thread and with several.
#include <gtest/gtest.h>

#include "karven/deepstack.h"
#include "karven/memo.h"
#include "karven/parallel.h"
#include "karven/search.h"
#include "karven/solver.h"

namespace {

constexpr int32_t longLine = 100000;

std::shared_ptr<const karven::Problem> oneStationLine() {
    std::string error;
    auto problem = karven::makeProblem(std::vector<int64_t>(longLine, 1), {}, error);
    EXPECT_NE(problem, nullptr) << error;
    return problem;
}

}  // namespace

TEST(KarvenDeepStack, OneStationOfAHundredThousandTasks) {
    const auto problem = oneStationLine();
    ASSERT_NE(problem, nullptr);
    const karven::Prepared forward = karven::prepare(*problem, longLine, false, 1);
    const karven::Prepared backward = karven::prepare(*problem, longLine, true, 1);
    {
        // As the sequential search of a long line runs.
        karven::Memo memo(forward.words, uint64_t{64} << 20);
        karven::Search search(forward, memo, karven::SearchLimits{});
        int64_t found = 0;
        karven::runWithStack(karven::searchStackBytes(longLine), [&]() { found = search.run(1); });
        EXPECT_EQ(found, 1);
        ASSERT_TRUE(search.found());
        for (const int64_t station : search.solution()) ASSERT_EQ(station, 1);
    }
    // The finder between the first searcher's tries on three threads, on a
    // thread of its own on eight.
    for (const int threads : {3, 8}) {
        for (const bool finder : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + (finder ? "with the finder" : "depth first only"));
            karven::Memo memo(forward.words, uint64_t{64} << 20, 8);
            karven::ParallelSearch search(forward, backward, memo, karven::SearchLimits{}, threads);
            if (finder) search.setFinder(uint64_t{64} << 20);
            EXPECT_EQ(search.runIndependent(1, karven::ParallelSearch::Schedule{}), 1);
            EXPECT_EQ(search.solution().size(), static_cast<size_t>(longLine));
        }
    }
}
