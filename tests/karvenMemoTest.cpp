// The memory of visited states under threads: lookups run beside stores
// and beside the doublings of the tables, without a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "karven/memo.h"

namespace {

constexpr int32_t words = 2;

uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// Set i and its fingerprint. Every pair 2k, 2k + 1 shares one fingerprint,
// so a lookup that trusted the fingerprint alone would read the other's bound.
struct Keyed {
    uint64_t set[words];
    uint64_t hash;
};
Keyed keyed(uint64_t i) {
    return Keyed{{mix(i + 1), i}, mix(0x9e3779b97f4a7c15ULL * (i / 2 + 1))};
}

TEST(KarvenMemo, LookupsBesideStoresAndDoublingsReadOnlyWhatWasStored) {
    constexpr int writers = 4;
    constexpr int readers = 4;
    constexpr uint64_t perWriter = 12000;
    constexpr uint64_t sets = writers * perWriter;
    constexpr int raises = 3;
    // Small first tables, so that each doubles many times while it is read.
    karven::Memo memo(words, uint64_t{64} << 20, 8);
    // The highest bound a writer has begun to store for each set.
    std::vector<std::atomic<int64_t>> promised(sets);
    for (auto& p : promised) p.store(0);
    std::atomic<int> writing{writers};
    std::atomic<uint64_t> wrong{0};
    std::atomic<uint64_t> seen{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w]() {
            // Writer w stores its sets, then raises every bound twice more.
            for (int round = 1; round <= raises; ++round) {
                for (uint64_t k = 0; k < perWriter; ++k) {
                    const uint64_t i = static_cast<uint64_t>(w) + writers * k;
                    const int64_t bound = static_cast<int64_t>(i % 7) + 10 * round;
                    promised[i].store(bound);
                    const Keyed s = keyed(i);
                    memo.store(s.hash, s.set, bound);
                }
            }
            writing.fetch_sub(1);
        });
    }
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r]() {
            // Half of the readers go without a reader of their own: the lookup under the lock.
            karven::MemoReader* reader = r % 2 == 0 ? memo.reader() : nullptr;
            std::mt19937_64 draw(static_cast<uint64_t>(r) + 1);
            while (writing.load() > 0) {
                const uint64_t i = draw() % sets;
                const Keyed s = keyed(i);
                const int64_t bound = memo.lookup(s.hash, s.set, reader);
                if (bound > promised[i].load() || (bound != 0 && bound % 10 != static_cast<int64_t>(i % 7))) {
                    wrong.fetch_add(1);
                }
                if (bound != 0) seen.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_GT(seen.load(), 0u);
    // Once the stores have ended, every set reads its last bound.
    karven::MemoReader* reader = memo.reader();
    uint64_t last = 0;
    for (uint64_t i = 0; i < sets; ++i) {
        const Keyed s = keyed(i);
        last += memo.lookup(s.hash, s.set, reader) == static_cast<int64_t>(i % 7) + 10 * raises;
    }
    EXPECT_EQ(last, sets);
    EXPECT_EQ(memo.size(), sets);
}

}  // namespace
