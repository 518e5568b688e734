#!/usr/bin/env bash
# Prints the front end's figures: lexing and parsing speed and memory on a
# generated 10 MB .qb file (goals: 50 MB/s, memory under 20 times the
# input), and how long `quillbay fmt` takes on a folder of 1,000 files of
# 200 lines each (goal: under 0.5 s).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
cmake --build build-bench --target lang_bench quillbay >/dev/null
build-bench/src/lang/lang_bench parse

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build-bench/src/lang/lang_bench folder "$dir"
qb=$PWD/build-bench/quillbay
ms() { local start end; start=$(date +%s%N); (cd "$dir" && "$qb" "$@" >/dev/null) || true; end=$(date +%s%N); echo $(( (end - start) / 1000000 )); }
check=$(ms fmt -check)
write=$(ms fmt)
again=$(ms fmt)
echo "fmt on 1,000 files of 200 lines (goal: under 500 ms):"
echo "  -check, every file would change: ${check} ms"
echo "  rewriting every file:             ${write} ms (each file is written atomically with an fsync)"
echo "  again, nothing left to change:    ${again} ms"
