#!/usr/bin/env bash
# Builds everything, runs every test, then the decomposition library's tests again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
jobs=$(nproc)

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
# The window test needs a display: a virtual one.
if command -v xvfb-run >/dev/null; then
  xvfb-run -a ./build/release/Engine/Source/Launch/LaunchTests --gtest_filter='GameFrameTest.Windowed*'
fi

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs"
