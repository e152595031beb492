#!/usr/bin/env bash
# Builds everything and runs every test; runs the packaged game once and its device demonstration
# unattended (scripts/demo_checks.sh: the cycle run, the stage screenshots, headless and under Xvfb); then the
# decomposition library's tests again under the address and undefined-behaviour sanitizers, the engine, plugin
# and run-time tests under the thread sanitizer, and a short run of the library's fuzz target.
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

# A short fuzz run (about a minute): crashes, leaks and broken promises fail it; slow inputs are counted.
# The quick, validation and mesh clean-up targets only: the game-sized one makes a few inputs a second, too
# few to tell anything in a minute (scripts/fuzz.sh without FUZZ_TARGETS runs it too).
FUZZ_FRESH=1 FUZZ_TIMEOUT=60 FUZZ_TARGETS="cleave_quick_fuzz cleave_validation_fuzz hullsmith_mesh_fuzz" \
  ./scripts/fuzz.sh 20 "$(( jobs < 4 ? jobs : 4 ))"
