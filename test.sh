#!/usr/bin/env bash
# Builds everything, runs every test, then the decomposition library's tests again under the sanitizers,
# then a short run of its fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
jobs=$(nproc)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs"

# A short fuzz run (about a minute): crashes, leaks and broken promises fail it; slow inputs are counted.
FUZZ_FRESH=1 FUZZ_TIMEOUT=60 ./scripts/fuzz.sh 45 "$(( jobs < 4 ? jobs : 4 ))"
