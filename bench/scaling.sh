#!/usr/bin/env bash
# The parallel search against itself: a fixed set of hard instances, each
# solved with 1, 2, 4, 8 and all threads, one run at a time, and per thread
# count the wall time, the speed-up against one thread (per instance, then
# the median and the geometric mean; the median also of the search phase
# alone), the nodes per second and the share of
# duplicated nodes (explored in a set whose bound another thread stored
# meanwhile). The set was chosen from the published collection as the
# n = 100 instances on which the sequential search spends the most nodes
# among those it proves within a minute (1.3 to 17 million nodes); FOLDER is
# the collection's folder of tagged files (searched recursively for the
# names below). --args passes more options to every run (e.g. --no-defer:
# the threads do not put off the sets another is exploring). The load
# average is printed before and after: the speed-ups mean something only
# on a machine that is otherwise quiet.
#
#   bench/scaling.sh [--binary PATH] [--threads "1 2 4 8 N"] [--limit SECONDS]
#                    [--names FILE] [--args "OPTIONS"] [--repeat R] [--copies] FOLDER
#
# With --group REGEX it measures instead what many cores buy at one wall
# time per instance (--limit, default 60): every instance whose file name
# matches, solved with all threads one at a time, against the same
# instances with one thread per run and as many runs side by side as there
# are cores; per mode the proven count and the mean UB-LB of the rest (and
# their names, up to 30), and
# on the instances that one thread leaves open the mean best count of each
# mode. --group-threads N runs N threads instead of all (on a busy
# machine), --names FILE keeps only the named instances (a fixed sample),
# --memory MB is passed on to every run.
#
#   bench/scaling.sh --group 'n=100_' [--limit SECONDS] [--jobs N]
#                    [--group-threads N] [--names FILE] [--memory MB] FOLDER
#
# Every result is checked by the solver itself; a run whose check fails,
# or whose optimum differs between thread counts, is listed and makes the
# exit status 1. The machine is shared: compare the ratios of one run.
# --repeat R runs every instance R times at each thread count (the rounds
# of one instance in turn over the counts) and takes per instance and count
# the median seconds (nodes, duplicates and search phase likewise): on a
# busy machine a single one-thread time moves by a fifth.
# --copies also runs, in each round, as many one-thread runs of the same
# instance side by side as the largest thread count, and prints how much
# longer a run takes then than alone: what the cores, caches and memory of
# the machine allow many threads, apart from what the threads of one search
# cost each other (shared memory, work done twice).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$here/../build/release/karven
cores=$(nproc 2>/dev/null || echo 2)
threads="1 2 4 8 $cores"
limit=
names=
group=
jobs=$cores
groupThreads=
memory=
folder=
extra=
repeat=1
copies=
while [ $# -gt 0 ]; do
  case $1 in
    --binary) binary=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --group) group=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --group-threads) groupThreads=$2; shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    --args) extra=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --copies) copies=1; shift ;;
    -h|--help) sed -n "2,$(($(grep -n '^set -euo' "$0" | cut -d: -f1) - 1))p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "scaling.sh: unknown option $1" >&2; exit 2 ;;
    *) folder=$1; shift ;;
  esac
done
[ -n "$folder" ] || { echo "scaling.sh: the benchmark folder is missing" >&2; exit 2; }
[ -x "$binary" ] || { echo "scaling.sh: no karven at $binary (build it, or give --binary)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: prints name, threads, status, stations, lower bound, seconds,
# nodes, check, duplicated nodes, seconds of the search phase.
run() {
  local file=$1 count=$2 seconds=$3 name
  name=$(basename "$file")
  local json="$work/$name.$count.$BASHPID.$RANDOM.json"
  local args=(-q -j "$count" --json "$json")
  # shellcheck disable=SC2206
  [ -n "$extra" ] && args+=($extra)
  [ -n "$seconds" ] && args+=(-t "$seconds")
  [ -n "$memory" ] && args+=(--memory "$memory")
  if "$binary" "${args[@]}" "$file" >/dev/null 2>"$json.err"; then check=ok; else check=failed; fi
  python3 - "$json" "$name" "$count" "$check" <<'PY'
import json, sys
path, name, count, check = sys.argv[1:5]
try:
    r = json.load(open(path))
except Exception:
    print(f"{name}\t{count}\tfailed\t\t\t\t\t{check}\t0")
    sys.exit(0)
print(f"{name}\t{count}\t{r['status']}\t{r['stations'] or ''}\t{r['lower_bound']}\t{r['seconds']}\t{r['nodes']}\t{check}"
      f"\t{r.get('duplicate_nodes', 0)}\t{r.get('time_shares', {}).get('search', 0)}")
PY
}

find_instance() {
  find "$folder" -type f -name "$1.alb" -print -quit
}

if [ -n "$group" ]; then
  limit=${limit:-60}
  mapfile -t files < <(find "$folder" -type f -name '*.alb' | grep -E "$group" | sort)
  if [ -n "$names" ]; then
    mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -F -f <(sed 's|.*/||; s|\.alb$||; s|.*|/&.alb|' "$names"))
  fi
  [ ${#files[@]} -gt 0 ] || { echo "scaling.sh: no instance matches $group" >&2; exit 2; }
  cores=${groupThreads:-$cores}
  : >"$work/all.tsv"
  for file in "${files[@]}"; do run "$file" "$cores" "$limit" >>"$work/all.tsv"; done
  export -f run
  export binary work memory extra
  # each run into a file of its own: lines written at once by many runs may tear
  printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash -c 'run "$1" 1 '"$limit"' >"$work/one.$(basename "$1").tsv"' _ {}
  cat "$work"/one.*.tsv >"$work/one.tsv"
  python3 - "$work/all.tsv" "$work/one.tsv" "$cores" "$jobs" "$limit" <<'PY'
import sys
def load(path):
    rows = {}
    for line in open(path):
        f = line.rstrip("\n").split("\t")
        rows[f[0]] = f
    return rows
every, one = load(sys.argv[1]), load(sys.argv[2])
cores, jobs, limit = sys.argv[3], sys.argv[4], sys.argv[5]
bad = 0
print(f"{len(every)} instances at {limit} s of wall time each, {cores} cores")
print(f"{'mode':38} {'proven':>7} {'open':>5} {'mean UB-LB':>11} {'failed':>7}")
for label, rows in ((f"all {cores} threads, one run at a time", every), (f"1 thread, {jobs} runs side by side", one)):
    proven = [r for r in rows.values() if r[2] == "optimal"]
    rest = [r for r in rows.values() if r[2] == "feasible"]
    failed = [r for r in rows.values() if r[7] != "ok" or r[2] == "failed"]
    bad += len(failed)
    gap = sum(int(r[3]) - int(r[4]) for r in rest) / len(rest) if rest else 0.0
    print(f"{label:38} {len(proven):7} {len(rest):5} {gap:11.2f} {len(failed):7}")
    if 0 < len(rest) <= 30:
        print(f"{'':4}open: " + " ".join(sorted(r[0] for r in rest)))
# The instances that one thread leaves open: the best count of each mode.
open_one = [n for n in sorted(one) if one[n][2] == "feasible" and n in every and every[n][3]]
if open_one:
    mean_all = sum(int(every[n][3]) for n in open_one) / len(open_one)
    mean_one = sum(int(one[n][3]) for n in open_one) / len(open_one)
    print(f"on the {len(open_one)} instances open with 1 thread: mean stations {mean_all:.2f} with {cores} threads, "
          f"{mean_one:.2f} with 1 (difference {mean_one - mean_all:.2f})")
for name in sorted(every):
    a, b = every[name], one.get(name)
    if b and a[2] == "optimal" and b[2] == "optimal" and a[3] != b[3]:
        print(f"WRONG OPTIMUM: {name}: {a[3]} with all threads, {b[3]} with one")
        bad += 1
sys.exit(1 if bad else 0)
PY
  exit $?
fi

# The set: the most nodes of the sequential search among the lines it proves.
default_names="instance_n=100_62 instance_n=100_442 instance_n=100_204 instance_n=100_212
instance_n=100_297 instance_n=100_84 instance_n=100_144 instance_n=100_432 instance_n=100_216
instance_n=100_56 instance_n=100_429 instance_n=100_291"
if [ -n "$names" ]; then list=$(cat "$names"); else list=$default_names; fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
: >"$work/rows.tsv"
for name in $list; do
  file=$(find_instance "$name")
  [ -n "$file" ] || { echo "scaling.sh: $name.alb not found under $folder" >&2; exit 2; }
  for round in $(seq 1 "$repeat"); do
    for count in $threads; do run "$file" "$count" "$limit" >>"$work/rows.tsv"; done
    if [ -n "$copies" ]; then
      most=$(printf '%s\n' $threads | sort -n | tail -1)
      for copy in $(seq 1 "$most"); do run "$file" 1 "$limit" >"$work/copy.$copy.tsv" & done
      wait
      cat "$work"/copy.*.tsv | awk 'BEGIN { FS = OFS = "\t" } { $2 = "copies"; print }' >>"$work/rows.tsv"
      rm -f "$work"/copy.*.tsv
    fi
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
python3 - "$work/rows.tsv" "$threads" <<'PY'
import math, sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1])]
counts = [int(x) for x in sys.argv[2].split()]
bad = 0
copyRows = {}
for r in rows:
    if r[1] == "copies":
        copyRows.setdefault(r[0], []).append(r)
        if r[7] != "ok":
            print(f"FAILED: {r[0]} as one of the copies side by side")
            bad += 1
rows = [r for r in rows if r[1] != "copies"]
rounds = {}
for r in rows:
    rounds.setdefault(r[0], {}).setdefault(int(r[1]), []).append(r)
# The rounds of one instance and count: the median of each measure; a
# failed check or a differing optimum in any round counts.
def middle(values):
    values = sorted(values)
    return values[len(values) // 2]
by = {}
for name, perCount in rounds.items():
    for k, runs in perCount.items():
        optima = {r[3] for r in runs if r[2] == "optimal"}
        if len(optima) > 1:
            print(f"WRONG OPTIMUM: {name} with {k} threads: {sorted(optima)}")
            bad += 1
        # proven only if every round proved
        merged = list(next((r for r in runs if r[2] != "optimal"), runs[0]))
        merged[7] = "ok" if all(r[7] == "ok" for r in runs) else "failed"
        if merged[2] != "failed":
            for field in (5, 6, 8, 9):
                if all(len(r) > field and r[field] for r in runs):
                    merged[field] = str(middle(float(r[field]) for r in runs))
            merged[6] = str(int(float(merged[6])))
            if len(merged) > 8 and merged[8]:
                merged[8] = str(int(float(merged[8])))
        by.setdefault(name, {})[k] = merged
print(f"{'instance':24}" + "".join(f"{str(k) + ' thr s':>12}" for k in counts))
for name, runs in by.items():
    print(f"{name:24}" + "".join(f"{float(runs[k][5]):12.2f}" if k in runs else f"{'-':>12}" for k in counts))
    optima = {runs[k][3] for k in runs if runs[k][2] == "optimal"}
    if len(optima) > 1:
        print(f"WRONG OPTIMUM: {name}: {sorted(optima)}")
        bad += 1
    for k in runs:
        if runs[k][7] != "ok":
            print(f"FAILED: {name} with {k} threads")
            bad += 1
print()
print(f"{'threads':>8} {'median speed-up':>16} {'geomean':>8} {'of the search':>14} {'proven':>7} {'nodes/s':>12}"
      f" {'duplicated':>11}")
for k in counts:
    ups, nodes, secs, proven, twice, searchUps = [], 0, 0.0, 0, 0, []
    for runs in by.values():
        if k not in runs or 1 not in runs:
            continue
        one, this = runs[1], runs[k]
        proven += this[2] == "optimal"
        nodes += int(this[6]); secs += float(this[5])
        twice += int(this[8]) if len(this) > 8 and this[8] else 0
        if one[2] == "optimal" and this[2] == "optimal":
            ups.append(max(float(one[5]), 1e-3) / max(float(this[5]), 1e-3))
            if len(this) > 9 and float(one[9]) > 0.05:
                searchUps.append(float(one[9]) / max(float(this[9]), 1e-3))
    ups.sort()
    median = ups[len(ups) // 2] if ups else float("nan")
    geo = math.exp(sum(math.log(u) for u in ups) / len(ups)) if ups else float("nan")
    share = f"{100.0 * twice / nodes:10.1f}%" if nodes else f"{'-':>11}"
    searchUps.sort()
    searchMedian = searchUps[len(searchUps) // 2] if searchUps else float("nan")
    print(f"{k:8} {median:16.2f} {geo:8.2f} {searchMedian:14.2f} {proven:7} {nodes / max(secs, 1e-9):12.0f} {share}")
if copyRows:
    # the same one-thread run, alone and beside copies of itself: the same nodes
    slow = []
    for name, runs in copyRows.items():
        alone = by.get(name, {}).get(1)
        if alone is None or any(r[2] == "failed" for r in runs):
            continue
        slow.append(middle(float(r[5]) for r in runs) / max(float(alone[5]), 1e-3))
    slow.sort()
    if slow:
        most = max(counts)
        print()
        print(f"{most} one-thread runs side by side: a run takes {middle(slow):.2f} times as long as alone "
              f"(median; {slow[0]:.2f} to {slow[-1]:.2f}): the machine has room for about "
              f"{most / middle(slow):.1f} times the nodes per second of one on {most} threads")
sys.exit(1 if bad else 0)
PY
