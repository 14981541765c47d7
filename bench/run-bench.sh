#!/usr/bin/env bash
# Runs a karven1 binary over a folder of plain problem files described by an
# index (TSV with a header: name, n, c, ...) and prints, per group of equal n:
# instances, proven optimal, median and total seconds, total nodes and nodes
# per second. Per-run rows go to the file named by --rows (default: a
# temporary file, printed at the end).
#
#   bench/run-bench.sh [--binary PATH] [--limit SECONDS] [--jobs N]
#                      [--filter REGEX] [--rows FILE] FOLDER
#
# FOLDER holds NAME.in2 files and index.tsv.
set -euo pipefail

binary="$(dirname "$0")/../build/release/karven1"
limit=10
jobs=$(nproc 2>/dev/null || echo 2)
filter='.'
rows=""
while [ $# -gt 1 ]; do
  case "$1" in
    --binary) binary="$2"; shift 2 ;;
    --limit) limit="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    --rows) rows="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: $0 [options] FOLDER" >&2; exit 2; }
folder=$(cd "$1" && pwd)
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
[ -x "$binary" ] || { echo "no binary at $binary" >&2; exit 2; }
[ -n "$rows" ] || rows=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: prints name, n, status, stations, seconds, nodes, peak KiB.
runOne() {
  local binary=$1 folder=$2 limit=$3 work=$4 name=$5 n=$6 c=$7
  local dir="$work/$name"
  mkdir -p "$dir"
  cd "$dir"
  /usr/bin/time -f '%M' -o time.txt "$binary" "$folder/$name.in2" "$c" "$limit" > out.txt 2> err.txt || true
  local status=optimal stations seconds nodes peak
  if grep -q '^TIME OUT!' out.txt; then status=timeout
  elif grep -q '^Too many stations' out.txt; then status=refused
  elif ! grep -q '^Minimal number of stations' out.txt; then status=failed
  fi
  grep -q 'Solution infeasible' out.txt && status=infeasible
  stations=$(sed -n 's/^\(Minimal number of stations\|Best number of stations found\): //p' out.txt)
  seconds=$(sed -n 's/^Time in sec: //p' out.txt)
  nodes=$(sed -n 's/^B&B nodes: *//p' out.txt)
  peak=$(tail -n 1 time.txt)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$n" "$status" "${stations:--}" "${seconds:-0}" "${nodes:-0}" "${peak:-0}"
  cd / && rm -rf "$dir"
}
export -f runOne

tail -n +2 "$folder/index.tsv" | awk -F'\t' -v re="$filter" '$1 ~ re { print $1 "\t" $2 "\t" $3 }' |
  xargs -P "$jobs" -L 1 bash -c 'runOne "$0" "$1" "$2" "$3" "$4" "$5" "$6"' "$binary" "$folder" "$limit" "$work" |
  sort > "$rows"

printf 'limit %s s, %s runs side by side, binary %s\n' "$limit" "$jobs" "$binary"
printf '%6s %9s %8s %8s %10s %10s %14s %12s %10s\n' n instances optimal refused median_s total_s nodes nodes_per_s peak_MiB
sort -t $'\t' -k2,2n -k5,5g "$rows" | awk -F'\t' '
  function flush() {
    if (group == "") return
    median = count ? secs[int((count + 1) / 2)] : 0
    printf "%6s %9d %8d %8d %10.4f %10.2f %14.0f %12.0f %10.1f\n", group, total, optimal, refused, median, sum, nodes,
      (sum > 0 ? nodes / sum : 0), peak / 1024
  }
  $2 != group { flush(); group = $2; total = optimal = refused = count = sum = nodes = peak = 0; delete secs }
  {
    total++
    if ($3 == "optimal") optimal++
    if ($3 == "refused") { refused++; next }
    secs[++count] = $5; sum += $5; nodes += $6
    if ($7 > peak) peak = $7
  }
  END { flush() }'
echo "per-run rows: $rows"
