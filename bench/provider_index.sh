#!/usr/bin/env bash
# Prints how long validating a provider index near its size limit takes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
cmake --build build-bench --target provider_index_bench >/dev/null
build-bench/src/install/provider_index_bench
