#!/usr/bin/env bash
# The fuzz smoke run of one harness: every kept regression input once, then
# a short run from the seeds (20 seconds unless FUZZ_SECONDS says otherwise).
# Fails on any crash, hang, leak or sanitizer report.
# Usage: smoke.sh FUZZER HARNESS WORKDIR   (HARNESS: reader, arguments, solver, strict-reader or long-lines)
set -euo pipefail
fuzzer=$1
harness=$2
work=$3/$harness
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
# the solver harness reads problem files as the reader harness does
inputs=$harness
case $harness in solver|strict-reader|long-lines) inputs=reader ;; esac
options=(-timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 "-artifact_prefix=$work/artifacts/" "-dict=$here/$inputs.dict")

regressions=()
if [ -d "$here/regressions/$harness" ]; then
  while IFS= read -r -d '' file; do regressions+=("$file"); done \
    < <(find "$here/regressions/$harness" -type f ! -name '*.md' -print0 | sort -z)
fi
if [ ${#regressions[@]} -gt 0 ]; then
  echo "== $harness: ${#regressions[@]} regression inputs"
  "$fuzzer" "${options[@]}" "${regressions[@]}"
else
  echo "== $harness: no regression inputs"
fi

seeds=("$here/seeds/$inputs")
if [ "$inputs" = reader ]; then seeds+=("$root/examples" "$root/tests/malformed"); fi
echo "== $harness: fuzzing for ${FUZZ_SECONDS:-20} s"
"$fuzzer" "${options[@]}" -max_total_time="${FUZZ_SECONDS:-20}" -print_final_stats=1 "$work/corpus" "${seeds[@]}"
