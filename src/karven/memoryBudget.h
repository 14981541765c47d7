// The memory budget of a solve: where its default comes from, and how it is
// split among the large tables of the solver.
//
// The default is a quarter of the smallest of three limits: the physical
// memory, the memory limit of the process's cgroup (v2 memory.max or v1
// memory.limit_in_bytes, of its own cgroup and every ancestor) and the
// address space limit (RLIMIT_AS). A quarter, because the machine or the
// cgroup is shared (karven-batch runs one solve per core in one cgroup), and
// because the address space also holds what is reserved but never touched
// (thread stacks, the arenas of malloc, the LP solver), so the tables must
// leave room for it.
//
// The split: the tables that cannot shrink (the problem and its two
// prepared directions, measured, and the states of the searches, estimated)
// come first; of what is left, an eighth for the memories of bin packings
// (one at the root, and one per thread when several search), an eighth for
// the best-first finder, and the rest for the memory of visited states. The
// LP of the root runs before the search, beside the packing memory only, and
// may take all but the packing share. Each table is told its bytes and stays
// within them, growth included; where its share is too small it holds less
// (fewer sets remembered, fewer LP columns listed, none at all), never more.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace karven {

enum class MemorySource { Option, Cgroup, Rlimit, Physical };

// "option", "cgroup", "rlimit", "physical".
const char* memorySourceName(MemorySource source);

// What the system tells of the memory the process may use; 0 where it
// tells nothing (no limit, or not readable).
struct MemoryFacts {
    uint64_t physical = 0;
    uint64_t cgroup = 0;        // the smallest limit of the process's cgroup and its ancestors
    uint64_t addressSpace = 0;  // the soft RLIMIT_AS
};

struct MemoryChoice {
    uint64_t bytes = 0;
    MemorySource source = MemorySource::Physical;
};

// A quarter of the smallest limit told; 1 GiB when none is (the source is
// then "physical"). A limit equal to the physical memory counts as physical.
MemoryChoice chooseDefaultMemory(const MemoryFacts& facts);

// The value of a cgroup limit file: its bytes, or 0 for "max", for v1's
// "unlimited" (a value of 2^62 bytes or more) and for text that is not a
// number.
uint64_t parseMemoryLimit(const std::string& text);

// The limit files of the process's cgroup and of its ancestors, from the
// contents of /proc/self/cgroup and /proc/self/mountinfo: memory.max under
// the cgroup2 mount, memory.limit_in_bytes under the v1 mount of the memory
// controller (both, on a hybrid system). A cgroup whose path lies outside a
// mount's root (a namespace) is looked up from the mount's top.
std::vector<std::string> cgroupLimitFiles(const std::string& procSelfCgroup, const std::string& mountInfo);

// The smallest limit in those files; readFile gives a file's text and
// returns false when it cannot be read. 0 when none holds a limit.
uint64_t cgroupLimit(const std::vector<std::string>& files,
                     const std::function<bool(const std::string&, std::string&)>& readFile);

// The facts of this process, read from /proc, /sys and getrlimit.
MemoryFacts processMemoryFacts();

// The budget of a solve: given in bytes (source "option"), or the default.
MemoryChoice memoryBudgetOf(uint64_t givenBytes);

// What the split of a solve is computed from.
struct MemoryNeeds {
    uint64_t fixedBytes = 0;          // tables that cannot shrink: the problem and its prepared directions
    uint64_t searchBytes = 0;         // the states of all searches (0 before the search)
    uint64_t heldPackingBytes = 0;    // held by the memory of bin packings of the root, when others are made
    int threads = 1;
    bool finderThread = false;        // at several threads, one of them runs the best-first finder
};

struct MemorySplit {
    uint64_t total = 0;
    uint64_t fixed = 0;               // as needed, even beyond the total
    uint64_t searches = 0;
    uint64_t packing = 0;             // all memories of bin packings together
    uint64_t packingPerThread = 0;    // of each thread's memory, at several threads
    uint64_t finder = 0;              // the best-first finder (at one thread, or on a thread of its own)
    uint64_t lp = 0;                  // the LP's column list and model
    uint64_t visited = 0;             // the memory of visited states
    bool overrun() const { return fixed + searches > total; }
};

MemorySplit splitMemory(uint64_t total, const MemoryNeeds& needs);

class Problem;
struct Prepared;

// The bytes the tables of a problem and of a prepared direction hold.
uint64_t tableBytes(const Problem& problem);
uint64_t tableBytes(const Prepared& prepared);

// The tasks that a search passing along line (the station of each task, in
// the direction of prepared) finds available at the start of its stations,
// summed over the stations: a task is available from the station after its
// last predecessor's to its own. The lists of candidates of a search hold
// about as many.
int64_t availableAlong(const Prepared& prepared, const std::vector<int64_t>& station);

// An estimate of the state of one search (depth first or best first, but
// their tables of nodes), levels deep with available tasks summed over its
// levels as availableAlong tells.
uint64_t searchStateBytes(const Prepared& prepared, int64_t levels, int64_t available);

}  // namespace karven
