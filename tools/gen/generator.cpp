// The generator behind karven-gen.
//
// Precedence graph: a stream of candidate arcs (i, j), i < j, is drawn once
// for the instance: first the skeleton of the structure (chains, or the
// arcs of the bottleneck tasks, and one predecessor for every task), then
// arcs between tasks at random distances, at last the arcs (i, i + 1) that
// make the order total. The comparable pairs of a prefix of the stream grow
// with its length, so a binary search over the length, measuring the
// transitive closure of each prefix, finds the prefix whose order strength
// comes closest to the target. An arc that alone jumps over the target by
// more than the tolerance is left out, and the search goes on after it.
// Arcs implied by the others are dropped at the end; they do not change
// the order.
//
// Times: a normal distribution approximated by the sum of twelve uniform
// 32-bit integers (Irwin-Hall), scaled in 128-bit integer arithmetic and
// drawn again while outside c/50..c.
#include "gen/generator.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <unordered_set>

namespace karvengen {

namespace {

uint64_t splitmix64(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// xoshiro256**, seeded through splitmix64 from the seed, the member of the
// family and the purpose of the stream (graph or times), so that each has
// numbers of its own.
class Random {
public:
    Random(uint64_t seed, uint64_t member, uint64_t purpose) {
        uint64_t state = seed;
        uint64_t mixed = splitmix64(state) ^ member;
        mixed = splitmix64(mixed) ^ purpose;
        for (uint64_t& word : s_) word = splitmix64(mixed);
    }

    uint64_t next() {
        const uint64_t result = std::rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = std::rotl(s_[3], 45);
        return result;
    }

    // Uniform in 0..bound-1, bound >= 1, without bias (Lemire's method).
    uint64_t below(uint64_t bound) {
        unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
        uint64_t low = static_cast<uint64_t>(product);
        if (low < bound) {
            const uint64_t threshold = (0 - bound) % bound;
            while (low < threshold) {
                product = static_cast<unsigned __int128>(next()) * bound;
                low = static_cast<uint64_t>(product);
            }
        }
        return static_cast<uint64_t>(product >> 64);
    }

    // True with the chance numerator / denominator.
    bool chance(uint64_t numerator, uint64_t denominator) { return below(denominator) < numerator; }

    template <typename T>
    void shuffle(std::vector<T>& items) {
        for (size_t k = items.size(); k > 1; --k) std::swap(items[k - 1], items[below(k)]);
    }

private:
    uint64_t s_[4];
};

constexpr uint64_t graphPurpose = 1;
constexpr uint64_t timesPurpose = 2;

// ---- task times ----------------------------------------------------------

// A normal peak, mean and deviation in thousandths of the cycle time.
struct Peak {
    int64_t mean;
    int64_t deviation;
};

int64_t floorDivide(__int128 numerator, __int128 denominator) {
    __int128 quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) --quotient;
    return static_cast<int64_t>(quotient);
}

// One time of the peak within low..c: the Irwin-Hall sum of twelve uniform
// 32-bit numbers has mean 6 * 2^32 and deviation 2^32.
int64_t drawTime(Random& random, int64_t cycle, const Peak& peak, int64_t low) {
    constexpr int64_t unit = int64_t{1} << 32;
    int64_t time = low;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int64_t sum = 0;
        for (int k = 0; k < 12; ++k) sum += static_cast<int64_t>(random.next() >> 32);
        const __int128 z = sum - 6 * unit;
        const __int128 scaled = static_cast<__int128>(cycle) * (static_cast<__int128>(peak.mean) * unit + peak.deviation * z);
        const __int128 denominator = static_cast<__int128>(1000) * unit;
        time = floorDivide(scaled + denominator / 2, denominator);
        if (time >= low && time <= cycle) return time;
    }
    // a cycle time so small that the peak hardly reaches a whole time
    return std::clamp(time, low, cycle);
}

std::vector<int64_t> drawTimes(const GeneratorOptions& options, uint64_t member) {
    Random random(options.seed, member, timesPurpose);
    const int64_t cycle = options.cycleTime;
    const int64_t low = std::max<int64_t>(1, cycle / 50);
    std::vector<int64_t> times(static_cast<size_t>(options.tasks));
    for (int64_t& time : times) {
        switch (options.times) {
        case TimeDistribution::Short: time = drawTime(random, cycle, {100, 100}, low); break;
        case TimeDistribution::Middle: time = drawTime(random, cycle, {500, 120}, low); break;
        case TimeDistribution::Bimodal:
            time = random.chance(85, 100) ? drawTime(random, cycle, {100, 150}, low)
                                          : drawTime(random, cycle, {500, 50}, low);
            break;
        }
    }
    return times;
}

// ---- closure ---------------------------------------------------------------

// Bits set in a word, inline: without a target flag std::popcount becomes a
// library call, which took a third of the time of the closure.
inline uint64_t bitCount(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return (x * 0x0101010101010101ull) >> 56;
}

struct Arc {
    int32_t from;
    int32_t to;
};

// Successor lists, ascending, of a set of arcs without repeats.
struct Graph {
    std::vector<int32_t> start;  // n + 1 offsets
    std::vector<int32_t> heads;
};

Graph makeGraph(int32_t n, const std::vector<Arc>& arcs) {
    Graph graph;
    graph.start.assign(static_cast<size_t>(n) + 1, 0);
    for (const Arc& arc : arcs) ++graph.start[static_cast<size_t>(arc.from) + 1];
    for (int32_t i = 0; i < n; ++i) graph.start[i + 1] += graph.start[i];
    graph.heads.resize(arcs.size());
    std::vector<int32_t> fill(graph.start.begin(), graph.start.end() - 1);
    for (const Arc& arc : arcs) graph.heads[static_cast<size_t>(fill[arc.from]++)] = arc.to;
    for (int32_t i = 0; i < n; ++i) std::sort(graph.heads.begin() + graph.start[i], graph.heads.begin() + graph.start[i + 1]);
    return graph;
}

// The comparable pairs of the closure, taken in blocks of 4096 columns: the
// reach of every task into the block, from the last task to the first, as
// arcs run from lower to higher numbers. A task at or beyond the end of the
// block reaches nothing in it. When redundant is given, it marks the arcs
// (in the order of graph.heads) implied by another successor of their tail.
uint64_t closurePairs(int32_t n, const Graph& graph, std::vector<char>* redundant) {
    constexpr int32_t blockColumns = 4096;
    if (redundant) redundant->assign(graph.heads.size(), 0);
    std::vector<uint64_t> reach;
    uint64_t pairs = 0;
    for (int32_t first = 0; first < n; first += blockColumns) {
        const int32_t end = std::min(n, first + blockColumns);
        const size_t words = static_cast<size_t>(end - first + 63) / 64;
        reach.assign(static_cast<size_t>(end) * words, 0);
        for (int32_t i = end - 1; i >= 0; --i) {
            uint64_t* row = reach.data() + static_cast<size_t>(i) * words;
            for (int32_t a = graph.start[i]; a < graph.start[i + 1]; ++a) {
                const int32_t j = graph.heads[static_cast<size_t>(a)];
                if (j >= end) break;
                const uint64_t* other = reach.data() + static_cast<size_t>(j) * words;
                for (size_t w = 0; w < words; ++w) row[w] |= other[w];
                if (j >= first) row[static_cast<size_t>(j - first) / 64] |= uint64_t{1} << ((j - first) % 64);
            }
            for (size_t w = 0; w < words; ++w) pairs += bitCount(row[w]);
        }
        if (!redundant) continue;
        for (int32_t i = 0; i < end; ++i) {
            for (int32_t a = graph.start[i]; a < graph.start[i + 1]; ++a) {
                const int32_t j = graph.heads[static_cast<size_t>(a)];
                if (j < first) continue;
                if (j >= end) break;
                const size_t bit = static_cast<size_t>(j - first);
                for (int32_t b = graph.start[i]; b < a; ++b) {
                    const int32_t k = graph.heads[static_cast<size_t>(b)];
                    if ((reach[static_cast<size_t>(k) * words + bit / 64] >> (bit % 64)) & 1) {
                        (*redundant)[static_cast<size_t>(a)] = 1;
                        break;
                    }
                }
            }
        }
    }
    return pairs;
}

// ---- the stream of candidate arcs ------------------------------------------

class Stream {
public:
    Stream(Random& random, int32_t n) : random_(random), n_(n), window_(windowOf(n)) {}

    // The largest distance of an arc, about 2 n^0.6 (12 for 20 tasks, 126
    // for 1000), at least 2: the largest w with w^5 <= 32 n^3, in integers.
    static int32_t windowOf(int32_t n) {
        const __int128 limit = static_cast<__int128>(32) * n * n * n;
        int32_t w = 2;
        while (static_cast<__int128>(w + 1) * (w + 1) * (w + 1) * (w + 1) * (w + 1) <= limit) ++w;
        return w;
    }

    // A distance of 1..min(window, limit), limit >= 1.
    int32_t distance(int32_t limit) {
        return 1 + static_cast<int32_t>(random_.below(static_cast<uint64_t>(std::min(window_, limit))));
    }

    void add(int32_t from, int32_t to) {
        if (from < 0 || to >= n_ || from >= to) return;
        if (seen_.insert(static_cast<uint64_t>(from) * static_cast<uint64_t>(n_) + static_cast<uint64_t>(to)).second) {
            arcs_.push_back({from, to});
        }
    }

    // Tasks 1..n-1 in random order, each with one predecessor at a random
    // distance that usable accepts (tried a few times).
    template <typename Usable>
    void addPredecessors(const std::vector<char>& skip, Usable usable) {
        std::vector<int32_t> order;
        for (int32_t j = 1; j < n_; ++j) {
            if (!skip[static_cast<size_t>(j)]) order.push_back(j);
        }
        random_.shuffle(order);
        for (const int32_t j : order) {
            for (int attempt = 0; attempt < 8; ++attempt) {
                const int32_t i = j - distance(j);
                if (usable(i)) {
                    add(i, j);
                    break;
                }
            }
        }
    }

    // count arcs between tasks at random distances whose ends usable accepts.
    template <typename Usable>
    void addRandom(int64_t count, Usable usable) {
        for (int64_t k = 0; k < count; ++k) {
            for (int attempt = 0; attempt < 8; ++attempt) {
                const int32_t j = 1 + static_cast<int32_t>(random_.below(static_cast<uint64_t>(n_ - 1)));
                const int32_t i = j - distance(j);
                if (usable(i) && usable(j)) {
                    add(i, j);
                    break;
                }
            }
        }
    }

    // The arcs (i, i + 1) in random order: with them the order is total.
    void addPath() {
        std::vector<Arc> path;
        for (int32_t i = 0; i + 1 < n_; ++i) path.push_back({i, i + 1});
        random_.shuffle(path);
        for (const Arc& arc : path) add(arc.from, arc.to);
    }

    Random& random() { return random_; }
    int32_t window() const { return window_; }
    std::vector<Arc>& arcs() { return arcs_; }

private:
    Random& random_;
    int32_t n_;
    int32_t window_;
    std::unordered_set<uint64_t> seen_;
    std::vector<Arc> arcs_;
};

constexpr int64_t randomArcsPerTask = 8;

std::vector<Arc> mixedStream(Random& random, int32_t n) {
    Stream stream(random, n);
    const std::vector<char> none(static_cast<size_t>(n), 0);
    const auto any = [](int32_t) { return true; };
    stream.addPredecessors(none, any);
    stream.addRandom(randomArcsPerTask * n, any);
    stream.addPath();
    return std::move(stream.arcs());
}

// Chains of 4 to 12 tasks hold about 70 % of the tasks; every other arc
// keeps off their inner tasks, which so keep one predecessor and one
// successor until the arcs of the total order.
std::vector<Arc> chainsStream(Random& random, int32_t n) {
    Stream stream(random, n);
    struct OpenChain {
        int32_t last;
        int32_t left;
    };
    std::vector<OpenChain> open;
    std::vector<char> inner(static_cast<size_t>(n), 0), linked(static_cast<size_t>(n), 0);
    std::vector<Arc> chainArcs;
    const int32_t reach = std::max(2, stream.window() / 4);
    for (int32_t v = 0; v < n; ++v) {
        if (!random.chance(7, 10)) continue;
        // chains whose last task is too far behind are closed
        std::erase_if(open, [&](const OpenChain& chain) { return chain.last < v - reach || chain.left == 0; });
        if (!open.empty() && random.chance(3, 4)) {
            OpenChain& chain = open[random.below(open.size())];
            chainArcs.push_back({chain.last, v});
            if (linked[static_cast<size_t>(chain.last)]) inner[static_cast<size_t>(chain.last)] = 1;
            linked[static_cast<size_t>(chain.last)] = 1;
            linked[static_cast<size_t>(v)] = 1;
            chain.last = v;
            --chain.left;
        } else {
            open.push_back({v, 3 + static_cast<int32_t>(random.below(9))});
        }
    }
    // a task on a chain with a predecessor there needs no other
    std::vector<char> hasPredecessor(static_cast<size_t>(n), 0);
    for (const Arc& arc : chainArcs) hasPredecessor[static_cast<size_t>(arc.to)] = 1;
    random.shuffle(chainArcs);
    for (const Arc& arc : chainArcs) stream.add(arc.from, arc.to);
    const auto outer = [&](int32_t task) { return !inner[static_cast<size_t>(task)]; };
    stream.addPredecessors(hasPredecessor, outer);
    stream.addRandom(randomArcsPerTask * n, outer);
    stream.addPath();
    return std::move(stream.arcs());
}

// One task in 30 is a bottleneck, spread over the numbering. In the
// skeleton a third of the tasks take the bottleneck before them as their
// predecessor and a quarter get the one after them as a successor; half the
// other arcs end or start at a bottleneck.
std::vector<Arc> bottlenecksStream(Random& random, int32_t n) {
    Stream stream(random, n);
    const int32_t count = std::max(1, n / 30);
    std::vector<int32_t> bottlenecks;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t low = static_cast<int64_t>(k) * n / count;
        const int64_t high = static_cast<int64_t>(k + 1) * n / count;
        bottlenecks.push_back(static_cast<int32_t>(low + static_cast<int64_t>(random.below(static_cast<uint64_t>(high - low)))));
    }
    // the nearest bottleneck before task j, or -1
    std::vector<int32_t> before(static_cast<size_t>(n), -1);
    for (int32_t j = 0, k = -1; j < n; ++j) {
        while (k + 1 < count && bottlenecks[static_cast<size_t>(k + 1)] < j) ++k;
        if (k >= 0) before[static_cast<size_t>(j)] = bottlenecks[static_cast<size_t>(k)];
    }
    // and the nearest after it, or n
    std::vector<int32_t> after(static_cast<size_t>(n), n);
    for (int32_t j = n - 1, k = count; j >= 0; --j) {
        while (k - 1 >= 0 && bottlenecks[static_cast<size_t>(k - 1)] > j) --k;
        if (k < count) after[static_cast<size_t>(j)] = bottlenecks[static_cast<size_t>(k)];
    }
    std::vector<int32_t> order;
    for (int32_t j = 0; j < n; ++j) order.push_back(j);
    random.shuffle(order);
    for (const int32_t j : order) {
        const int32_t b = before[static_cast<size_t>(j)];
        if (b >= 0 && j - b <= stream.window() && random.chance(1, 3)) {
            stream.add(b, j);
        } else if (j > 0) {
            stream.add(j - stream.distance(j), j);
        }
        const int32_t c = after[static_cast<size_t>(j)];
        if (c < n && c - j <= stream.window() && random.chance(1, 4)) stream.add(j, c);
    }
    for (int64_t k = 0; k < randomArcsPerTask * n; ++k) {
        if (random.chance(1, 2)) {
            const int32_t b = bottlenecks[random.below(bottlenecks.size())];
            if (random.chance(1, 2)) {
                if (b > 0) stream.add(b - stream.distance(b), b);
            } else {
                if (b + 1 < n) stream.add(b, b + stream.distance(n - 1 - b));
            }
        } else {
            const int32_t j = 1 + static_cast<int32_t>(random.below(static_cast<uint64_t>(n - 1)));
            stream.add(j - stream.distance(j), j);
        }
    }
    stream.addPath();
    return std::move(stream.arcs());
}

// ---- the search over prefixes -----------------------------------------------

// The arcs of the first `length` of the stream but the first `skips` of the
// arcs left out (their indices, ascending).
std::vector<Arc> prefix(const std::vector<Arc>& stream, size_t length, const std::vector<size_t>& left, size_t skips) {
    std::vector<Arc> arcs;
    arcs.reserve(length);
    size_t next = 0;
    for (size_t k = 0; k < length; ++k) {
        if (next < skips && left[next] == k) {
            ++next;
            continue;
        }
        arcs.push_back(stream[k]);
    }
    return arcs;
}

std::vector<Arc> chooseArcs(int32_t n, const std::vector<Arc>& stream, double target) {
    const double allPairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
    const double goal = target * allPairs;
    // a quarter of the 0.02 promised for 50 tasks and more
    const double tolerance = 0.005 * allPairs;
    std::vector<size_t> left;
    const auto measure = [&](size_t length) {
        return static_cast<double>(closurePairs(n, makeGraph(n, prefix(stream, length, left, left.size())), nullptr));
    };
    struct Choice {
        size_t length;
        size_t skips;
        double miss;
    };
    Choice best{0, 0, goal};
    size_t low = 0;  // measure(low) <= goal
    for (int round = 0; round < 32; ++round) {
        // galloping from low, as the prefix sought is short against the
        // whole stream and a measure costs in proportion to its length
        size_t a = low, b = stream.size();
        for (size_t step = std::max<size_t>(1, static_cast<size_t>(n) / 4); a + step < b; step *= 2) {
            if (measure(a + step) > goal) {
                b = a + step - 1;
                break;
            }
            a += step;
        }
        while (a < b) {
            const size_t middle = a + (b - a + 1) / 2;
            if (measure(middle) <= goal) {
                a = middle;
            } else {
                b = middle - 1;
            }
        }
        const double below = goal - measure(a);
        if (below < best.miss) best = {a, left.size(), below};
        if (a == stream.size()) break;
        const double above = measure(a + 1) - goal;
        if (above < best.miss) best = {a + 1, left.size(), above};
        if (best.miss <= tolerance) break;
        // arc a alone jumps over the target: leave it out and go on after it
        left.push_back(a);
        low = a + 1;
    }
    return prefix(stream, best.length, left, best.skips);
}

}  // namespace

std::string optionError(const GeneratorOptions& options) {
    if (options.tasks < 1 || options.tasks > maxTasks) {
        return "-n: expected a whole number of tasks from 1 to " + std::to_string(maxTasks);
    }
    if (!(options.orderStrength >= 0 && options.orderStrength < 1)) {
        return "--order-strength: expected a number from 0 to below 1";
    }
    if (options.cycleTime < 1 || options.cycleTime > maxCycleTime) {
        return "-c: expected a whole number from 1 to " + std::to_string(maxCycleTime);
    }
    if (options.cycleTime > std::numeric_limits<int64_t>::max() / options.tasks) {
        return "-c: " + std::to_string(options.tasks) + " tasks of up to " + std::to_string(options.cycleTime) +
               " each may exceed 64 bits; at most " + std::to_string(std::numeric_limits<int64_t>::max() / options.tasks) +
               " for -n " + std::to_string(options.tasks);
    }
    return "";
}

Instance generate(const GeneratorOptions& options, uint64_t member) {
    Instance instance;
    instance.cycleTime = options.cycleTime;
    instance.times = drawTimes(options, member);
    const int32_t n = static_cast<int32_t>(options.tasks);
    if (n < 2) return instance;

    Random random(options.seed, member, graphPurpose);
    std::vector<Arc> stream;
    switch (options.structure) {
    case Structure::Mixed: stream = mixedStream(random, n); break;
    case Structure::Chains: stream = chainsStream(random, n); break;
    case Structure::Bottlenecks: stream = bottlenecksStream(random, n); break;
    }
    const Graph graph = makeGraph(n, chooseArcs(n, stream, options.orderStrength));
    std::vector<char> redundant;
    instance.comparablePairs = closurePairs(n, graph, &redundant);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t a = graph.start[i]; a < graph.start[i + 1]; ++a) {
            if (!redundant[static_cast<size_t>(a)]) instance.arcs.push_back({i + 1, graph.heads[static_cast<size_t>(a)] + 1});
        }
    }
    return instance;
}

double orderStrength(const Instance& instance) {
    const double n = static_cast<double>(instance.times.size());
    if (n < 2) return 0;
    return static_cast<double>(instance.comparablePairs) / (n * (n - 1) / 2);
}

uint64_t comparablePairs(int64_t n, const std::vector<std::pair<int64_t, int64_t>>& arcs) {
    std::vector<Arc> converted;
    std::unordered_set<uint64_t> seen;
    for (const auto& [i, j] : arcs) {
        if (seen.insert(static_cast<uint64_t>(i - 1) * static_cast<uint64_t>(n) + static_cast<uint64_t>(j - 1)).second) {
            converted.push_back({static_cast<int32_t>(i - 1), static_cast<int32_t>(j - 1)});
        }
    }
    return closurePairs(static_cast<int32_t>(n), makeGraph(static_cast<int32_t>(n), converted), nullptr);
}

std::string taggedText(const Instance& instance) {
    const uint64_t n = instance.times.size();
    // the order strength in thousandths, rounded half up, in integers
    uint64_t thousandths = 0;
    if (n >= 2) {
        const unsigned __int128 pairs = static_cast<unsigned __int128>(n) * (n - 1) / 2;
        thousandths = static_cast<uint64_t>((static_cast<unsigned __int128>(instance.comparablePairs) * 2000 + pairs) /
                                            (2 * pairs));
    }
    std::string fraction = std::to_string(thousandths % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');

    std::string text;
    text.reserve(64 + n * 16 + instance.arcs.size() * 14);
    text += "<number of tasks>\n" + std::to_string(n) + "\n";
    text += "<cycle time>\n" + std::to_string(instance.cycleTime) + "\n";
    text += "<order strength>\n" + std::to_string(thousandths / 1000) + "." + fraction + "\n";
    text += "<task times>\n";
    for (size_t j = 0; j < n; ++j) text += std::to_string(j + 1) + " " + std::to_string(instance.times[j]) + "\n";
    text += "<precedence relations>\n";
    for (const auto& [i, j] : instance.arcs) text += std::to_string(i) + "," + std::to_string(j) + "\n";
    text += "<end>\n";
    return text;
}

}  // namespace karvengen
