#include "karven/parallel.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

namespace karven {

namespace {
// Open subtrees per thread before the threads start.
constexpr size_t subtreesPerThread = 48;
}  // namespace

struct ParallelSearch::Impl {
    Impl(const Prepared& p, Memo& m, const SearchLimits& l, int t)
        : prepared(p), memo(m), limits(l), threads(std::max(1, t)) {}

    const Prepared& prepared;
    Memo& memo;
    SearchLimits limits;
    int threads;
    std::unique_ptr<Search> ownExpander;
    std::vector<std::unique_ptr<Search>> pool;  // one search per thread
    uint64_t countedNodes = 0;

    uint64_t totalNodes() {
        uint64_t total = ownExpander ? ownExpander->nodes() : 0;
        for (const auto& search : pool) total += search->nodes();
        return total;
    }
};

ParallelSearch::ParallelSearch(const Prepared& prepared, Memo& memo, const SearchLimits& limits, int threads)
    : impl_(std::make_unique<Impl>(prepared, memo, limits, threads)) {
    impl_->ownExpander = std::make_unique<Search>(prepared, memo, limits);
    for (int t = 0; t < impl_->threads; ++t) impl_->pool.push_back(std::make_unique<Search>(prepared, memo, limits));
}

ParallelSearch::~ParallelSearch() = default;

int64_t ParallelSearch::run(int64_t m) {
    Impl& impl = *impl_;
    stopped_ = false;
    budgetHit_ = false;
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> shared{0};
    SearchLimits limits = impl.limits;
    limits.cancel = &cancel;
    limits.sharedNodes = &shared;
    limits.sharedBudget = budget_;
    limits.nodeBudget = UINT64_MAX;

    struct Node {
        LoadPath path;
        int32_t parent = -1;
        uint64_t hash = 0;
        std::vector<uint64_t> set;
        std::vector<int32_t> children;
        int64_t value = 0;  // stations the remaining tasks of the node need (proven), once known
        bool expanded = false;
    };
    std::vector<Node> nodes(1);
    std::deque<int32_t> open{0};
    Search& expander = *impl.ownExpander;
    expander.setLimits(limits);
    expander.setPriority(rank_);
    LoadPath loads;
    int64_t foundCount = 0;
    const size_t target = subtreesPerThread * static_cast<size_t>(impl.threads);
    while (!open.empty() && open.size() < target) {
        const int32_t i = open.front();
        open.pop_front();
        uint64_t hash = 0;
        std::vector<uint64_t> set;
        const int64_t bound = expander.expand(nodes[i].path, m, loads, hash, set);
        nodes[i].hash = hash;
        nodes[i].set = set;
        nodes[i].expanded = true;
        if (std::all_of(set.begin(), set.end(), [](uint64_t w) { return w == 0; })) {
            // every task placed along the path
            foundCount = static_cast<int64_t>(nodes[i].path.size());
            Search& finisher = expander;
            finisher.runFrom(nodes[i].path, m);
            solution_ = finisher.solution();
            nodes_ = impl.totalNodes();
            return foundCount;
        }
        if (bound > 0) {
            nodes[i].value = bound;
            continue;
        }
        for (const auto& load : loads) {
            Node child;
            child.path = nodes[i].path;
            child.path.push_back(load);
            child.parent = i;
            nodes[i].children.push_back(static_cast<int32_t>(nodes.size()));
            open.push_back(static_cast<int32_t>(nodes.size()));
            nodes.push_back(std::move(child));
        }
        if (loads.empty()) nodes[i].value = m - static_cast<int64_t>(nodes[i].path.size()) + 1;
    }

    std::vector<int32_t> leaves(open.begin(), open.end());
    std::mutex solutionLock;
    bool found = false;
    std::atomic<bool> anyStopped{false};
    std::atomic<bool> anyBudget{false};
    auto runLeaf = [&](Search& local, size_t k) {
        if (cancel.load(std::memory_order_relaxed)) {
            anyStopped = true;
            return;
        }
        local.setLimits(limits);
        local.setPriority(rank_);
        Node& node = nodes[leaves[k]];
        const int64_t value = local.runFrom(node.path, m);
        if (local.found()) {
            std::lock_guard<std::mutex> guard(solutionLock);
            if (!found) {
                found = true;
                foundCount = local.foundCount();
                solution_ = local.solution();
            }
            cancel = true;
        } else if (local.stopped()) {
            anyStopped = true;
            if (local.exhaustedBudget()) anyBudget = true;
            cancel = true;
        } else {
            node.value = value;
        }
    };
    // Every thread takes the next open subtree until none is left.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < impl.threads; ++t) {
        workers.emplace_back([&, t]() {
            Search& local = *impl.pool[t];
            for (size_t k = next++; k < leaves.size(); k = next++) runLeaf(local, k);
        });
    }
    for (auto& worker : workers) worker.join();
    nodes_ = impl.totalNodes();
    if (found) return foundCount;
    if (anyStopped) {
        stopped_ = true;
        budgetHit_ = anyBudget.load();
        return 0;
    }
    // The expanded levels, deepest first: a node needs one station more than its best child.
    for (int32_t i = static_cast<int32_t>(nodes.size()) - 1; i >= 0; --i) {
        Node& node = nodes[i];
        if (!node.expanded || node.children.empty()) continue;
        int64_t best = INT64_MAX;
        for (const int32_t child : node.children) best = std::min(best, nodes[child].value);
        node.value = best == INT64_MAX ? m - static_cast<int64_t>(node.path.size()) + 1 : best + 1;
        impl.memo.store(node.hash, node.set.data(), node.value);
    }
    return nodes[0].value;
}

}  // namespace karven
