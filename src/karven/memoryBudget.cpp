// The default budget from the limits of the process, and the split of a
// budget among the tables of a solve (see memoryBudget.h).
#include "karven/memoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "karven/prepared.h"
#include "karven/problem.h"

namespace karven {

namespace {

constexpr uint64_t unlimitedFrom = uint64_t{1} << 62;  // v1 writes "unlimited" as 2^63 rounded to pages
constexpr uint64_t fallbackBytes = uint64_t{1} << 30;
constexpr uint64_t defaultShare = 4;                   // the default is 1 / this of the smallest limit
constexpr uint64_t packingShare = 8;                   // of what the fixed tables leave
constexpr uint64_t finderShare = 8;

// Splitting on runs of white space lets the caller address fields by position, however many blanks
// separate them. A blank line gives an empty vector, so callers check the size before indexing.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// Compares whole items between commas, so "memory" is found in "cpu,memory" but not in
// "cpu,memory_x".
bool hasItem(const std::string& list, const std::string& item) {
    std::istringstream in(list);
    for (std::string part; std::getline(in, part, ',');) {
        if (part == item) return true;
    }
    return false;
}

// The directory of path under a mount of the hierarchy whose root is root,
// and its ancestors up to the mount point, each with the file name.
void addLimitFiles(const std::string& path, const std::string& root, const std::string& mountPoint,
                   const std::string& fileName, std::vector<std::string>& files) {
    // Stays empty when the path equals the root or lies outside it, and the loop below then lists
    // the mount point's own file alone.
    std::string relative;
    // Handled apart because root + "/" would be "//" here, which no normal path starts with.
    if (root == "/") {
        relative = path;
    } else if (path == root || path.rfind(root + "/", 0) == 0) {
        // The test above appends "/" to the root so that "/ab" does not count as lying under "/a".
        // With root "/a" and path "/a/b", "/b" remains.
        relative = path.substr(root.size());
    }  // else: the cgroup lies outside the mount's root; only its top is known
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    // Runs from the cgroup itself up to the mount point, since a limit on an ancestor binds its
    // descendants too. For "/a/b" it lists the files of "/a/b", "/a" and finally the mount point.
    // A non-empty relative starts with "/", so each erase shortens it and the loop ends.
    for (;;) {
        files.push_back(mountPoint + relative + "/" + fileName);
        if (relative.empty()) break;
        relative.erase(relative.rfind('/'));
    }
}

}  // namespace

const char* memorySourceName(MemorySource source) {
    switch (source) {
        case MemorySource::Option: return "option";
        case MemorySource::Cgroup: return "cgroup";
        case MemorySource::Rlimit: return "rlimit";
        case MemorySource::Physical: break;
    }
    return "physical";
}

// The physical memory is the starting value, and another limit takes over only when strictly
// smaller or when the physical size is unknown (0). With 16 GiB physical, a cgroup limit of 2 GiB
// and no address space limit, the choice is 512 MiB with source Cgroup.
MemoryChoice chooseDefaultMemory(const MemoryFacts& facts) {
    MemoryChoice choice;
    uint64_t smallest = facts.physical;
    const auto consider = [&](uint64_t limit, MemorySource source) {
        if (limit > 0 && (smallest == 0 || limit < smallest)) {
            smallest = limit;
            choice.source = source;
        }
    };
    consider(facts.cgroup, MemorySource::Cgroup);
    consider(facts.addressSpace, MemorySource::Rlimit);
    // The floor of 1 keeps a known limit below 4 bytes from dividing down to 0.
    choice.bytes = smallest > 0 ? std::max<uint64_t>(smallest / defaultShare, 1) : fallbackBytes;
    return choice;
}

uint64_t parseMemoryLimit(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    uint64_t value = 0;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // Tested before the multiplication, because unsigned arithmetic would wrap silently and
        // could turn a huge value into a small limit.
        if (value > (UINT64_MAX - digit) / 10) return 0;  // beyond 64 bits: no limit
        value = value * 10 + digit;
    }
    while (at < text.size() && (text[at] == '\n' || text[at] == ' ' || text[at] == '\r')) ++at;
    if (digits == 0 || at != text.size()) return 0;  // "max", or not a number
    // Huge values become 0, the same answer as "max", so that callers need to know only one mark
    // for no limit.
    return value >= unlimitedFrom ? 0 : value;
}

std::vector<std::string> cgroupLimitFiles(const std::string& procSelfCgroup, const std::string& mountInfo) {
    // The cgroup paths: of the unified hierarchy ("0::PATH") and of the v1 memory controller.
    std::string unifiedPath, memoryPath;
    bool haveUnified = false, haveMemory = false;
    std::istringstream cgroups(procSelfCgroup);
    for (std::string line; std::getline(cgroups, line);) {
        // Each line reads ID:CONTROLLERS:PATH. Only the first two colons separate fields, so a
        // path that itself holds colons stays whole.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // addLimitFiles climbs by cutting at the last "/", so a path must start with one.
        if (path.empty() || path[0] != '/') continue;
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            unifiedPath = path;
            haveUnified = true;
        } else if (hasItem(controllers, "memory")) {
            memoryPath = path;
            haveMemory = true;
        }
    }
    std::vector<std::string> files;
    std::istringstream mounts(mountInfo);
    for (std::string line; std::getline(mounts, line);) {
        // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS
        const size_t dash = line.find(" - ");
        // The number of optional tags before the dash varies, so the type and the super options
        // are found by counting from the dash and not from the start of the line.
        if (dash == std::string::npos) continue;
        const std::vector<std::string> before = fieldsOf(line.substr(0, dash));
        const std::vector<std::string> after = fieldsOf(line.substr(dash + 3));
        if (before.size() < 5 || after.empty()) continue;
        const std::string& root = before[3];
        const std::string& mountPoint = before[4];
        if (after[0] == "cgroup2" && haveUnified) {
            // A mount is used only if the matching cgroup path was found above. On v1 each
            // controller may have a mount of its own, so the super options must also name memory.
            addLimitFiles(unifiedPath, root, mountPoint, "memory.max", files);
        } else if (after[0] == "cgroup" && haveMemory && after.size() >= 3 && hasItem(after[2], "memory")) {
            addLimitFiles(memoryPath, root, mountPoint, "memory.limit_in_bytes", files);
        }
    }
    return files;
}

uint64_t cgroupLimit(const std::vector<std::string>& files,
                     const std::function<bool(const std::string&, std::string&)>& readFile) {
    uint64_t smallest = 0;
    for (const std::string& file : files) {
        std::string text;
        // An unreadable file is skipped, not taken as a failure: the root cgroup, for example, has
        // no memory.max.
        if (!readFile(file, text)) continue;
        const uint64_t limit = parseMemoryLimit(text);
        if (limit > 0 && (smallest == 0 || limit < smallest)) smallest = limit;
    }
    return smallest;
}

MemoryFacts processMemoryFacts() {
    MemoryFacts facts;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which the cast would turn into an enormous size, so both
    // values are tested first.
    if (pages > 0 && pageSize > 0) facts.physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    const auto readFile = [](const std::string& name, std::string& text) {
        std::ifstream in(name);
        if (!in) return false;
        std::ostringstream content;
        content << in.rdbuf();
        text = content.str();
        return !in.bad();
    };
    std::string cgroup, mountInfo;
    // Both texts are needed: the first names the cgroup, the second tells where its hierarchy is
    // mounted. If either cannot be read, the cgroup limit stays 0, meaning unknown.
    if (readFile("/proc/self/cgroup", cgroup) && readFile("/proc/self/mountinfo", mountInfo)) {
        facts.cgroup = cgroupLimit(cgroupLimitFiles(cgroup, mountInfo), readFile);
    }
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        facts.addressSpace = static_cast<uint64_t>(limit.rlim_cur);
    }
    return facts;
}

MemoryChoice memoryBudgetOf(uint64_t givenBytes) {
    if (givenBytes > 0) return MemoryChoice{givenBytes, MemorySource::Option};
    return chooseDefaultMemory(processMemoryFacts());
}

// For example, with total 1000, fixed 200, searches 50 and one thread, 800 are free: packing and
// finder get 100 each, lp 700 and visited 800 - 250 = 550. When the fixed tables alone reach the
// total, free is 0 and so is every share.
MemorySplit splitMemory(uint64_t total, const MemoryNeeds& needs) {
    MemorySplit split;
    split.total = total;
    split.fixed = needs.fixedBytes;
    split.searches = needs.searchBytes;
    const uint64_t free = total > needs.fixedBytes ? total - needs.fixedBytes : 0;
    split.packing = free / packingShare;
    split.finder = free / finderShare;
    // Overlaps the finder and visited shares on purpose, as the LP runs before the search; the
    // shares therefore do not add up to the total.
    split.lp = free - split.packing;
    const int threads = std::max(1, needs.threads);
    if (threads > 1) {
        // The root's packing memory is still held while the threads have theirs, so it is taken
        // off first. With a share of 100, 20 held and 4 threads, each thread gets 20.
        const uint64_t left = split.packing > needs.heldPackingBytes ? split.packing - needs.heldPackingBytes : 0;
        split.packingPerThread = left / static_cast<uint64_t>(threads);
    }
    // Beside the search: the packing memories, the finder (at one thread, or
    // on a thread of its own), the search states.
    const bool finder = threads == 1 || needs.finderThread;
    const uint64_t beside = split.packing + (finder ? split.finder : 0) + needs.searchBytes;
    split.visited = free > beside ? free - beside : 0;
    return split;
}

namespace {

// Counts capacity, not size, because the spare room of a vector is allocated too. For a vector of
// vectors this covers only the inner vector objects, not their elements.
template <typename T>
uint64_t held(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

}  // namespace

uint64_t tableBytes(const Problem& problem) {
    uint64_t total = held(problem.times) + held(problem.succ) + held(problem.pred) + held(problem.topoOrder) +
                     held(problem.arcs);
    // Adds the elements of the inner lists, which held() on the outer vectors leaves out.
    for (const auto& list : problem.succ) total += held(list);
    for (const auto& list : problem.pred) total += held(list);
    return total;
}

uint64_t tableBytes(const Prepared& p) {
    return held(p.t) + held(p.succStart) + held(p.succ) + held(p.predStart) + held(p.pred) + held(p.succClosure) +
           held(p.predClosure) + held(p.head) + held(p.tail) + held(p.domStart) + held(p.dominators) +
           held(p.byTimeDesc) + held(p.priorityRank) + held(p.zobrist) + held(p.halfUnits) + held(p.thirdUnits);
}

// Stations count from 1, so a task without predecessors is available from station 1. A task at
// station 5 whose last predecessor is at 2 counts 3 times (stations 3, 4 and 5); one that shares
// its last predecessor's station still counts once. A line of the wrong length gives 0.
int64_t availableAlong(const Prepared& p, const std::vector<int64_t>& station) {
    if (static_cast<int32_t>(station.size()) != p.n) return 0;
    int64_t total = 0;
    for (int32_t j = 0; j < p.n; ++j) {
        int64_t last = 0;
        for (int32_t e = p.predStart[j]; e < p.predStart[j + 1]; ++e) last = std::max(last, station[p.pred[e]]);
        total += std::max<int64_t>(1, station[j] - last);
    }
    return total;
}

// With n = 100, 2 words, 10 levels and 300 available, this gives 6016 + 1152 + 3200 + 65536 =
// 75904 bytes. Negative levels or available count as 0, so that the casts to unsigned cannot blow
// up the estimate.
uint64_t searchStateBytes(const Prepared& p, int64_t levels, int64_t available) {
    const uint64_t n = static_cast<uint64_t>(p.n);
    // the per-task arrays of the search and of its bounds' scratch, about 60 bytes a task
    const uint64_t perTask = 60 * n + 8 * static_cast<uint64_t>(p.words);
    // a level: its two lists (room for twice what they hold, as vectors grow) and their heads
    const uint64_t perLevel = 96 * static_cast<uint64_t>(std::max<int64_t>(levels, 0) + 2);
    const uint64_t lists = 2 * sizeof(int32_t) * (static_cast<uint64_t>(std::max<int64_t>(available, 0)) + n);
    constexpr uint64_t packingScratch = 64 << 10;  // the bin packing's levels, at most 200 tasks deep
    return perTask + perLevel + lists + packingScratch;
}

}  // namespace karven
