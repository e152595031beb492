#!/usr/bin/env bash
# Builds everything, runs every test, runs the packaged game once end to end (any failed check fails this
# script) and its device demonstration unattended (scripts/demo_checks.sh), then the decomposition library's tests again under the address and undefined-behaviour
# sanitizers, and the engine, plugin and run-time tests under the thread sanitizer.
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

# The packaged game, as ./run.sh runs it: exit status 0 only when every check passed.
./build/release/Source/HSRuntimeSmoke/HSRuntimeSmoke
# The device demonstration unattended: the cycle run, the stage screenshots, headless and windowed (Xvfb).
./scripts/demo_checks.sh
# The demonstration once, after the checks, kept short by the run limit; its log goes to a Saved/ folder of
# its own.
demo_saved=$(mktemp -d)
./build/release/Source/HSRuntimeSmoke/HSRuntimeSmoke -HSDeviceDemo -HSRunSeconds=16 -HSSavedDir="$demo_saved"
grep -q '^HS_DEVICE_DEMO_PASS:' "$demo_saved/Logs/HSRuntimeDemo.log"
rm -rf "$demo_saved"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --preset asan -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
