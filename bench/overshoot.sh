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
#
# With --long-lines instead of a folder, runs karven (default
# build/release/karven) on generated long lines, one at a time, at each
# limit given (--limit S, repeatable; default 1 and 10), and prints per run
# the limit, the kind of line, the wall-clock seconds (reading included),
# the solve's own seconds, the status and whether it says it was cut short:
#
#   bench/overshoot.sh --long-lines [--binary PATH] [--limit S]...
set -euo pipefail

if [ "${1:-}" = "--long-lines" ]; then
  shift
  binary="$(dirname "$0")/../build/release/karven"
  limits=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --binary) binary="$2"; shift 2 ;;
      --limit) limits+=("$2"); shift 2 ;;
      *) echo "unknown option $1" >&2; exit 2 ;;
    esac
  done
  [ ${#limits[@]} -gt 0 ] || limits=(1 10)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # kind name, then the awk program that writes its tagged file (n tasks,
  # a fixed seed), then the cycle time
  tagged() {  # n, awk expression of the time of task j, arcs: none, chain or near
    awk -v n="$1" -v arcs="$3" 'BEGIN {
      srand(1); print "<number of tasks>"; print n; print "<task times>"
      for (j = 1; j <= n; j++) print j, '"$2"'
      print "<precedence relations>"
      if (arcs == "chain") for (j = 1; j < n; j++) print j "," j + 1
      if (arcs == "near") for (j = 1; j + 50 <= n; j += 2) print j "," j + 1 + int(rand() * 50)
      print "<end>" }'
  }
  tagged 2000000 '1 + int(rand() * 200)' near > "$work/2M-tasks.alb"
  tagged 100000 1000 none > "$work/100k-tasks-of-c.alb"
  tagged 100000 '1 + int(rand() * 200)' none > "$work/100k-in-one-station.alb"
  tagged 100000 '1 + j % 7' chain > "$work/chain-of-100k.alb"
  tagged 400000 '1 + int(rand() * 200)' none > "$work/400k-no-arcs.alb"
  printf 'limit\tkind\twall\tsolve\tstatus\tcut short\n'
  for limit in "${limits[@]}"; do
    for kind in 2M-tasks:1000 100k-tasks-of-c:1000 100k-in-one-station:1000000000000000 chain-of-100k:1000 \
                400k-no-arcs:1000; do
      name=${kind%%:*} c=${kind#*:}
      start=$(date +%s.%N)
      "$binary" -j 1 --memory 1500 -q -t "$limit" -c "$c" --json "$work/out.json" "$work/$name.alb" \
        > /dev/null 2> "$work/err.txt" || true
      end=$(date +%s.%N)
      field() { grep -o "\"$1\": *[^,]*" "$work/out.json" 2>/dev/null | head -1 | sed 's/.*: *//; s/"//g' || true; }
      status=$(field status) seconds=$(field seconds) cut=$(field timed_out)
      [ -n "$status" ] || status="died: $(tail -c 80 "$work/err.txt" | tr '\n' ' ')"
      printf '%s\t%s\t%.2f\t%.2f\t%s\t%s\n' "$limit" "$name" "$(echo "$end - $start" | bc)" "${seconds:-0}" \
        "$status" "${cut:--}"
      rm -f "$work/out.json"
    done
  done
  exit 0
fi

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
