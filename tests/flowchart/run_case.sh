#!/usr/bin/env bash
# Runs one flowchart golden case: feeds NAME.mmd to the drawing driver with
# the options in NAME.args and compares standard output with NAME.out, or
# standard error with NAME.err (then the status must be 1).
# With UPDATE=1 it rewrites the expected file instead.
set -u
draw=$1
case_file=$2
base=${case_file%.mmd}
args=()
[ -f "$base.args" ] && read -r -a args < "$base.args"
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$draw" "${args[@]}" < "$case_file" > "$out" 2> "$err"
status=$?
if [ -f "$base.err" ]; then
  [ "${UPDATE:-0}" = 1 ] && cp "$err" "$base.err"
  if [ $status -ne 1 ]; then echo "expected status 1, got $status"; cat "$out"; exit 1; fi
  diff -u "$base.err" "$err" || exit 1
else
  [ "${UPDATE:-0}" = 1 ] && cp "$out" "$base.out"
  if [ $status -ne 0 ]; then echo "expected status 0, got $status"; cat "$err"; exit 1; fi
  diff -u "$base.out" "$out" || exit 1
fi
