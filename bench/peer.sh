#!/usr/bin/env bash
# karven beside a peer solver's per-instance table, under the peer's
# conditions: one thread per run, a wall-clock limit, runs side by side, a
# memory budget per run. Runs `karven -j 1 --memory MB -t LIMIT --json` on
# every tagged instance of FOLDER whose name matches --filter (every K-th
# of them, in natural order, with --every K), keeps one JSON per instance in
# the work folder (the same command continues where it stopped), then
# prints per group (n = the task count): runs, proven, karven beside the
# peer's proven counts (b1 / b0 / either), the mean UB-LB of karven's open
# runs, how often karven's best count is worse or better than the peer's
# best, and the geometric mean of karven's seconds over the peer's CPU
# seconds on the instances both prove (karven's process CPU seconds, as the
# peer's are counted; against b1 and against the faster proving setting). A proven count that differs from the peer's optimum, a
# lower bound above the peer's optimum or best count, a solution that
# karven's own check rejects (exit status 1) or a failed run prints a WRONG
# or FAILED line and makes the exit status 1.
#
#   bench/peer.sh --peer FILE [--limit SECONDS] [--jobs N] [--memory MB]
#                 [--every K] [--offset I] [--filter REGEX] [--karven PATH]
#                 [--work DIR] [--extra "OPTIONS"] FOLDER
#
# Defaults: 60 s, 12 runs side by side, 1500 MB, every instance; the
# program is build/release/karven. --extra passes more options to karven.
set -euo pipefail

usage() {
  sed -n 's/^#   //p' "$0" >&2
  exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
karven="$here/../build/release/karven"
limit=60
jobs=12
memory=1500
every=1
offset=0
filter='.'
peer=''
work=''
extra=''
while [ $# -gt 1 ]; do
  case "$1" in
    --limit) limit="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --memory) memory="$2"; shift 2 ;;
    --every) every="$2"; shift 2 ;;
    --offset) offset="$2"; shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    --peer) peer="$2"; shift 2 ;;
    --karven) karven="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --extra) extra="$2"; shift 2 ;;
    *) echo "peer.sh: unknown option $1" >&2; usage ;;
  esac
done
[ $# -eq 1 ] || usage
[ -d "$1" ] || { echo "peer.sh: no folder \"$1\"" >&2; exit 2; }
[ -n "$peer" ] && [ -r "$peer" ] || { echo "peer.sh: --peer: cannot read \"$peer\"" >&2; exit 2; }
[ -x "$karven" ] || { echo "peer.sh: no program at $karven" >&2; exit 2; }
folder=$(cd "$1" && pwd)
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

python3 - "$folder" "$filter" "$every" "$offset" > "$work/manifest" <<'EOF'
import os, re, sys
folder, pattern, every, offset = sys.argv[1], re.compile(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def natural(text):
    return [(0, int(p), "") if p.isdigit() else (1, 0, p) for p in re.split(r"(\d+)", text)]
names = sorted((n for n in os.listdir(folder) if pattern.search(n) and not n.startswith(".")), key=natural)
for i, name in enumerate(names):
    if i % every == offset % every:
        print(os.path.join(folder, name))
EOF

export karven limit memory work extra
run_one() {
  local file=$1 name
  name=$(basename "$file")
  name=${name%.*}
  [ -s "$work/$name.json" ] && return 0
  # the process's CPU seconds (user and system), as the peer's table counts them
  local TIMEFORMAT='%3U %3S'
  # shellcheck disable=SC2086
  { time "$karven" -j 1 --memory "$memory" -t "$limit" -q $extra --json "$work/$name.json.part" "$file" \
    >"$work/$name.out" 2>"$work/$name.err" || echo "$?" >"$work/$name.status"; } 2>"$work/$name.cpu"
  [ -s "$work/$name.json.part" ] && mv "$work/$name.json.part" "$work/$name.json"
  return 0
}
export -f run_one
xargs -d '\n' -P "$jobs" -n 1 bash -c 'run_one "$0"' <"$work/manifest"

python3 - "$work" "$peer" <<'EOF'
import json, math, os, re, sys
work, peerFile = sys.argv[1], sys.argv[2]
peer = {}
with open(peerFile) as f:
    head = f.readline().rstrip("\n").split("\t")
    for line in f:
        row = dict(zip(head, line.rstrip("\n").split("\t")))
        peer[row["name"]] = row
groups = {}
bad = 0
for path in open(os.path.join(work, "manifest")).read().split("\n"):
    if not path:
        continue
    name = re.sub(r"\.[^.]*$", "", os.path.basename(path))
    status = os.path.join(work, name + ".status")
    jpath = os.path.join(work, name + ".json")
    if not os.path.exists(jpath):
        print("FAILED %s (no JSON)" % name); bad += 1; continue
    if os.path.exists(status):
        print("FAILED %s exit %s: %s" % (name, open(status).read().strip(), open(os.path.join(work, name + ".err")).read().strip()[:200])); bad += 1
    r = json.load(open(jpath))
    p = peer.get(name)
    g = groups.setdefault(r["tasks"], {"runs": 0, "proven": 0, "gaps": [], "worse": 0, "better": 0, "b1": 0, "b0": 0,
                                        "either": 0, "ratio1": [], "ratioBest": [], "srcs": {}})
    g["runs"] += 1
    proven = r["status"] == "optimal"
    g["proven"] += proven
    src = r.get("lb_source") or "-"
    g["srcs"][src] = g["srcs"].get(src, 0) + 1
    if not proven and r["upper_bound"] is not None:
        g["gaps"].append(r["upper_bound"] - r["lower_bound"])
    if p is None:
        continue
    opt = int(p["optimum"]) if p["optimum"] else None
    b1p, b0p = p["peer_b1_proven"] == "1", p["peer_b0_proven"] == "1"
    g["b1"] += b1p; g["b0"] += b0p; g["either"] += b1p or b0p
    peerBest = min(int(p["peer_b1_stations"]), int(p["peer_b0_stations"]))
    if opt is not None and proven and r["stations"] != opt:
        print("WRONG OPTIMUM %s: karven %s, peer %s" % (name, r["stations"], opt)); bad += 1
    if r["lower_bound"] > (opt if opt is not None else peerBest):
        print("WRONG LOWER BOUND %s: %s above %s" % (name, r["lower_bound"], opt if opt is not None else peerBest)); bad += 1
    if r["upper_bound"] is not None:
        if r["upper_bound"] > peerBest: g["worse"] += 1
        if r["upper_bound"] < peerBest: g["better"] += 1
    if proven and (b1p or b0p):
        cpus = [float(p["peer_%s_cpu" % s]) for s, ok in (("b1", b1p), ("b0", b0p)) if ok]
        user, system = open(os.path.join(work, name + ".cpu")).read().split()[-2:]
        sec = max(float(user) + float(system), 1e-3)
        if b1p: g["ratio1"].append(math.log(sec / max(float(p["peer_b1_cpu"]), 1e-3)))
        g["ratioBest"].append(math.log(sec / max(min(cpus), 1e-3)))
print("| n | runs | karven proven | peer b1 / b0 / either | mean UB-LB of open (count) | worse / better than peer best | time / peer b1 CPU (geomean, both prove) | time / faster peer setting | root LB sources |")
print("|---|---|---|---|---|---|---|---|---|")
for n in sorted(groups):
    g = groups[n]
    gap = "%.2f (%d)" % (sum(g["gaps"]) / len(g["gaps"]), len(g["gaps"])) if g["gaps"] else "- (0)"
    geo = lambda xs: "%.3f (%d)" % (math.exp(sum(xs) / len(xs)), len(xs)) if xs else "-"
    srcs = ", ".join("%s %d" % kv for kv in sorted(g["srcs"].items(), key=lambda kv: -kv[1]))
    print("| %d | %d | %d | %d / %d / %d | %s | %d / %d | %s | %s | %s |" % (n, g["runs"], g["proven"], g["b1"], g["b0"],
          g["either"], gap, g["worse"], g["better"], geo(g["ratio1"]), geo(g["ratioBest"]), srcs))
sys.exit(1 if bad else 0)
EOF
