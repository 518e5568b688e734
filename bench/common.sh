# The start every benchmark shares: a Release build of the named targets
# and a scratch folder, removed at exit unless QB_BENCH_KEEP is set.
# Sets src (the source tree), build (the build folder), qb (the tool, or
# QB_BENCH_TOOL when set: another build to compare with) and dir.
bench_start() {
  cd "$(dirname "${BASH_SOURCE[1]}")/.."
  src=$PWD
  build=$src/build-bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
  qb=${QB_BENCH_TOOL:-$build/quillbay}
  dir=$(mktemp -d)
  trap '[ -n "${QB_BENCH_KEEP:-}" ] || rm -rf "$dir"' EXIT
}
