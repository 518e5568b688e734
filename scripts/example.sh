#!/usr/bin/env bash
# Installs what is missing, builds quillbay and runs it on an example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_TESTS=OFF >/dev/null
cmake --build build --target quillbay
./build/quillbay || true
