#!/usr/bin/env bash
# Builds the release preset and runs the program. Until the game exists this is the decomposition
# library's benchmark, over its built-in solids and the shared meshes when they are beside the checkout.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target cleave_bench
folders=()
[ -d ../shared/meshes ] && folders+=(../shared/meshes)
exec ./build/release/bench/cleave_bench "$@" "${folders[@]}"
