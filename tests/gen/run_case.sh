#!/bin/bash
# One generation case: tests/gen/cases/NAME/ holds
#   project/    the configuration (its intent.qb names the language)
#   providers   lines SOURCE=FOLDER (FOLDER inside the case, else from the
#               source tree)
#   overlay/    SOURCE/... files laid over a copy of that provider
#   gen.status, gen.stderr   expected failure of the generation; or
#   main.c      the exact generated text (optional)
#   contains    lines the generated text must hold
#   standards   C standards to build with (default: c99 c11 c17 c23)
#   include/    headers the program includes (-I)
#   args, stdin the program's arguments (one per line) and input
#   stdout, stderr, status   what every build must give (default: nothing, 0)
# A successful generation is repeated with location spans marked: without
# its markers the text must be the same (gen_print -spans).
# Every standard is built and run; the first one is also built and run
# under AddressSanitizer (leaks checked) and UndefinedBehaviorSanitizer.
# Usage: run_case.sh GEN_PRINT CASE_DIR SOURCE_DIR
set -u
gen=$1 case=$2 src=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $(basename "$case"): $*" >&2; exit 1; }

same() {  # same EXPECTED_FILE|"" ACTUAL_FILE WHAT
  local expected=$1 actual=$2 what=$3
  if [ -n "$expected" ] && [ -f "$expected" ]; then
    diff -u "$expected" "$actual" >&2 || fail "$what differs"
  elif [ -s "$actual" ]; then
    cat "$actual" >&2
    fail "unexpected $what"
  fi
}

gen_args=()
if [ -f "$case/providers" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    [ -z "$line" ] && continue
    source=${line%%=*} folder=${line#*=}
    if [ -d "$case/$folder" ]; then folder=$case/$folder; else folder=$src/$folder; fi
    gen_args+=(-provider "$source=$folder")
  done <"$case/providers"
fi
[ -d "$case/overlay" ] && gen_args+=(-overlay "$case/overlay")
cp -R "$case/project" "$work/project"

"$gen" -spans "${gen_args[@]}" "$work/project" >"$work/main.c" 2>"$work/gen.stderr"
gen_status=$?
if [ -f "$case/gen.status" ]; then
  [ "$gen_status" = "$(cat "$case/gen.status")" ] || { cat "$work/gen.stderr" >&2; fail "generation status $gen_status"; }
  same "$case/gen.stderr" "$work/gen.stderr" "generation stderr"
  exit 0
fi
[ "$gen_status" = 0 ] || { cat "$work/gen.stderr" >&2; fail "generation status $gen_status"; }
same "" "$work/gen.stderr" "generation stderr"
[ -f "$case/main.c" ] && { diff -u "$case/main.c" "$work/main.c" >&2 || fail "generated text differs"; }
if [ -f "$case/contains" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    grep -qF -- "$line" "$work/main.c" || { cat "$work/main.c" >&2; fail "generated text lacks: $line"; }
  done <"$case/contains"
fi

standards="c99 c11 c17 c23"
[ -f "$case/standards" ] && standards=$(cat "$case/standards")
extra=()
[ -d "$case/include" ] && extra+=(-I "$case/include")
args_file=-; [ -f "$case/args" ] && args_file=$case/args
stdin_file=-; [ -f "$case/stdin" ] && stdin_file=$case/stdin
want_status=0; [ -f "$case/status" ] && want_status=$(cat "$case/status")
first=${standards%% *}
for std in $standards sanitized; do
  mode=plain
  [ "$std" = sanitized ] && { std=$first mode=sanitized; }
  what="$std $mode"
  bash "$here/build_c.sh" "$work/main.c" "$work/app" "$std" "$mode" "${extra[@]}" || { cat -n "$work/main.c" >&2; fail "$what build"; }
  bash "$here/run_c.sh" "$work/app" "$args_file" "$stdin_file" "$work/out" "$work/err"
  status=$?
  [ "$status" = "$want_status" ] || { cat "$work/err" >&2; fail "$what: status $status, not $want_status"; }
  same "$case/stdout" "$work/out" "$what stdout"
  same "$case/stderr" "$work/err" "$what stderr"
done
