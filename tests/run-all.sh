#!/usr/bin/env bash
# Builds and runs the whole test suite in two configurations: the Release
# build that users and benchmarks run, and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

for config in release sanitize; do
  if [ "$config" = release ]; then
    flags=(-DCMAKE_BUILD_TYPE=Release)
  else
    flags=(-DCMAKE_BUILD_TYPE=Debug -DKARVEN_SANITIZE=ON)
  fi
  echo "== $config build"
  cmake -S . -B "build/$config" "${flags[@]}" >/dev/null
  cmake --build "build/$config" -j "$jobs"
  echo "== $config tests"
  ctest --test-dir "build/$config" --output-on-failure -j "$jobs"
done
