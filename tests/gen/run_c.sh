#!/bin/bash
# Runs a built program with the case's arguments (one per line) and input,
# its output and error into files; exits with the program's status.
#   run_c.sh PROGRAM ARGS_FILE|- STDIN_FILE|- OUT ERR
# Sanitized builds check for leaks.
set -u
prog=$1 args_file=$2 stdin_file=$3 out=$4 err=$5
args=()
if [ "$args_file" != - ]; then
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done <"$args_file"
fi
[ "$stdin_file" = - ] && stdin_file=/dev/null
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  "$prog" "${args[@]}" <"$stdin_file" >"$out" 2>"$err"
