#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 30) from its seed corpus in tests/fuzz/NAME/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQB_TESTS=OFF -DQB_FUZZ=ON ${QB_CMAKE_ARGS:-} >/dev/null
cmake --build $build
shopt -s nullglob
for target in $build/fuzz/*; do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  [ -d "tests/fuzz/$name" ] && cp -R "tests/fuzz/$name/." "$corpus/"
  echo "fuzz: $name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=0 "$corpus" 2>"$corpus.log" || { tail -n 60 "$corpus.log"; exit 1; }
  tail -n 1 "$corpus.log"
  rm -rf "$corpus" "$corpus.log"
done
