#!/usr/bin/env bash
# Builds the flowchart benchmark (release build) and prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=ON >/dev/null
cmake --build "$build" --target flowchart_bench >/dev/null
"$build/flowchart_bench"
