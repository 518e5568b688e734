#!/usr/bin/env bash
# Builds quillbay with its tests and runs every test.
# BUILD_DIR picks the build folder; extra cmake options come from QB_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_TESTS=ON ${QB_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
