#!/bin/bash
# Differential run: random portable projects (make_project), each generated
# in C and in Rust, built, run, and compared: stdout, stderr and status must
# be the same. Every project must also pass `quillbay validate`. The C
# program is built with warnings as errors and run under the sanitizers
# (leaks checked).
#
#   run.sh QUILLBAY GEN_PRINT MAKE_PROJECT SOURCE_DIR [--seed S]... [--seconds N [--from S]] [--keep DIR]
#
# --seed S     run this seed (may be given several times)
# --seconds N  run seeds one after another until N seconds have passed
# --from S     the first seed of that run (default: a random one, printed)
# --keep DIR   copy each disagreeing project there (default: none kept)
# Exits 1 when any project disagrees or fails to build or validate.
set -u
qb=$(readlink -f "$1") gen=$(readlink -f "$2") make=$(readlink -f "$3") src=$(readlink -f "$4")
shift 4
seeds=() seconds=0 from= keep=
while [ $# -gt 0 ]; do
  case $1 in
  --seed) seeds+=("$2"); shift 2 ;;
  --seconds) seconds=$2; shift 2 ;;
  --from) from=$2; shift 2 ;;
  --keep) keep=$2; shift 2 ;;
  *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rustup_home=${RUSTUP_HOME:-${HOME:-}/.rustup}
failed=0 count=0

# one SEED: 0 when both languages agree
one() {
  local seed=$1 dir=$work/$1
  rm -rf "$dir"
  mkdir -p "$dir/c" "$dir/rust" "$dir/home" "$dir/tmp"
  "$make" "$seed" "$dir/c" || return 1
  cp -R "$dir/c/." "$dir/rust/"
  sed 's/exec = { lang = "C", standard = "c11" }/exec = { lang = "Rust" }/' "$dir/c/intent.qb" >"$dir/rust/intent.qb"

  local env=(env -i "PATH=$PATH" "HOME=$dir/home" "TMPDIR=$dir/tmp" "LANG=C.UTF-8" NO_COLOR=1
             "QUILLBAY_PROVIDERS=$src/providers" QUILLBAY_INDEX_FETCH=0)
  [ -d "$rustup_home" ] && env+=("RUSTUP_HOME=$rustup_home")
  cp -R "$dir/c" "$dir/check"
  if ! (cd "$dir/check" && "${env[@]}" "$qb" init && "${env[@]}" "$qb" validate) >"$dir/validate.out" 2>&1; then
    echo "seed $seed: validate refused the project"; cat "$dir/validate.out"; return 1
  fi

  "$gen" -provider "Quillbay/c=$src/providers/Quillbay/c/2.3.0" "$dir/c" >"$dir/main.c" 2>"$dir/gen.err" ||
    { echo "seed $seed: C generation failed"; cat "$dir/gen.err"; return 1; }
  "$gen" -provider "Quillbay/rust=$src/providers/Quillbay/rust/2.3.0" "$dir/rust" >"$dir/main.rs" 2>"$dir/gen.err" ||
    { echo "seed $seed: Rust generation failed"; cat "$dir/gen.err"; return 1; }
  bash "$here/../gen/build_c.sh" "$dir/main.c" "$dir/app_c" c11 sanitized 2>"$dir/build.err" ||
    { echo "seed $seed: C build failed"; cat "$dir/build.err"; return 1; }
  "${env[@]}" rustc --edition=2021 -C overflow-checks=on -o "$dir/app_rust" "$dir/main.rs" 2>"$dir/build.err" ||
    { echo "seed $seed: Rust build failed"; cat "$dir/build.err"; return 1; }

  local lang status_c status_rust
  (cd "$dir/tmp" && bash "$here/../gen/run_c.sh" "$dir/app_c" - - "$dir/out_c" "$dir/err_c")
  status_c=$?
  (cd "$dir/tmp" && "$dir/app_rust" </dev/null >"$dir/out_rust" 2>"$dir/err_rust")
  status_rust=$?
  local same=1
  [ "$status_c" = "$status_rust" ] || { echo "seed $seed: status $status_c from C, $status_rust from Rust"; same=0; }
  for stream in out err; do
    diff -u --label "C std$stream" --label "Rust std$stream" "$dir/${stream}_c" "$dir/${stream}_rust" || same=0
  done
  [ $same = 1 ] && return 0
  echo "seed $seed: C and Rust disagree"
  if [ -n "$keep" ]; then
    mkdir -p "$keep/seed-$seed"
    cp -R "$dir/c/." "$keep/seed-$seed/"
    cp "$dir/main.c" "$dir/main.rs" "$keep/seed-$seed/"
  fi
  return 1
}

run_seed() {
  count=$((count + 1))
  one "$1" || failed=1
  rm -rf "${work:?}/$1"
}

for seed in "${seeds[@]}"; do run_seed "$seed"; done
if [ "$seconds" -gt 0 ]; then
  end=$((SECONDS + seconds))
  seed=${from:-$(( (RANDOM << 15 | RANDOM) ))}
  echo "starting at seed $seed"
  while [ $SECONDS -lt $end ]; do
    run_seed "$seed"
    seed=$((seed + 1))
  done
fi
echo "$count projects, $([ $failed = 0 ] && echo "all agree" || echo "disagreements above")"
exit $failed
