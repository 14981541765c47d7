#!/usr/bin/env bash
# Compares two karven1 builds side by side on the same instances: each
# instance is run by both binaries back to back (alternating which goes
# first), several instances at a time. Prints per group of equal n:
# instances, proven optimal, total and median seconds and nodes per second of
# each build, the ratio old/new of the time per instance (median and
# geometric mean over the instances where either build needs 10 ms or more),
# and peak memory. Every printed line but the elapsed time, and the results
# line but its seconds field, must be identical for every instance that both
# builds finish; the script checks this and fails loudly otherwise.
#
#   bench/compare.sh [--limit SECONDS] [--jobs N] [--filter REGEX] OLD NEW FOLDER
#
# FOLDER holds NAME.in2 files and index.tsv (name, n, c, ...).
set -euo pipefail

limit=10
jobs=$(( $(nproc 2>/dev/null || echo 2) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
filter='.'
while [ $# -gt 3 ]; do
  case "$1" in
    --limit) limit="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -eq 3 ] || { echo "usage: $0 [options] OLD NEW FOLDER" >&2; exit 2; }
absolute() { (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd)" "$(basename "$1")"); }
old=$(absolute "$1")
new=$(absolute "$2")
folder=$(cd "$3" && pwd)
for b in "$old" "$new"; do [ -x "$b" ] || { echo "no binary at $b" >&2; exit 2; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One instance, both builds. Prints: name n index and, per build, status,
# seconds, nodes, peak KiB; then "same" or "DIFFERENT".
runPair() {
  local old=$1 new=$2 folder=$3 limit=$4 work=$5 index=$6 name=$7 n=$8 c=$9
  local dir="$work/$name" row="$name"$'\t'"$n" first second which
  mkdir -p "$dir/old" "$dir/new"
  if [ $((index % 2)) -eq 0 ]; then first=old; second=new; else first=new; second=old; fi
  for which in $first $second; do
    local binary=$old
    [ "$which" = new ] && binary=$new
    (cd "$dir/$which" && /usr/bin/time -f '%M' -o time.txt "$binary" "$folder/$name.in2" "$c" "$limit" > out.txt 2>&1 || true)
  done
  for which in old new; do
    local d="$dir/$which" status=optimal
    grep -q '^TIME OUT!' "$d/out.txt" && status=timeout
    grep -q '^Too many stations' "$d/out.txt" && status=refused
    grep -q '^Minimal number of stations\|^TIME OUT!\|^Too many stations' "$d/out.txt" || status=failed
    grep -q 'Solution infeasible' "$d/out.txt" && status=infeasible
    row+=$'\t'"$status"$'\t'"$(sed -n 's/^Time in sec: //p' "$d/out.txt" | head -1)"
    row+=$'\t'"$(sed -n 's/^B&B nodes: *//p' "$d/out.txt" | head -1)"$'\t'"$(tail -n 1 "$d/time.txt")"
    grep -v '^Time in sec: ' "$d/out.txt" > "$d/lines.txt"
    if [ -f "$d/KRV1 for SALBP-1.out" ]; then cut -f 1-3,5- "$d/KRV1 for SALBP-1.out" >> "$d/lines.txt"; fi
  done
  if cmp -s "$dir/old/lines.txt" "$dir/new/lines.txt"; then row+=$'\tsame'; else row+=$'\tDIFFERENT'; fi
  printf '%s\n' "$row"
  rm -rf "$dir"
}
export -f runPair

tail -n +2 "$folder/index.tsv" | awk -F'\t' -v re="$filter" '$1 ~ re { print ++k "\t" $1 "\t" $2 "\t" $3 }' |
  xargs -P "$jobs" -L 1 bash -c 'runPair "$0" "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$8"' "$old" "$new" "$folder" "$limit" "$work" |
  sort > "$work/rows.tsv"

printf 'old %s\nnew %s\nlimit %s s, %s pairs side by side\n' "$old" "$new" "$limit" "$jobs"
# columns: 1 name 2 n | old: 3 status 4 s 5 nodes 6 KiB | new: 7 status 8 s 9 nodes 10 KiB | 11 same
sort -t $'\t' -k2,2n "$work/rows.tsv" | awk -F'\t' '
  function median(a, k,   i, j, t) {
    for (i = 2; i <= k; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return k ? (k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2) : 0
  }
  function flush(   mo, mn, mr) {
    if (group == "") return
    mo = median(so, count); mn = median(sn, count); mr = median(ratio, rc)
    printf "%6s %5d  opt %4d %4d  total_s %9.2f %9.2f  median_s %7.4f %7.4f  nodes/s %10.0f %10.0f  ratio med %6.2f geo %6.2f (%d)  peak_MiB %7.1f %7.1f\n",
      group, count, oo, on, to, tn, mo, mn, (to > 0 ? nodo / to : 0), (tn > 0 ? nodn / tn : 0), mr,
      (rc ? exp(lsum / rc) : 0), rc, po / 1024, pn / 1024
  }
  $2 != group { flush(); group = $2; count = oo = on = to = tn = nodo = nodn = rc = lsum = po = pn = 0; delete so; delete sn; delete ratio }
  $3 == "refused" { next }
  {
    count++
    so[count] = $4; sn[count] = $8; to += $4; tn += $8; nodo += $5; nodn += $9
    if ($3 == "optimal") oo++
    if ($7 == "optimal") on++
    if ($6 > po) po = $6
    if ($10 > pn) pn = $10
    if (($4 >= 0.01 || $8 >= 0.01) && $3 == "optimal" && $7 == "optimal") {
      r = ($4 > 0.0005 ? $4 : 0.0005) / ($8 > 0.0005 ? $8 : 0.0005); ratio[++rc] = r; lsum += log(r)
    }
    if ($3 == "optimal" && $7 == "optimal" && $11 != "same") bad = bad $1 " "
  }
  END {
    flush()
    if (bad != "") { print "OUTPUT DIFFERS between the builds on: " bad; exit 1 }
    print "identical output on every instance both builds finish"
  }'
