#!/usr/bin/env bash
# Builds quillbay's test tools and runs the differential tester: random
# portable projects built in C and in Rust must print the same.
#   scripts/diff.sh [--seconds N [--from S]] [--seed S]... [--keep DIR]
# BUILD_DIR picks the build folder (default build). Without options it runs
# for 60 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
[ $# -gt 0 ] || set -- --seconds 60
cmake --build "$build" --target quillbay gen_print make_project >/dev/null
exec bash tests/diff/run.sh "$build/quillbay" "$build/tests/gen_print" "$build/tests/make_project" "$PWD" "$@"
