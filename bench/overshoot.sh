#!/usr/bin/env bash
# Measures how far runs overshoot their time limit: runs every instance of a
# folder (NAME.in2 files and index.tsv with name, n, c) with the given limit,
# several side by side, and prints per run the elapsed wall-clock seconds
# minus the limit for the runs that timed out, then the worst and the median.
# With --upper K, runs get K as their fifth argument (a starting upper bound),
# for instances whose formula bound exceeds the station limit.
#
#   bench/overshoot.sh [--binary PATH] [--limit SECONDS] [--jobs N]
#                      [--filter REGEX] [--upper K] FOLDER
set -euo pipefail

binary="$(dirname "$0")/../build/release/karven1"
limit=1
jobs=$(nproc 2>/dev/null || echo 2)
filter='.'
upper=""
while [ $# -gt 1 ]; do
  case "$1" in
    --binary) binary="$2"; shift 2 ;;
    --limit) limit="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    --upper) upper="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: $0 [options] FOLDER" >&2; exit 2; }
folder=$(cd "$1" && pwd)
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

runOne() {
  local binary=$1 folder=$2 limit=$3 work=$4 upper=$5 name=$6 c=$7
  local dir="$work/$name" args
  mkdir -p "$dir" && cd "$dir"
  args=("$folder/$name.in2" "$c" "$limit")
  [ -n "$upper" ] && args+=(0 "$upper")
  /usr/bin/time -f '%e %M' -o time.txt "$binary" "${args[@]}" > out.txt 2>&1 || true
  local status=done
  grep -q '^TIME OUT!' out.txt && status=timeout
  grep -q '^Too many stations' out.txt && status=refused
  read -r wall peak < time.txt
  printf '%s\t%s\t%s\t%s\n' "$name" "$status" "$wall" "$peak"
  cd / && rm -rf "$dir"
}
export -f runOne

tail -n +2 "$folder/index.tsv" | awk -F'\t' -v re="$filter" '$1 ~ re { print $1 "\t" $3 }' |
  xargs -P "$jobs" -L 1 bash -c 'runOne "$0" "$1" "$2" "$3" "$4" "$5" "$6"' "$binary" "$folder" "$limit" "$work" "$upper" |
  sort -t $'\t' -k3,3gr > "$work/rows.tsv"

awk -F'\t' -v limit="$limit" '
  $2 == "timeout" { over[++k] = $3 - limit; name[k] = $1 }
  { if ($4 > peak) peak = $4; runs++; if ($2 == "refused") refused++ }
  END {
    printf "runs %d, refused %d, timed out %d at a limit of %s s, peak %.1f MiB\n", runs, refused, k, limit, peak / 1024
    if (k == 0) exit
    printf "worst overshoot %.2f s (%s); median %.2f s\n", over[1], name[1], over[int((k + 1) / 2)]
    for (i = 1; i <= k && i <= 5; i++) printf "  %s %.2f s\n", name[i], over[i]
  }' "$work/rows.tsv"
