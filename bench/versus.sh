#!/usr/bin/env bash
# Runs karven against karven1 on the tagged instances of a benchmark folder,
# at the same time limit and the same number of runs side by side (one core
# per run), through karven-batch (--engine karven, then --engine karven1),
# and prints per group of the batch (the file name without its number, so
# one group per task count of the published collection), for each solver:
# runs, proven optima, runs that ended without bounds (karven1's refusal of
# more than 254 stations, kills, failures), total and median seconds of the
# proven runs, and the mean UB-LB over the unproven runs that reported
# bounds. With --peer it prints the same figures from a results table of
# another solver's own runs (TSV with a header: name n c optimum, then
# station count, proven flag and CPU seconds per setting, the columns
# peer_b1_* and peer_b0_*), read, not run here. That table gives no lower
# bound of an unproven run: its gap is the best count minus the optimum
# column, over the unproven runs where the column holds one.
#
# Then, per group, the ratio karven1 / karven of the seconds on the
# instances that both prove (above 1: karven is faster), and the instances
# that only one of them proves. Every claim is compared with every other
# (karven, karven1, and the peer's optimum and solutions): a proven count,
# lower bound or solution that contradicts another prints a WRONG OPTIMUM
# line, a line that karven-check rejects a CHECK FAILED line, a run that
# failed a FAILED line; any of them makes the exit status 1. Instances that
# karven and the peer both leave open, where karven's best is worse than
# the peer's best over its settings, are listed as WORSE THAN PEER.
#
#   bench/versus.sh [--limit SECONDS] [--jobs N] [--filter REGEX] [--peer FILE]
#                   [--build DIR] [--karven PATH] [--karven1 PATH] [--batch PATH]
#                   [--work DIR] [--rows FILE] FOLDER
#
# FOLDER is searched recursively for tagged instance files (first
# non-blank character "<"); --filter keeps the file names that match the
# regular expression (Python syntax, searched anywhere in the name, e.g.
# 'n=20_[1-5]\.'). The binaries default to karven, karven1 and karven-batch
# in --build (default build/release); karven-check is the one next to
# karven-batch. --work keeps the run folders and the batches' results files
# there: the same command then continues where it stopped (a different limit
# needs another work folder). --rows writes the per-instance table.
# --karven-engine karven1 runs the --karven binary as karven1 (a dry run of
# the script with karven1 on both sides). Exit status: 0; 1 for a wrong
# optimum, a failed check or a failed run; 2 for a usage or input error.
set -euo pipefail

usage() {
  sed -n 's/^#   //p' "$0" >&2
  exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/release"
limit=10
jobs=$(( $(nproc 2>/dev/null || echo 2) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
filter='.'
peer=''
karven=''
karven1=''
batch=''
engine=karven
work=''
rows=''
while [ $# -gt 1 ]; do
  case "$1" in
    --limit) limit="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    --peer) peer="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --karven) karven="$2"; shift 2 ;;
    --karven1) karven1="$2"; shift 2 ;;
    --batch) batch="$2"; shift 2 ;;
    --karven-engine) engine="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --rows) rows="$2"; shift 2 ;;
    *) echo "versus.sh: unknown option $1" >&2; usage ;;
  esac
done
[ $# -eq 1 ] || usage
case "$engine" in karven|karven1) ;; *) echo "versus.sh: --karven-engine: expected karven or karven1, got \"$engine\"" >&2; exit 2 ;; esac
[ -d "$1" ] || { echo "versus.sh: no folder \"$1\"" >&2; exit 2; }
folder=$(cd "$1" && pwd)
absolute() { (cd "$(dirname "$1")" 2>/dev/null && printf '%s/%s\n' "$(pwd)" "$(basename "$1")") || printf '%s\n' "$1"; }
karven=$(absolute "${karven:-$build/karven}")
karven1=$(absolute "${karven1:-$build/karven1}")
batch=$(absolute "${batch:-$build/karven-batch}")
for b in "$karven" "$karven1" "$batch"; do
  [ -x "$b" ] || { echo "versus.sh: no program at $b" >&2; exit 2; }
done
if [ -n "$peer" ]; then
  [ -r "$peer" ] || { echo "versus.sh: cannot read the peer table \"$peer\"" >&2; exit 2; }
  peer=$(absolute "$peer")
fi
if [ -n "$work" ]; then
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  if [ -f "$work/limit.txt" ] && [ "$(cat "$work/limit.txt")" != "$limit" ]; then
    echo "versus.sh: $work holds runs with the limit $(cat "$work/limit.txt") s, not $limit s; use another work folder" >&2
    exit 2
  fi
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# The manifest: the tagged files under the folder whose names match, in
# natural order.
python3 - "$folder" "$filter" > "$work/manifest.tsv" <<'EOF'
import os, re, sys
folder, pattern = sys.argv[1], sys.argv[2]
try:
    wanted = re.compile(pattern)
except re.error as error:
    print("versus.sh: --filter: not a regular expression: %s" % error, file=sys.stderr)
    sys.exit(2)
def natural(text):
    return [(0, int(part), "") if part.isdigit() else (1, 0, part) for part in re.split(r"(\d+)", text)]
found = []
for root, dirs, files in os.walk(folder):
    dirs[:] = [d for d in dirs if not d.startswith(".")]
    for name in files:
        if name.startswith(".") or not wanted.search(name):
            continue
        path = os.path.join(root, name)
        try:
            with open(path, "rb") as f:
                head = f.read(4096).lstrip()
        except OSError:
            continue
        if head.startswith(b"<"):
            found.append(path)
found.sort(key=lambda path: [natural(part) for part in os.path.relpath(path, folder).split(os.sep)])
if not found:
    print("versus.sh: no tagged instance file under %s matches %r" % (folder, pattern), file=sys.stderr)
    sys.exit(2)
for path in found:
    if "\t" in path or "\n" in path or "\r" in path:
        print("versus.sh: a file name with a TAB or a line end cannot be listed: %r" % path, file=sys.stderr)
        sys.exit(2)
    print(path)
EOF
[ -s "$work/manifest.tsv" ] || exit 2
printf '%s\n' "$limit" > "$work/limit.txt"

# One batch per solver, one after the other, each with the same limit and jobs.
runBatch() {
  local which=$1 binary=$2 engine=$3 status=0
  "$batch" -m "$work/manifest.tsv" --engine "$engine" --binary "$binary" -l "$limit" -j "$jobs" \
    -w "$work/$which-runs" -o "$work/$which.out" --csv "$work/$which.csv" --progress 30 \
    > "$work/$which-summary.txt" || status=$?
  # 1: failed runs or checks, which the table below reports; 2: nothing ran
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    echo "versus.sh: karven-batch stopped with status $status for $which" >&2
    exit 2
  fi
}
runBatch karven "$karven" "$engine"
runBatch karven1 "$karven1" karven1

python3 - "$work" "$peer" "$rows" "$limit" "$jobs" "$folder" "$karven" "$karven1" <<'EOF'
import csv, math, os, sys

work, peer_path, rows_path, limit, jobs, folder, karven_path, karven1_path = sys.argv[1:]
solvers = ["karven", "karven1"]

def stem(name):
    dot = name.rfind(".")
    return name[:dot] if dot > 0 else name

def number(text):
    try:
        return int(text)
    except ValueError:
        return None

# Per solver and instance name: the batch's CSV row.
runs = {}
order = []
group_of = {}
for solver in solvers:
    runs[solver] = {}
    with open(os.path.join(work, solver + ".csv"), newline="") as f:
        for row in csv.DictReader(f):
            runs[solver][row["name"]] = row
            if row["name"] not in group_of:
                group_of[row["name"]] = row["group"]
                order.append(row["name"])

peer = {}
peer_settings = []
if peer_path:
    with open(peer_path, newline="") as f:
        table = csv.DictReader(f, delimiter="\t")
        fields = table.fieldnames or []
        for setting in ("b1", "b0"):
            if all("peer_%s_%s" % (setting, column) in fields for column in ("stations", "proven", "cpu")):
                peer_settings.append(setting)
        if "name" not in fields or "optimum" not in fields or not peer_settings:
            print("versus.sh: %s: expected the columns name, optimum and peer_b1_stations, peer_b1_proven, peer_b1_cpu"
                  % peer_path, file=sys.stderr)
            sys.exit(2)
        for row in table:
            peer[row["name"]] = row

def peer_row(name):
    return peer.get(name) or peer.get(stem(name))

# What one source claims about an instance: lower bound, upper bound (a
# solution of that many stations), proven, seconds; None when nothing.
def claim(solver, name):
    row = runs[solver].get(name)
    if row is None:
        return None
    stations, lower = number(row["stations"]), number(row["lower_bound"])
    if row["outcome"] not in ("optimal", "timeout") or stations is None or lower is None:
        return None
    return {"lower": lower, "upper": stations, "proven": row["outcome"] == "optimal",
            "seconds": float(row["seconds"] or 0), "check": row["check"]}

def peer_claim(name, setting):
    row = peer_row(name)
    if row is None:
        return None
    stations = number(row["peer_%s_stations" % setting])
    if stations is None:
        return None
    proven = row["peer_%s_proven" % setting].strip() == "1"
    optimum = number(row["optimum"])
    return {"lower": stations if proven else None, "upper": stations, "proven": proven,
            "seconds": float(row["peer_%s_cpu" % setting] or 0), "optimum": optimum}

def median(values):
    values = sorted(values)
    k = len(values)
    if k == 0:
        return 0.0
    return values[k // 2] if k % 2 else (values[k // 2 - 1] + values[k // 2]) / 2

groups = []
for name in order:
    if group_of[name] not in groups:
        groups.append(group_of[name])

print("versus: %d instances from %s, limit %s s, %s runs side by side, one solver after the other"
      % (len(order), folder, limit, jobs))
print("karven   %s" % karven_path)
print("karven1  %s" % karven1_path)
if peer_path:
    print("peer     %s: the peer's own runs, read from the table, not run here; its gap is the best count" % peer_path)
    print("         minus the known optimum, over its unproven runs where the table gives the optimum")
print()
print("%-22s %-8s %5s %6s %7s %10s %9s %8s %5s" %
      ("group", "solver", "runs", "proven", "no-line", "total-s", "median-s", "mean-gap", "of"))

def print_row(label, solver, rows):
    proven = [r["seconds"] for r in rows if r and r["proven"]]
    gaps = [r["gap"] for r in rows if r and not r["proven"] and r.get("gap") is not None]
    no_line = sum(1 for r in rows if r is None)
    print("%-22s %-8s %5d %6d %7s %10.3f %9.4f %8s %5d" %
          (label, solver, len(rows), len(proven), no_line if not solver.startswith("peer") else "-",
           sum(proven), median(proven), "%.2f" % (sum(gaps) / len(gaps)) if gaps else "-", len(gaps)))

for group in groups + (["all"] if len(groups) > 1 else []):
    names = [n for n in order if group == "all" or group_of[n] == group]
    label = group
    for solver in solvers:
        rows = []
        for name in names:
            c = claim(solver, name)
            if c is not None:
                c = dict(c, gap=c["upper"] - c["lower"])
            rows.append(c)
        print_row(label, solver, rows)
        label = ""
    for setting in peer_settings:
        rows = []
        for name in names:
            c = peer_claim(name, setting)
            if c is not None:
                c = dict(c, gap=None if c["proven"] or c["optimum"] is None else c["upper"] - c["optimum"])
                rows.append(c)
        if rows:
            print_row(label, "peer-" + setting, rows)
            label = ""

print()
print("on the instances both prove: seconds karven1 / karven (runs under 0.5 ms count as 0.5 ms)")
print("%-22s %6s %8s %8s %8s %12s %13s" % ("group", "both", "median", "geomean", "total", "only-karven", "only-karven1"))
for group in groups + (["all"] if len(groups) > 1 else []):
    names = [n for n in order if group == "all" or group_of[n] == group]
    ratios, first, second, only = [], 0.0, 0.0, {"karven": 0, "karven1": 0}
    for name in names:
        a, b = claim("karven", name), claim("karven1", name)
        pa, pb = bool(a and a["proven"]), bool(b and b["proven"])
        if pa and pb:
            sa, sb = max(a["seconds"], 0.0005), max(b["seconds"], 0.0005)
            ratios.append(sb / sa)
            first += sa
            second += sb
        elif pa:
            only["karven"] += 1
        elif pb:
            only["karven1"] += 1
    if ratios:
        print("%-22s %6d %8.2f %8.2f %8.2f %12d %13d" % (group, len(ratios), median(ratios),
              math.exp(sum(math.log(r) for r in ratios) / len(ratios)), second / first, only["karven"], only["karven1"]))
    else:
        print("%-22s %6d %8s %8s %8s %12d %13d" % (group, 0, "-", "-", "-", only["karven"], only["karven1"]))

# Every claim against every other: the largest lower bound may not exceed
# the smallest solution.
problems = 0
worse = []
table_rows = []
for name in order:
    lowers, uppers = [], []
    for solver in solvers:
        row = runs[solver].get(name)
        if row is not None and row["outcome"] == "failed":
            print("FAILED: %s (%s): %s" % (name, solver, row["note"]))
            problems += 1
        c = claim(solver, name)
        if c is None:
            continue
        if c["check"] == "failed":
            print("CHECK FAILED: %s (%s): karven-check rejects its line, see %s" %
                  (name, solver, os.path.join(work, solver + "-runs")))
            problems += 1
            continue
        what = "proves %d" % c["upper"] if c["proven"] else "bounds [%d,%d]" % (c["lower"], c["upper"])
        lowers.append((c["lower"], "%s %s" % (solver, what)))
        uppers.append((c["upper"], "%s %s" % (solver, what)))
    pr = peer_row(name)
    if pr is not None:
        optimum = number(pr["optimum"])
        if optimum is not None:
            lowers.append((optimum, "the peer table's optimum %d" % optimum))
            uppers.append((optimum, "the peer table's optimum %d" % optimum))
        for setting in peer_settings:
            c = peer_claim(name, setting)
            if c is None:
                continue
            what = "peer-%s %s %d" % (setting, "proves" if c["proven"] else "found", c["upper"])
            uppers.append((c["upper"], what))
            if c["proven"]:
                lowers.append((c["upper"], what))
    if lowers and uppers:
        low, high = max(lowers), min(uppers)
        if low[0] > high[0]:
            print("WRONG OPTIMUM: %s: %s, but %s" % (name, low[1], high[1]))
            problems += 1
    k = claim("karven", name)
    peer_best = [c for c in (peer_claim(name, s) for s in peer_settings) if c is not None]
    if peer_best and not any(c["proven"] for c in peer_best) and not (k and k["proven"]):
        best = min(c["upper"] for c in peer_best)
        if k is None or k["upper"] > best:
            worse.append("WORSE THAN PEER: %s: karven's best %s, the peer's best %d" %
                         (name, "none" if k is None else str(k["upper"]), best))
    if rows_path:
        cells = [name, group_of[name]]
        for solver in solvers:
            row = runs[solver].get(name, {})
            cells += [row.get("outcome", ""), row.get("stations", ""), row.get("lower_bound", ""), row.get("seconds", "")]
        if pr is not None:
            cells.append(pr["optimum"])
            for setting in peer_settings:
                cells += [pr["peer_%s_stations" % setting], pr["peer_%s_proven" % setting], pr["peer_%s_cpu" % setting]]
        table_rows.append(cells)

for line in worse:
    print(line)
if peer_settings:
    print("%d instances that karven and the peer both leave open where karven's best is worse" % len(worse))
if rows_path:
    with open(rows_path, "w") as f:
        header = ["name", "group"]
        for solver in solvers:
            header += [solver + "_" + column for column in ("outcome", "stations", "lower_bound", "seconds")]
        if peer_path:
            header.append("optimum")
            for setting in peer_settings:
                header += ["peer_%s_%s" % (setting, column) for column in ("stations", "proven", "cpu")]
        f.write("\t".join(header) + "\n")
        for cells in table_rows:
            f.write("\t".join(cells) + "\n")
if problems:
    print("%d problems: see the WRONG OPTIMUM, CHECK FAILED and FAILED lines above" % problems)
    sys.exit(1)
print("no contradiction between the solvers%s" % (" and the peer table" if peer_path else ""))
EOF
