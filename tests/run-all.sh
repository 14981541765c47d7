#!/usr/bin/env bash
# Builds and runs the whole test suite in two configurations: the Release
# build that users and benchmarks run, and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then the tests of the threads under
# ThreadSanitizer. Then, when clang++ and its fuzzer runtime are
# there, a third configuration builds the libFuzzer harnesses and runs their
# smoke test (the kept regression inputs and 20 seconds of fuzzing each).
# Outside tools that are not there are noted, and what needs them is skipped:
# GNU parallel (the job list run under it), script (the progress bar on a
# terminal), xmllint (the second reader of the pictures), clang++ with its
# fuzzer runtime (the fuzz smoke run), and
# pybind11, pytest and the Python headers (the Python module and its tests).
# JOBS=N sets the parallelism of the builds and tests (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

if ! parallel --version 2>/dev/null | grep 'GNU parallel' >/dev/null; then
  echo "note: GNU parallel not found: BatchCluster.PlanRunsUnderParallelAndMerges is skipped (apt-get install parallel)"
fi
if ! command -v script >/dev/null 2>&1; then
  echo "note: script not found: the terminal part of BatchProgress.PlainLinesOrTerminalBar is skipped (apt-get install bsdutils)"
fi
if ! command -v xmllint >/dev/null 2>&1; then
  echo "note: xmllint not found: LineSvg.XmllintAcceptsThePictures is skipped (apt-get install libxml2-utils)"
fi

# The Python module is built and tested for Debian's interpreter, to which
# the packages of pybind11 and pytest belong, even when another python3
# comes first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
python_ready=
if [ -n "$python" ] && "$python" -c 'import pybind11, pytest' >/dev/null 2>&1 &&
  [ -f "$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')/Python.h" ]; then
  python_ready=1
else
  echo "note: pybind11, pytest or the Python headers not found for ${python:-python3}: the Python module and its tests are skipped (apt-get install pybind11-dev python3-pybind11 python3-pytest python3-dev)"
fi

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

# ThreadSanitizer over the tests of the parallel search (small and medium
# lines), when its runtime starts on this machine (some kernels' address
# layouts refuse it).
tsanProbe=$(mktemp -d)
printf '#include <thread>\nint main() { std::thread([] {}).join(); }\n' >"$tsanProbe/probe.cpp"
if g++ -fsanitize=thread "$tsanProbe/probe.cpp" -o "$tsanProbe/probe" >/dev/null 2>&1 && "$tsanProbe/probe" >/dev/null 2>&1; then
  echo "== thread sanitizer build"
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVEN_TSAN=ON -DKARVEN_TESTS=OFF >/dev/null
  cmake --build build/tsan -j "$jobs" --target karvenThreadTests
  echo "== thread sanitizer tests"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build/tsan --output-on-failure -j 2
else
  echo "note: ThreadSanitizer does not build or start here: the tests of the threads under it are skipped"
fi
rm -rf "$tsanProbe"

echo "== python module"
if [ -n "$python_ready" ]; then
  cmake -S . -B build/python -DCMAKE_BUILD_TYPE=Release -DKARVEN_PYTHON=ON -DKARVEN_TESTS=OFF \
    -DPython3_EXECUTABLE="$python" >/dev/null
  cmake --build build/python -j "$jobs" --target karvenPython karven
  echo "== python tests"
  PYTHONPATH="$PWD/build/python/python" KARVEN_PROGRAM="$PWD/build/python/karven" PYTHONDONTWRITEBYTECODE=1 \
    "$python" -m pytest -q -p no:cacheprovider tests/python
else
  echo "note: the Python module and its tests are skipped (see the note above)"
fi

echo "== fuzz build"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "note: clang++ not found: the fuzz smoke run is skipped"
elif ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  echo "note: clang++ cannot link -fsanitize=fuzzer (no fuzzer runtime): the fuzz smoke run is skipped"
else
  cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DKARVEN_FUZZ=ON -DKARVEN_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs" --target readerFuzz argumentFuzz solverFuzz strictReaderFuzz longLineFuzz
  echo "== fuzz smoke tests"
  ctest --test-dir build/fuzz --output-on-failure -j 2
fi
