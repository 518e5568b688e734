#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 30) from its seed corpus in tests/fuzz/NAME/, with
# the extra libFuzzer flags of tests/fuzz/NAME.flags when that file exists
# (a later flag overrides an earlier one). FUZZ_TARGETS (names separated by
# blanks) runs only those targets. FUZZ_BUILD_DIR names a clang build made
# with -DQB_FUZZ=ON that is already built (CI's sanitizer build), instead of
# building build-fuzz here.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD_DIR:-build-fuzz}
if [ -z "${FUZZ_BUILD_DIR:-}" ]; then
  CC=clang CXX=clang++ cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQB_TESTS=OFF -DQB_FUZZ=ON ${QB_CMAKE_ARGS:-} >/dev/null
  cmake --build $build
fi
shopt -s nullglob
targets=($build/fuzz/*)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }
for target in "${targets[@]}"; do
  name=$(basename "$target")
  [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]] && continue
  corpus=$(mktemp -d)
  [ -d "tests/fuzz/$name" ] && cp -R "tests/fuzz/$name/." "$corpus/"
  flags=()
  [ -f "tests/fuzz/$name.flags" ] && read -r -a flags < "tests/fuzz/$name.flags"
  echo "fuzz: $name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=0 "${flags[@]}" "$corpus" 2>"$corpus.log" || { tail -n 60 "$corpus.log"; exit 1; }
  tail -n 1 "$corpus.log"
  rm -rf "$corpus" "$corpus.log"
done
