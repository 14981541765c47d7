// The memory budget of karven: the default chosen from the limits the
// process has (given as text and numbers, not read from this machine), the
// split among the tables, the tables staying within what they are given,
// and a whole run under an address-space limit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "generatedInstance.h"
#include "karven/convexlp.h"
#include "karven/memo.h"
#include "karven/memoryBudget.h"
#include "karven/packing.h"
#include "karven/prepared.h"
#include "karven/problem.h"
#include "optimum.h"
#include "runProgram.h"
#include "testSupport.h"

namespace {

using karven::MemorySource;

constexpr uint64_t MiB = uint64_t{1} << 20;
constexpr uint64_t GiB = uint64_t{1} << 30;

TEST(MemoryDefault, AQuarterOfTheSmallestLimit) {
    struct Case {
        const char* name;
        karven::MemoryFacts facts;
        uint64_t bytes;
        MemorySource source;
    } cases[] = {
        {"physical only", {24 * GiB, 0, 0}, 6 * GiB, MemorySource::Physical},
        {"a cgroup below", {24 * GiB, 2 * GiB, 0}, GiB / 2, MemorySource::Cgroup},
        {"a cgroup above the machine", {24 * GiB, 64 * GiB, 0}, 6 * GiB, MemorySource::Physical},
        {"a cgroup equal to it", {24 * GiB, 24 * GiB, 0}, 6 * GiB, MemorySource::Physical},
        {"an address space limit below", {24 * GiB, 0, 600 * MiB}, 150 * MiB, MemorySource::Rlimit},
        {"both, the cgroup smaller", {24 * GiB, 1 * GiB, 3 * GiB}, GiB / 4, MemorySource::Cgroup},
        {"both, the rlimit smaller", {24 * GiB, 3 * GiB, 1 * GiB}, GiB / 4, MemorySource::Rlimit},
        {"nothing known", {0, 0, 0}, GiB, MemorySource::Physical},
        {"only a cgroup known", {0, 8 * GiB, 0}, 2 * GiB, MemorySource::Cgroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const karven::MemoryChoice choice = karven::chooseDefaultMemory(c.facts);
        EXPECT_EQ(choice.bytes, c.bytes);
        EXPECT_STREQ(karven::memorySourceName(choice.source), karven::memorySourceName(c.source));
    }
    EXPECT_EQ(karven::memoryBudgetOf(5 * MiB).bytes, 5 * MiB);
    EXPECT_EQ(karven::memoryBudgetOf(5 * MiB).source, MemorySource::Option);
}

TEST(MemoryDefault, LimitFileValues) {
    const std::pair<const char*, uint64_t> cases[] = {
        {"1073741824\n", GiB},
        {"536870912", GiB / 2},
        {"max\n", 0},
        {"9223372036854771712\n", 0},      // v1's unlimited
        {"99999999999999999999999\n", 0},  // beyond 64 bits
        {"", 0},
        {"12ab\n", 0},
        {"-1\n", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(karven::parseMemoryLimit(text), value) << '"' << text << '"';
}

TEST(MemoryDefault, CgroupFilesOfTheProcessAndItsAncestors) {
    struct Case {
        const char* name;
        const char* cgroup;
        const char* mountInfo;
        std::vector<std::string> files;
    } cases[] = {
        {"v2",
         "0::/user.slice/job.scope\n",
         "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n"
         "31 1 0:27 / /proc rw - proc proc rw\n",
         {"/sys/fs/cgroup/user.slice/job.scope/memory.max", "/sys/fs/cgroup/user.slice/memory.max",
          "/sys/fs/cgroup/memory.max"}},
        {"v2 in a namespace (its cgroup is the root)",
         "0::/\n",
         "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {"/sys/fs/cgroup/memory.max"}},
        {"hybrid: v1 memory and v2 unified",
         "9:name=systemd:/\n4:memory:/jobs/a1\n1:cpu,cpuacct:/\n0::/\n",
         "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
         "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
         "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
         {"/sys/fs/cgroup/memory/jobs/a1/memory.limit_in_bytes", "/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes",
          "/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/unified/memory.max"}},
        {"v1 with the memory controller among others, a mount of a sub-tree",
         "5:memory,hugetlb:/docker/abc/inner\n",
         "40 36 0:36 /docker/abc /sys/fs/cgroup/memory rw shared:9 - cgroup cgroup rw,hugetlb,memory\n",
         {"/sys/fs/cgroup/memory/inner/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
        {"a cgroup outside the mount's root: its top only",
         "0::/elsewhere\n",
         "30 1 0:26 /container /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {"/sys/fs/cgroup/memory.max"}},
        {"no cgroup mount", "0::/a\n", "31 1 0:27 / /proc rw - proc proc rw\n", {}},
        {"no memory controller in v1", "3:cpu:/a\n", "37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(karven::cgroupLimitFiles(c.cgroup, c.mountInfo), c.files);
    }
}

TEST(MemoryDefault, TheSmallestLimitAmongTheFiles) {
    const std::map<std::string, std::string> files = {
        {"/c/a/b/memory.max", "max\n"},
        {"/c/a/memory.max", "2147483648\n"},
        {"/c/memory.max", "4294967296\n"},
        {"/v1/memory.limit_in_bytes", "9223372036854771712\n"},
    };
    const auto read = [&](const std::string& name, std::string& text) {
        const auto found = files.find(name);
        if (found == files.end()) return false;
        text = found->second;
        return true;
    };
    EXPECT_EQ(karven::cgroupLimit({"/c/a/b/memory.max", "/c/a/memory.max", "/c/memory.max"}, read), 2 * GiB);
    EXPECT_EQ(karven::cgroupLimit({"/c/a/b/memory.max", "/v1/memory.limit_in_bytes", "/missing"}, read), 0u);
    EXPECT_EQ(karven::cgroupLimit({}, read), 0u);
}

TEST(MemorySplit, ThePartsStayWithinTheTotal) {
    for (const uint64_t total : {uint64_t{0}, uint64_t{1}, 10 * MiB, 500 * MiB, 6000 * MiB}) {
        for (const uint64_t fixed : {uint64_t{0}, 3 * MiB, 400 * MiB, 7000 * MiB}) {
            for (const int threads : {1, 4, 15}) for (const bool finderThread : {false, true}) {
                SCOPED_TRACE(std::to_string(total) + " " + std::to_string(fixed) + " " + std::to_string(threads) +
                             (finderThread ? " finder thread" : ""));
                const uint64_t searches = 2 * MiB, held = MiB;
                const karven::MemorySplit s = karven::splitMemory(
                    total, karven::MemoryNeeds{fixed, searches, held, threads, finderThread});
                EXPECT_EQ(s.overrun(), fixed + searches > total);
                const uint64_t free = total > fixed ? total - fixed : 0;
                // before the search: the packing memory beside the finder, or beside the LP
                EXPECT_LE(s.packing + s.finder, free);
                EXPECT_LE(s.packing + s.lp, free);
                // in the search
                const uint64_t finder = threads == 1 || finderThread ? s.finder : 0;
                if (!s.overrun()) {
                    EXPECT_LE(fixed + searches + s.packing + finder + s.visited, total);
                }
                if (threads > 1) {
                    EXPECT_LE(held + s.packingPerThread * static_cast<uint64_t>(threads), std::max(s.packing, held));
                }
                // nothing is left unused but rounding
                if (!s.overrun() && total >= 10 * MiB) {
                    EXPECT_GE(s.packing + finder + s.visited + 64, free - searches);
                }
            }
        }
    }
}

TEST(MemorySplit, TasksAvailableAlongALine) {
    // a task is a candidate from the station after its last predecessor's to its own
    struct Case {
        std::vector<std::pair<int, int>> arcs;  // 0-based
        std::vector<int64_t> station;
        int64_t available;
    } cases[] = {
        {{{0, 1}, {1, 2}}, {1, 2, 3}, 3},  // a chain, one station each: each task at one station start
        {{}, {1, 1, 2}, 4},                // no arcs: task 3 waits through two station starts
        {{{0, 2}}, {1, 1, 3}, 1 + 1 + 2},  // task 3 from station 2 on
        {{}, {1, 2}, 3},
        {{}, {}, 0},                       // no line: nothing known
    };
    for (const Case& c : cases) {
        std::vector<karven::Arc> arcs;
        for (const auto& [i, j] : c.arcs) arcs.push_back({i, j});
        std::string error;
        const int n = c.station.empty() ? 3 : static_cast<int>(c.station.size());
        const auto problem = karven::makeProblem(std::vector<int64_t>(n, 1), arcs, error);
        ASSERT_TRUE(problem) << error;
        const karven::Prepared prepared = karven::prepare(*problem, 10, false, 1);
        EXPECT_EQ(karven::availableAlong(prepared, c.station), c.available);
    }
}

// Random sets of a few words, each with its bound.
std::vector<std::vector<uint64_t>> randomSets(int count, int words, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::vector<uint64_t>> sets(count, std::vector<uint64_t>(words));
    for (auto& set : sets) {
        for (auto& word : set) word = rng();
    }
    return sets;
}

uint64_t fingerprint(const std::vector<uint64_t>& set) {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (const uint64_t w : set) h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 29);
}

TEST(MemoryTables, VisitedStatesStayWithinTheirBytesAndAnswerRight) {
    // budgets below one table and of several, so that the last growth of a
    // table is to a size that is not a power of two
    for (const uint64_t budget : {uint64_t{300} << 10, 5 * MiB, 33 * MiB}) {
        SCOPED_TRACE(budget);
        const int words = 2;
        karven::Memo memo(words, budget);
        const int count = static_cast<int>(budget / 16);  // more than fit
        const auto sets = randomSets(count, words, budget);
        for (int i = 0; i < count; ++i) memo.store(fingerprint(sets[i]), sets[i].data(), 1 + i % 50);
        EXPECT_TRUE(memo.full());
        // the tables with the transient of one doubling stay within the budget
        const int tables = karven::Memo::tablesFor(budget, 1);
        EXPECT_LE(memo.bytes() + (budget >= (16u << 20) ? memo.bytes() / tables : 0), budget);
        EXPECT_GE(memo.bytes(), budget / 2) << "the budget is used";
        // whatever it answers is the bound stored; it holds most of what fits
        uint64_t held = 0;
        for (int i = 0; i < count; ++i) {
            const int64_t bound = memo.lookup(fingerprint(sets[i]), sets[i].data());
            if (bound != 0) {
                ASSERT_EQ(bound, 1 + i % 50) << i;
                ++held;
            }
        }
        EXPECT_EQ(held, memo.size());
        EXPECT_GE(held * (8 + 8 * words), memo.bytes() / 2);
        const auto others = randomSets(1000, words, budget + 1);
        for (const auto& set : others) EXPECT_EQ(memo.lookup(fingerprint(set), set.data()), 0);
    }
}

TEST(MemoryTables, PackingMemoryStaysWithinItsBytes) {
    const uint64_t budget = 256 << 10;
    karven::PackingMemo memo(1000, budget);
    std::mt19937_64 rng(7);
    std::vector<std::vector<karven::TimeCount>> stored;
    for (int i = 0; i < 20000 && !memo.full(); ++i) {
        std::set<int64_t> times;
        const int distinct = 1 + static_cast<int>(rng() % 12);
        while (static_cast<int>(times.size()) < distinct) times.insert(1 + static_cast<int64_t>(rng() % 1000));
        std::vector<karven::TimeCount> items;
        uint64_t hash = 0;
        for (auto it = times.rbegin(); it != times.rend(); ++it) {
            items.push_back({*it, 1});
            hash += karven::packingKey(*it);
        }
        memo.store(hash, items.data(), items.size(), 1, 5);
        // the slots held beside the new ones while they grow, and the arena beside its copy, are counted
        ASSERT_LE(memo.bytes(), budget);
    }
    EXPECT_TRUE(memo.full());
    memo.setBudget(memo.bytes());
    const uint64_t held = memo.bytes();
    const karven::TimeCount extra{999, 7};
    memo.store(karven::packingKey(999) * 7, &extra, 1, 2, 2);
    EXPECT_EQ(memo.bytes(), held);
}

TEST(MemoryTables, TheLpWithLittleMemoryListsLessAndStillBounds) {
    // Long times: the convex sets are few and all of them are listed, until
    // the share is too small for the list; then the master stops adding
    // columns once full. Whatever it proves stays at most the optimum.
    int listedRuns = 0, cutRuns = 0, fullRuns = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        std::vector<int> times;
        std::vector<std::pair<int, int>> arcs;
        generateInstance(seed, 14, 20, 20, 1, times, arcs);
        std::vector<karven::Arc> edges;
        for (const auto& [i, j] : arcs) edges.push_back({i - 1, j - 1});
        std::string error;
        const auto problem = karven::makeProblem(std::vector<int64_t>(times.begin(), times.end()), edges, error);
        ASSERT_TRUE(problem) << error;
        const karven::Prepared prepared = karven::prepare(*problem, 20, false, 1);
        const int optimum = optimalStationCount(20, times, arcs);
        for (const uint64_t bytes : {uint64_t{0}, uint64_t{40} << 10, uint64_t{6} << 10, uint64_t{1}}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", bytes " + std::to_string(bytes));
            karven::ConvexLpLimits limits;
            limits.memoryBytes = bytes;
            const karven::ConvexLpResult lp = karven::convexLpBound(prepared, limits);
            EXPECT_LE(lp.bound, optimum);
            if (lp.bound > 0) {
                // the weights prove it: the total weight over the divisor, rounded up
                int64_t sum = 0;
                for (const int64_t w : lp.weights.weight) sum += w;
                EXPECT_EQ(karven::lpWeightBound(sum, lp.weights.divisor), lp.bound);
            }
            if (bytes == 0) {
                EXPECT_TRUE(lp.listed);
                EXPECT_FALSE(lp.full);
            }
            if (bytes > 0 && bytes < 64) {
                EXPECT_FALSE(lp.listed) << "no room for a list";
            }
            listedRuns += lp.listed ? 1 : 0;
            cutRuns += bytes > 0 && !lp.listed ? 1 : 0;
            fullRuns += lp.full ? 1 : 0;
        }
    }
    EXPECT_GT(listedRuns, 12);
    EXPECT_GT(cutRuns, 0);
    EXPECT_GT(fullRuns, 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(MemoryLimit, KarvenUnderAnAddressSpaceLimitTakesItsBudgetFromIt) {
    // An n = 1000 line whose search fills any memory given; without --memory
    // the budget is a quarter of RLIMIT_AS, and the run ends on its time
    // limit with its report. (The sanitizers reserve far more address space
    // than the limit, so this runs in the plain build only.)
    std::vector<int> times;
    std::vector<std::pair<int, int>> arcs;
    generateInstance(97, 1000, 1000, 15, 0, times, arcs);
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/big.in2", problemText(times, arcs));
    const rlim_t limit = rlim_t{400} << 20;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const rlimit as{limit, limit};
        setrlimit(RLIMIT_AS, &as);
        if (freopen("out.txt", "w", stdout) == nullptr || freopen("err.txt", "w", stderr) == nullptr) _exit(125);
        execl(KARVEN_SOLVER_BINARY, KARVEN_SOLVER_BINARY, "-j", "2", "-q", "-t", "3", "-c", "1000", "--json",
              "out.json", "big.in2", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string out = readTextFile(dir + "/out.txt");
    const std::string err = readTextFile(dir + "/err.txt");
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << err;
    EXPECT_EQ(err.find("out of memory"), std::string::npos) << err;
    EXPECT_EQ(out.rfind("status: ", 0), 0u) << out;
    const std::string json = readTextFile(dir + "/out.json");
    EXPECT_NE(json.find("\"memory_mb\": 100,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"memory_source\": \"rlimit\""), std::string::npos) << json;
}
#endif

}  // namespace
