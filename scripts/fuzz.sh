#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer), writes
# their seed corpus and runs each for the given number of seconds on the given number of workers:
# cleave_interface_fuzz (a light game request), cleave_quick_fuzz (the same paths with small settings and
# meshes, many more inputs a second), cleave_validation_fuzz (malformed records, hostile numbers) and
# hullsmith_mesh_fuzz (the plugin's mesh reader, triangle selection and clean-up).
# FUZZ_TARGETS="..." runs only the named ones.
#
#     scripts/fuzz.sh [SECONDS-PER-TARGET] [WORKERS]
#
# The corpus grows in build/fuzz/corpus/<target>. A crash, a leak or a broken promise stops the run,
# leaves the input in build/fuzz/artifacts and makes the script fail. An input slower than FUZZ_TIMEOUT
# seconds (default 10, under the sanitizers) is kept there too and counted; FUZZ_STRICT_TIMEOUTS=1 makes
# such an input fail the script as well. FUZZ_FRESH=1 starts from the seeds alone, in a corpus that is
# thrown away afterwards (a short run then spends no time replaying what earlier runs kept).
# FUZZ_KEEP_GOING=1 lets a long campaign go on past a crash (every crash is kept; the script still fails).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-4}
case "$seconds$workers" in *[!0-9]*) echo "fuzz.sh: SECONDS and WORKERS are whole numbers" >&2; exit 2;; esac

timeout=${FUZZ_TIMEOUT:-10}
strict=${FUZZ_STRICT_TIMEOUTS:-0}
ignore_crashes=0
[ "${FUZZ_KEEP_GOING:-0}" = 1 ] && ignore_crashes=1
case "$timeout" in *[!0-9]*|"") echo "fuzz.sh: FUZZ_TIMEOUT is a whole number of seconds" >&2; exit 2;; esac
build=build/fuzz
fuzzdir="$PWD/Plugins/Hullsmith/Source/ThirdParty/Cleave/Fuzz"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
sanitize="$sanitize -fsanitize-ignorelist=$fuzzdir/SanitizerIgnore.txt"
coverage="-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=$fuzzdir/CoverageIgnore.txt"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHS_LIBRARY_ONLY=OFF -DHS_BUILD_TESTS=OFF -DHS_BUILD_BENCH=OFF -DHS_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="$sanitize $coverage" -DCMAKE_C_FLAGS="$sanitize" >/dev/null
targets=${FUZZ_TARGETS:-cleave_interface_fuzz cleave_quick_fuzz cleave_validation_fuzz hullsmith_mesh_fuzz}
for target in $targets; do
  case "$target" in
    cleave_interface_fuzz|cleave_quick_fuzz|cleave_validation_fuzz|hullsmith_mesh_fuzz) ;;
    *) echo "fuzz.sh: unknown fuzz target $target" >&2; exit 2;;
  esac
done
# shellcheck disable=SC2086 # the list is checked above
seeders=cleave_fuzz_seeds
case " $targets " in *" hullsmith_mesh_fuzz "*) seeders="$seeders hullsmith_mesh_fuzz_seeds";; esac
# shellcheck disable=SC2086
cmake --build "$build" -j "$workers" --target $targets $seeders

mkdir -p "$build/artifacts"
for target in $targets; do
  corpus="$build/corpus/$target"
  if [ "${FUZZ_FRESH:-0}" = 1 ]; then
    corpus="$build/corpus/$target-fresh"
    rm -rf "$corpus"
  fi
  seeds="$build/seeds/$target"
  mkdir -p "$corpus" "$seeds"
  bin="$build/Plugins/Hullsmith/Source/ThirdParty/Cleave/$target"
  max_len=1024
  if [ "$target" = hullsmith_mesh_fuzz ]; then
    bin="$build/Plugins/Hullsmith/Source/HullsmithCore/$target"
    max_len=2048
    "$build/Plugins/Hullsmith/Source/HullsmithCore/hullsmith_mesh_fuzz_seeds" "$seeds"
  else
    kind=interface
    [ "$target" = cleave_validation_fuzz ] && kind=validation
    "$build/Plugins/Hullsmith/Source/ThirdParty/Cleave/cleave_fuzz_seeds" "$seeds" "$kind"
  fi
  # Findings of this run are the artifacts newer than this mark (earlier runs' stay in the folder).
  mark="$build/artifacts/.started-$target"
  touch "$mark"
  echo "== $target: $seconds s on $workers workers"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin" "$corpus" "$seeds" \
    -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len="$max_len" \
    -fork="$workers" -ignore_crashes="$ignore_crashes" -ignore_timeouts=1 -ignore_ooms=0 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 2>&1 | tee "$build/$target.log" | \
    grep -E "^#[0-9]+: cov|ERROR|SUMMARY|stat::|broken promise|Timeout|INFO: exiting" | tail -n 15 || true
  slow=$(find "$build/artifacts" -name "$target-timeout-*" | wc -l)
  echo "$target: slow inputs kept in $build/artifacts (this and earlier runs): $slow"
  if [ "$strict" = 1 ] && [ "$slow" -gt 0 ]; then
    echo "fuzz.sh: $target has inputs slower than $timeout s" >&2
    exit 1
  fi
  if grep -qE "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error|broken promise|deadly signal" "$build/$target.log" ||
     [ -n "$(find "$build/artifacts" -newer "$mark" -name "$target-crash-*" -o -newer "$mark" -name "$target-leak-*")" ]; then
    echo "fuzz.sh: $target found a fault; see $build/$target.log and $build/artifacts" >&2
    exit 1
  fi
done
