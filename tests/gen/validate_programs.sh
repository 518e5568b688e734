#!/bin/bash
# Every program of tests/programs passes `quillbay validate` in its C form.
# The projects name no provider, so they are portable and validate also runs
# their Rust generation pass: a Rust template that cannot be expanded for one
# of them fails here.
# Usage: validate_programs.sh QUILLBAY SOURCE_DIR
set -u
qb=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for program in "$src"/tests/programs/*/; do
  name=$(basename "$program")
  root=$work/$name
  mkdir -p "$root/home" "$root/tmp"
  cp -R "$program/project" "$root/project"
  run=(env -i "PATH=$PATH" "HOME=$root/home" "TMPDIR=$root/tmp" "LANG=C.UTF-8" NO_COLOR=1
       "QUILLBAY_PROVIDERS=$src/providers" QUILLBAY_INDEX_FETCH=0)
  (cd "$root/project" && "${run[@]}" "$qb" init) >"$root/init.out" 2>&1 ||
    { echo "FAIL $name: init"; cat "$root/init.out"; failed=1; continue; }
  (cd "$root/project" && "${run[@]}" "$qb" validate) >"$root/out" 2>"$root/err"
  status=$?
  if [ $status != 0 ] || [ "$(cat "$root/out")" != "Success! The configuration is valid." ] || [ -s "$root/err" ]; then
    echo "FAIL $name: validate status $status"
    cat "$root/out" "$root/err"
    failed=1
  fi
done
exit $failed
