#!/bin/bash
# Every program of tests/programs, turned into a Rust project (only the
# intent's exec changes, to { lang = "Rust" }) and built and run by
# `quillbay apply`, must print what the program folder expects of its C
# build: stdout, stderr and status, per run folder under runs/ or of the
# folder itself. The builds share one cargo target folder and never reach a
# registry.
# Usage: apply_programs_rust.sh QUILLBAY SOURCE_DIR
set -u
qb=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rustup_home=${RUSTUP_HOME:-${HOME:-}/.rustup}
failed=0
fail() { echo "FAIL $name: $*"; failed=1; }

for program in "$src"/tests/programs/*/; do
  program=${program%/}
  name=$(basename "$program")
  root=$work/$name
  mkdir -p "$root/home" "$root/tmp"
  cp -R "$program/project" "$root/project"
  sed -i 's/exec *= *{[^}]*}/exec = { lang = "Rust" }/' "$root/project/intent.qb"
  grep -q 'exec = { lang = "Rust" }' "$root/project/intent.qb" || { fail "no exec to change"; continue; }
  run=(env -i "PATH=$PATH" "HOME=$root/home" "TMPDIR=$root/tmp" "LANG=C.UTF-8" NO_COLOR=1
       "QUILLBAY_PROVIDERS=$src/providers" QUILLBAY_INDEX_FETCH=0
       CARGO_NET_OFFLINE=true "CARGO_TARGET_DIR=$work/cargo-target")
  # The Rust toolchain stays reachable under the run's own HOME.
  [ -d "$rustup_home" ] && run+=("RUSTUP_HOME=$rustup_home")
  (cd "$root/project" && "${run[@]}" "$qb" init && "${run[@]}" "$qb" apply -no-run) >"$root/build.out" 2>&1 ||
    { fail "build"; cat "$root/build.out"; continue; }

  runs=("$program")
  [ -d "$program/runs" ] && runs=("$program"/runs/*/)
  for r in "${runs[@]}"; do
    r=${r%/}
    what=run; [ "$r" != "$program" ] && what="run $(basename "$r")"
    args=(); [ -f "$r/args" ] && mapfile -t args <"$r/args"
    in=/dev/null; [ -e "$r/stdin" ] && in=$r/stdin
    # An unchanged project is not built again: apply says so in one line and
    # a blank one, then the program's own output follows.
    (cd "$root/project" && "${run[@]}" "$qb" apply -- "${args[@]}") <"$in" >"$root/out" 2>"$root/err"
    status=$?
    want=0; [ -f "$r/status" ] && want=$(cat "$r/status")
    [ "$status" = "$want" ] || { fail "$what: status $status, not $want"; cat "$root/out" "$root/err"; continue; }
    if [ "$(head -2 "$root/out")" != "No changes. Your application matches the configuration." ]; then
      fail "$what: apply did not find the project unchanged"; cat "$root/out"; continue
    fi
    tail -n +3 "$root/out" >"$root/program.out"
    for stream in stdout stderr; do
      got=$root/program.out; [ $stream = stderr ] && got=$root/err
      expected=/dev/null; [ -f "$r/$stream" ] && expected=$r/$stream
      diff -u --label "want $stream" --label "got $stream" "$expected" "$got" || fail "$what: $stream differs"
    done
  done
done
exit $failed
