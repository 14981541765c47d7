// The solver keeps no state between solves and no state shared by them:
// solving one problem, another, then the first again gives the same answers
// down to the node count; one immutable problem serves several cycle times;
// and solves running side by side in threads, some on the same problem,
// give the answers of solves one at a time.
#include <gtest/gtest.h>

#include <thread>

#include "generatedInstance.h"
#include "karvenCheck.h"

namespace {

struct Job {
    std::shared_ptr<const karven::Problem> problem;
    int64_t cycle;
    uint64_t memoryBytes;
};

std::shared_ptr<const karven::Problem> generatedProblem(uint64_t seed, int n, int cycle, int density, int shape) {
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    generateInstance(seed, n, cycle, density, shape, times, arcs);
    std::string error;
    auto problem = karven::makeProblem(std::vector<int64_t>(times.begin(), times.end()), zeroBasedArcs(arcs), error);
    EXPECT_NE(problem, nullptr) << error;
    return problem;
}

karven::SolveResult run(const Job& job) {
    karven::SolveOptions options;
    options.cycleTime = job.cycle;
    options.memoryBytes = job.memoryBytes;
    return karven::solve(*job.problem, options);
}

void expectSame(const karven::SolveResult& a, const karven::SolveResult& b, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.stations, b.stations);
    EXPECT_EQ(a.lowerBound, b.lowerBound);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.assignment, b.assignment);
    ASSERT_EQ(a.history.size(), b.history.size());
    for (size_t k = 0; k < a.history.size(); ++k) {
        EXPECT_EQ(a.history[k].lowerBound, b.history[k].lowerBound);
        EXPECT_EQ(a.history[k].upperBound, b.history[k].upperBound);
        EXPECT_EQ(a.history[k].nodes, b.history[k].nodes);
    }
}

// Solves that search (node counts above 0), so that a memory or a working
// state left over from another solve would change what they visit; the
// last one with a memory small enough to fill up.
std::vector<Job> jobs() {
    const auto a = generatedProblem(3, 40, 60, 20, 2);
    const auto b = generatedProblem(4, 40, 60, 20, 2);
    return {{a, 60, 0}, {b, 60, 0}, {a, 59, 0}, {b, 60, 1 << 14}};
}

}  // namespace

TEST(KarvenIndependence, RepeatedSolvesGiveTheSameAnswers) {
    const std::vector<Job> all = jobs();
    std::vector<karven::SolveResult> first;
    for (const Job& job : all) first.push_back(run(job));
    uint64_t nodes = 0;
    for (size_t k = 0; k < all.size(); ++k) {
        ASSERT_EQ(first[k].status, karven::Status::Optimal) << "job " << k;
        EXPECT_EQ(libraryFaults(*all[k].problem, all[k].cycle, first[k]), "");
        nodes += first[k].nodes;
    }
    ASSERT_GT(nodes, 0u) << "no job searches; the comparison would show nothing";
    // A, B, A at another cycle time, A with a small memory, in reverse order
    for (size_t k = all.size(); k-- > 0;) expectSame(first[k], run(all[k]), "again, job " + std::to_string(k));
}

TEST(KarvenIndependence, SolvesSideBySideInThreads) {
    const std::vector<Job> all = jobs();
    std::vector<karven::SolveResult> alone;
    for (const Job& job : all) alone.push_back(run(job));
    // every job twice at once; the two copies of a job share its problem
    std::vector<karven::SolveResult> together(2 * all.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < together.size(); ++k) {
        threads.emplace_back([&, k] { together[k] = run(all[k % all.size()]); });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t k = 0; k < together.size(); ++k) {
        expectSame(alone[k % all.size()], together[k], "thread " + std::to_string(k));
    }
}
