#!/usr/bin/env bash
# Builds the release preset and runs the packaged game HSRuntimeSmoke headless. Its exit status is the game's:
# 0 only when every check passed. Options pass through to the game (say, -HSDeviceDemo). The build's own
# output goes to standard error, so standard output is the game's report alone.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target HSRuntimeSmoke >&2
exec ./build/release/Source/HSRuntimeSmoke/HSRuntimeSmoke "$@"
