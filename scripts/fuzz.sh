#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 30) from its seed corpus in tests/fuzz/NAME/, with
# the extra libFuzzer flags of tests/fuzz/NAME.flags when that file exists
# (a later flag overrides an earlier one). FUZZ_TARGETS (names separated by
# blanks) runs only those targets; FUZZ_JOBS of them run at a time.
# FUZZ_BUILD_DIR names a clang build made with -DQB_FUZZ=ON that is already
# built (CI's sanitizer build), instead of building build-fuzz here.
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
# fuzz_one TARGET: one target's bounded run; its last line, or the tail of
# its log when it finds something.
fuzz_one() {
  local target=$1 name corpus flags=()
  name=$(basename "$target")
  corpus=$(mktemp -d)
  [ -d "tests/fuzz/$name" ] && cp -R "tests/fuzz/$name/." "$corpus/"
  [ -f "tests/fuzz/$name.flags" ] && read -r -a flags < "tests/fuzz/$name.flags"
  if ! ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=0 "${flags[@]}" "$corpus" 2>"$corpus.log"; then
    echo "fuzz: $name FAILED"
    tail -n 60 "$corpus.log"
    return 1
  fi
  echo "fuzz: $name for ${seconds}s: $(tail -n 1 "$corpus.log")"
  rm -rf "$corpus" "$corpus.log"
}

# Each target is one process on one core: FUZZ_JOBS (default: the number of
# cores) run side by side, each for its full time.
jobs_max=${FUZZ_JOBS:-$(nproc)}
running=0 failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]] && continue
  if [ $running -ge "$jobs_max" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
