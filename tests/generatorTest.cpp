// Tests of the instance generator, its library and the karven-gen program:
// the order strength reached (measured here with a closure of our own), the
// graph (arcs numbered topologically, none implied by the others, the marks
// of each structure), the time distributions against their calibration,
// byte-identical files for the same seed, the files as the shared reader
// reads them, families of files, and the usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gen/generator.h"
#include "io/problemReader.h"
#include "runProgram.h"
#include "toolRun.h"

namespace {

using karvengen::GeneratorOptions;
using karvengen::Instance;
using karvengen::Structure;
using karvengen::TimeDistribution;

const std::string generatorBinary = KARVEN_GEN_BINARY;

const char* structureName(Structure structure) {
    switch (structure) {
    case Structure::Mixed: return "mixed";
    case Structure::Chains: return "chains";
    case Structure::Bottlenecks: return "bottlenecks";
    }
    return "?";
}

GeneratorOptions optionsOf(int64_t n, double strength, Structure structure, uint64_t seed,
                           TimeDistribution times = TimeDistribution::Bimodal, int64_t cycle = 1000) {
    GeneratorOptions options;
    options.tasks = n;
    options.orderStrength = strength;
    options.structure = structure;
    options.times = times;
    options.cycleTime = cycle;
    options.seed = seed;
    return options;
}

// The comparable pairs by a closure of rows of bits, each row the union of
// the rows of the direct successors; and whether an arc is implied by a
// path through another successor of its tail.
struct Closure {
    uint64_t pairs = 0;
    int64_t impliedArcs = 0;
};

Closure closureOf(int64_t n, const std::vector<std::pair<int64_t, int64_t>>& arcs) {
    const size_t words = static_cast<size_t>(n + 63) / 64;
    std::vector<std::vector<int64_t>> successors(static_cast<size_t>(n) + 1);
    for (const auto& [i, j] : arcs) successors[static_cast<size_t>(i)].push_back(j);
    std::vector<std::vector<uint64_t>> below(static_cast<size_t>(n) + 1, std::vector<uint64_t>(words, 0));
    const auto has = [&](int64_t row, int64_t task) {
        return (below[static_cast<size_t>(row)][static_cast<size_t>(task - 1) / 64] >> ((task - 1) % 64)) & 1;
    };
    Closure closure;
    for (int64_t i = n; i >= 1; --i) {
        std::vector<uint64_t>& row = below[static_cast<size_t>(i)];
        for (const int64_t j : successors[static_cast<size_t>(i)]) {
            for (size_t w = 0; w < words; ++w) row[w] |= below[static_cast<size_t>(j)][w];
            row[static_cast<size_t>(j - 1) / 64] |= uint64_t{1} << ((j - 1) % 64);
        }
        for (const uint64_t word : row) closure.pairs += static_cast<uint64_t>(__builtin_popcountll(word));
    }
    for (int64_t i = 1; i <= n; ++i) {
        for (const int64_t j : successors[static_cast<size_t>(i)]) {
            for (const int64_t k : successors[static_cast<size_t>(i)]) {
                if (k != j && has(k, j)) {
                    ++closure.impliedArcs;
                    break;
                }
            }
        }
    }
    return closure;
}

double strengthOf(int64_t n, uint64_t pairs) {
    return n < 2 ? 0 : static_cast<double>(pairs) / (static_cast<double>(n) * static_cast<double>(n - 1) / 2);
}

// Empty when the arcs run from lower to higher numbers within 1..n, ascending, without repeats.
std::string arcFault(int64_t n, const std::vector<std::pair<int64_t, int64_t>>& arcs) {
    for (size_t a = 0; a < arcs.size(); ++a) {
        const auto& [i, j] = arcs[a];
        if (i < 1 || j > n || i >= j) return "arc " + std::to_string(i) + "," + std::to_string(j);
        if (a > 0 && !(arcs[a - 1] < arcs[a])) return "arcs not ascending at " + std::to_string(a);
    }
    return "";
}

// FNV-1a, 64 bits.
uint64_t fingerprint(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char ch : text) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The line after "<order strength>" in a tagged text.
std::string strengthSection(const std::string& text) {
    const std::vector<std::string> lines = splitLines(text);
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
        if (lines[k] == "<order strength>") return lines[k + 1];
    }
    return "<absent>";
}

}  // namespace

// The promise of the generator: the order strength measured lies within
// 0.02 of the target for 50 tasks and more, for every structure, from an
// empty order to an almost total one; the graph is numbered topologically,
// its arcs implied by no others, and the count of comparable pairs it
// reports is the one of its arcs.
TEST(Generator, OrderStrengthWithinTolerance) {
    const double targets[] = {0, 0.1, 0.2, 0.35, 0.5, 0.6, 0.75, 0.9, 0.97};
    for (const int64_t n : {50, 100, 1000}) {
        for (const Structure structure : {Structure::Mixed, Structure::Chains, Structure::Bottlenecks}) {
            for (const double target : targets) {
                for (const uint64_t seed : {1u, 7u}) {
                    SCOPED_TRACE("n " + std::to_string(n) + " " + structureName(structure) + " OS " +
                                 std::to_string(target) + " seed " + std::to_string(seed));
                    const Instance instance = karvengen::generate(optionsOf(n, target, structure, seed));
                    ASSERT_EQ(static_cast<int64_t>(instance.times.size()), n);
                    EXPECT_EQ(arcFault(n, instance.arcs), "");
                    const Closure closure = closureOf(n, instance.arcs);
                    EXPECT_EQ(instance.comparablePairs, closure.pairs);
                    EXPECT_EQ(closure.impliedArcs, 0);
                    EXPECT_NEAR(strengthOf(n, closure.pairs), target, 0.02);
                    EXPECT_DOUBLE_EQ(karvengen::orderStrength(instance), strengthOf(n, closure.pairs));
                }
            }
        }
    }
}

// The suite's large lines come from the generator: 10000 tasks reach the
// target as well.
TEST(Generator, LargeInstancesReachTheTarget) {
    for (const Structure structure : {Structure::Mixed, Structure::Chains, Structure::Bottlenecks}) {
        SCOPED_TRACE(structureName(structure));
        const Instance instance = karvengen::generate(optionsOf(10000, 0.4, structure, 3));
        EXPECT_EQ(arcFault(10000, instance.arcs), "");
        EXPECT_EQ(closureOf(10000, instance.arcs).pairs, instance.comparablePairs);
        EXPECT_NEAR(karvengen::orderStrength(instance), 0.4, 0.02);
    }
}

// Fewer than two tasks have no pairs; two tasks are ordered or not,
// whichever is closer to the target.
TEST(Generator, TinyInstances) {
    const Instance one = karvengen::generate(optionsOf(1, 0.5, Structure::Mixed, 1));
    EXPECT_EQ(one.times.size(), 1u);
    EXPECT_TRUE(one.arcs.empty());
    EXPECT_EQ(karvengen::orderStrength(one), 0);
    const Instance unordered = karvengen::generate(optionsOf(2, 0.3, Structure::Chains, 1));
    EXPECT_TRUE(unordered.arcs.empty());
    const Instance ordered = karvengen::generate(optionsOf(2, 0.7, Structure::Bottlenecks, 1));
    ASSERT_EQ(ordered.arcs.size(), 1u);
    EXPECT_EQ(ordered.arcs[0], (std::pair<int64_t, int64_t>{1, 2}));
}

// What tells the structures apart at 1000 tasks: chains put far more tasks
// on one predecessor and one successor, bottlenecks have tasks of far more
// neighbours than the mixed graphs have.
TEST(Generator, StructuresLeaveTheirMarks) {
    struct Marks {
        double chainShare;  // tasks with one predecessor and one successor
        int64_t widest;     // the most predecessors and successors of one task
    };
    const auto marksOf = [](const Instance& instance) {
        const size_t n = instance.times.size();
        std::vector<int64_t> in(n + 1, 0), out(n + 1, 0);
        for (const auto& [i, j] : instance.arcs) {
            ++out[static_cast<size_t>(i)];
            ++in[static_cast<size_t>(j)];
        }
        Marks marks{0, 0};
        for (size_t v = 1; v <= n; ++v) {
            if (in[v] == 1 && out[v] == 1) marks.chainShare += 1.0 / static_cast<double>(n);
            marks.widest = std::max(marks.widest, in[v] + out[v]);
        }
        return marks;
    };
    for (const double target : {0.2, 0.6, 0.9}) {
        SCOPED_TRACE("OS " + std::to_string(target));
        const Marks mixed = marksOf(karvengen::generate(optionsOf(1000, target, Structure::Mixed, 5)));
        const Marks chains = marksOf(karvengen::generate(optionsOf(1000, target, Structure::Chains, 5)));
        const Marks bottlenecks = marksOf(karvengen::generate(optionsOf(1000, target, Structure::Bottlenecks, 5)));
        EXPECT_GT(chains.chainShare, mixed.chainShare + 0.15);
        EXPECT_GT(chains.chainShare, 0.3);
        EXPECT_GT(bottlenecks.widest, mixed.widest * 3 / 2);
    }
}

// The three distributions keep their calibration (c = 1000: the mean time
// over c and the share of tasks longer than c/2) and every time lies within
// max(1, c/50) to c, for cycle times from 1 to 10^15.
TEST(Generator, TimeDistributions) {
    struct Case {
        TimeDistribution times;
        double mean, meanTolerance;
        double longShare, longTolerance;
    };
    const Case cases[] = {
        {TimeDistribution::Short, 0.137, 0.01, 0.0, 0.002},
        {TimeDistribution::Middle, 0.500, 0.015, 0.50, 0.04},
        {TimeDistribution::Bimodal, 0.223, 0.015, 0.079, 0.02},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.times));
        double sum = 0;
        int64_t longTasks = 0, tasks = 0;
        for (const uint64_t seed : {1u, 2u, 3u}) {
            const Instance instance = karvengen::generate(optionsOf(1000, 0.5, Structure::Mixed, seed, row.times));
            for (const int64_t t : instance.times) {
                ASSERT_GE(t, 20);
                ASSERT_LE(t, 1000);
                sum += static_cast<double>(t) / 1000;
                longTasks += 2 * t > 1000;
                ++tasks;
            }
        }
        EXPECT_NEAR(sum / static_cast<double>(tasks), row.mean, row.meanTolerance);
        EXPECT_NEAR(static_cast<double>(longTasks) / static_cast<double>(tasks), row.longShare, row.longTolerance);

        for (const int64_t cycle : {int64_t{1}, int64_t{2}, int64_t{7}, int64_t{49}, int64_t{1000000000000000}}) {
            SCOPED_TRACE("c " + std::to_string(cycle));
            const int64_t n = 2000;
            const Instance instance = karvengen::generate(optionsOf(n, 0.5, Structure::Mixed, 4, row.times, cycle));
            const int64_t low = std::max<int64_t>(1, cycle / 50);
            std::set<int64_t> distinct;
            for (const int64_t t : instance.times) {
                ASSERT_GE(t, low);
                ASSERT_LE(t, cycle);
                distinct.insert(t);
            }
            if (cycle >= 7) {
                EXPECT_GT(distinct.size(), 1u);
            }
        }
    }
}

// The graph depends on the seed, the member, the task count, the target and
// the structure, not on the times or the cycle time.
TEST(Generator, GraphIndependentOfTimes) {
    const Instance a = karvengen::generate(optionsOf(300, 0.6, Structure::Chains, 9, TimeDistribution::Short, 1000));
    const Instance b = karvengen::generate(optionsOf(300, 0.6, Structure::Chains, 9, TimeDistribution::Middle, 77));
    EXPECT_EQ(a.arcs, b.arcs);
    EXPECT_NE(a.times, b.times);
    const Instance other = karvengen::generate(optionsOf(300, 0.6, Structure::Chains, 10));
    EXPECT_NE(a.arcs, other.arcs);
    const Instance member = karvengen::generate(optionsOf(300, 0.6, Structure::Chains, 9), 2);
    EXPECT_NE(a.arcs, member.arcs);
}

// The files of this generator version: any change of the sampling, the
// stream of arcs or the format changes these, and must raise
// generatorVersion (and these values) with it.
TEST(Generator, FilesOfThisVersion) {
    ASSERT_EQ(karvengen::generatorVersion, 1);
    struct Case {
        GeneratorOptions options;
        uint64_t member;
        uint64_t hash;
    };
    const Case cases[] = {
        {optionsOf(60, 0.3, Structure::Mixed, 1, TimeDistribution::Short), 1, 5840111205038277287ull},
        {optionsOf(200, 0.8, Structure::Chains, 42, TimeDistribution::Middle, 5000), 1, 16738752760857913624ull},
        {optionsOf(500, 0.5, Structure::Bottlenecks, 18446744073709551615ull, TimeDistribution::Bimodal), 3, 2630538475797467911ull},
    };
    for (const Case& row : cases) {
        const std::string text = karvengen::taggedText(karvengen::generate(row.options, row.member));
        EXPECT_EQ(fingerprint(text), row.hash) << "n " << row.options.tasks;
    }
    const std::string small = karvengen::taggedText(karvengen::generate(optionsOf(6, 0.5, Structure::Mixed, 1)));
    EXPECT_EQ(small,
              "<number of tasks>\n6\n<cycle time>\n1000\n<order strength>\n0.533\n"
              "<task times>\n1 328\n2 192\n3 85\n4 479\n5 489\n6 304\n"
              "<precedence relations>\n1,2\n1,4\n2,3\n2,6\n4,5\n<end>\n");
}

// Two runs of the program with the same options write the same bytes, the
// bytes of the library; another seed writes others.
TEST(GeneratorProgram, SameSeedSameBytes) {
    const std::string dir = makeScratchDir();
    const std::vector<std::string> args = {"-n", "400", "--order-strength", "0.45", "--structure", "bottlenecks",
                                           "--times", "middle", "-c", "2500", "--seed", "123"};
    std::vector<std::string> toFile = args;
    toFile.insert(toFile.end(), {"-o", "a.alb"});
    const ToolResult first = runTool(generatorBinary, toFile, dir);
    const ToolResult second = runTool(generatorBinary, args, dir);
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err + second.err, "");
    const std::string written = readTextFile(dir + "/a.alb");
    EXPECT_EQ(written, second.out);
    const std::string library = karvengen::taggedText(karvengen::generate(
        optionsOf(400, 0.45, Structure::Bottlenecks, 123, TimeDistribution::Middle, 2500)));
    EXPECT_EQ(written, library);

    std::vector<std::string> otherSeed = args;
    otherSeed.back() = "124";
    const ToolResult other = runTool(generatorBinary, otherSeed, dir);
    ASSERT_EQ(other.exitStatus, 0);
    EXPECT_NE(other.out, written);
}

// A family: member files named by the pattern (%d, or _K before the
// extension), member 1 the file of the seed alone, every member read back
// by the shared reader as generated, with the measured order strength.
TEST(GeneratorProgram, FamiliesReadByTheSharedReader) {
    const std::string dir = makeScratchDir();
    const std::vector<std::string> common = {"-n", "120", "--order-strength", "0.7", "--structure", "chains",
                                             "--seed", "5"};
    std::vector<std::string> family = common;
    family.insert(family.end(), {"--count", "3", "-o", "fam%d_x.alb"});
    std::vector<std::string> plain = common;
    plain.insert(plain.end(), {"--count", "2", "-o", "sub.dir/set.alb"});
    std::vector<std::string> single = common;
    single.insert(single.end(), {"-o", "single.alb"});
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/sub.dir'").c_str()), 0);
    for (const auto& args : {family, plain, single}) {
        const ToolResult run = runTool(generatorBinary, args, dir);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
    }
    EXPECT_EQ(readTextFile(dir + "/fam1_x.alb"), readTextFile(dir + "/single.alb"));
    EXPECT_EQ(readTextFile(dir + "/sub.dir/set_1.alb"), readTextFile(dir + "/single.alb"));
    EXPECT_EQ(readTextFile(dir + "/sub.dir/set_2.alb"), readTextFile(dir + "/fam2_x.alb"));
    EXPECT_FALSE(fileExists(dir + "/sub.dir/set_3.alb"));

    std::set<std::string> texts;
    for (uint64_t member = 1; member <= 3; ++member) {
        const std::string path = dir + "/fam" + std::to_string(member) + "_x.alb";
        const std::string text = readTextFile(path);
        texts.insert(text);
        const ReadOutcome read = readProblemData(path, path, ReaderLimits{1000000, 1000000000000000}, "test");
        ASSERT_EQ(read.status, ReadDone) << read.message;
        const Instance instance = karvengen::generate(optionsOf(120, 0.7, Structure::Chains, 5), member);
        EXPECT_TRUE(read.data.tagged);
        EXPECT_TRUE(read.data.hasCycleTime);
        EXPECT_EQ(read.data.cycleTime, 1000);
        EXPECT_EQ(read.data.times, instance.times);
        EXPECT_EQ(read.data.arcs, instance.arcs);
        const double measured = strengthOf(120, closureOf(120, read.data.arcs).pairs);
        EXPECT_NEAR(measured, 0.7, 0.02);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%.3f", measured);
        EXPECT_EQ(strengthSection(text), expected);
    }
    EXPECT_EQ(texts.size(), 3u);
}

// A malformed option or value: one line naming the option, exit status 2,
// nothing written.
TEST(GeneratorProgram, UsageErrorsNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string line;  // the whole line on standard error
    };
    const Case cases[] = {
        {{}, "karven-gen: -n: the number of tasks is missing; see karven-gen --help"},
        {{"-n", "0"}, "karven-gen: -n: expected a whole number of tasks from 1 to 100000, got \"0\""},
        {{"-n", "100001"}, "karven-gen: -n: expected a whole number of tasks from 1 to 100000, got \"100001\""},
        {{"-n", "1e3"}, "karven-gen: -n: expected a whole number of tasks from 1 to 100000, got \"1e3\""},
        {{"-n"}, "karven-gen: -n: the value is missing"},
        {{"-n", "10", "--order-strength", "1"},
         "karven-gen: --order-strength: expected a number from 0 to below 1 (such as 0.6), got \"1\""},
        {{"-n", "10", "--order-strength", "-0.2"},
         "karven-gen: --order-strength: expected a number from 0 to below 1 (such as 0.6), got \"-0.2\""},
        {{"-n", "10", "--order-strength", "0,6"},
         "karven-gen: --order-strength: expected a number from 0 to below 1 (such as 0.6), got \"0,6\""},
        {{"-n", "10", "--structure", "tree"},
         "karven-gen: --structure: expected mixed, chains or bottlenecks, got \"tree\""},
        {{"-n", "10", "--times", "long"}, "karven-gen: --times: expected short, middle or bimodal, got \"long\""},
        {{"-n", "10", "-c", "0"},
         "karven-gen: --cycle-time: expected a whole number from 1 to 1000000000000000, got \"0\""},
        {{"-n", "10", "-c", "1000000000000001"},
         "karven-gen: --cycle-time: expected a whole number from 1 to 1000000000000000, got \"1000000000000001\""},
        {{"-n", "100000", "-c", "1000000000000000"},
         "karven-gen: -c: 100000 tasks of up to 1000000000000000 each may exceed 64 bits; at most 92233720368547 "
         "for -n 100000"},
        {{"-n", "10", "--seed", "18446744073709551616"},
         "karven-gen: --seed: expected a whole number from 0 to 18446744073709551615, got \"18446744073709551616\""},
        {{"-n", "10", "--count", "0"}, "karven-gen: --count: expected a whole number from 1 to 1000000, got \"0\""},
        {{"-n", "10", "--count", "2"},
         "karven-gen: --count: 2 instances need -o with a name pattern, such as -o gen_%d.alb"},
        {{"-n", "10", "-o", ""}, "karven-gen: --output: expected a file name, got \"\""},
        {{"-n", "10", "--bogus"}, "karven-gen: unknown option --bogus; see karven-gen --help"},
        {{"-n", "10", "extra"}, "karven-gen: unexpected argument \"extra\"; see karven-gen --help"},
    };
    const std::string dir = makeScratchDir();
    for (const Case& row : cases) {
        std::string shown;
        for (const std::string& arg : row.args) shown += " " + arg;
        SCOPED_TRACE("karven-gen" + shown);
        const ToolResult run = runTool(generatorBinary, row.args, dir);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.line + "\n");
    }
}

// A file that cannot be written: its name and the reason, exit status 1.
TEST(GeneratorProgram, UnwritableFile) {
    const std::string dir = makeScratchDir();
    const ToolResult run = runTool(generatorBinary, {"-n", "10", "-o", "missing/x.alb"}, dir);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "karven-gen: missing/x.alb: cannot write: No such file or directory\n");
}
