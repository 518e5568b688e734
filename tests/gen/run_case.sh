#!/bin/bash
# One generation case: tests/gen/cases/NAME/ holds
#   project/    the configuration (its intent.qb names the language)
#   providers   lines SOURCE=FOLDER (FOLDER inside the case, else from the
#               source tree); without it, DEFAULT_PROVIDER when given
#   overlay/    SOURCE/... files laid over a copy of that provider
#   gen.status, gen.stderr   expected failure of the generation; or
#   main.c      the exact generated text (optional)
#   contains    lines the generated text must hold
#   standards   C standards to build with (default: c99 c11 c17 c23)
#   include/    headers the program includes (-I)
#   args, stdin the program's arguments (one per line) and input
#   stdout, stderr, status   what every build must give (default: nothing, 0)
#   runs/NAME/  several runs of one build, each with its own args, stdin,
#               stdout, stderr and status (instead of those of the case)
# Programs run in a scratch folder, so files they write go away.
# A successful generation is repeated with location spans marked: without
# its markers the text must be the same (gen_print -spans).
# Every standard is built and run (c23 with clang-19 where it is installed:
# older compilers know only c2x); the first one is also built and run
# under AddressSanitizer (leaks checked) and UndefinedBehaviorSanitizer.
# Usage: run_case.sh GEN_PRINT CASE_DIR SOURCE_DIR [DEFAULT_PROVIDER]
set -u
gen=$1 case=$2 src=$3 default_provider=${4:-}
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
providers_file=$case/providers
if [ ! -f "$providers_file" ] && [ -n "$default_provider" ]; then
  providers_file=$work/providers
  echo "$default_provider" >"$providers_file"
fi
if [ -f "$providers_file" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    [ -z "$line" ] && continue
    source=${line%%=*} folder=${line#*=}
    if [ -d "$case/$folder" ]; then folder=$case/$folder; else folder=$src/$folder; fi
    gen_args+=(-provider "$source=$folder")
  done <"$providers_file"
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
# The runs: each folder under runs/ (args, stdin, stdout, stderr, status),
# or the case folder itself.
runs=("$case")
[ -d "$case/runs" ] && runs=("$case"/runs/*/)
first=${standards%% *}
for std in $standards sanitized; do
  mode=plain
  [ "$std" = sanitized ] && { std=$first mode=sanitized; }
  compiler=${QUILLBAY_CC:-cc}
  [ "$std" = c23 ] && [ -z "${QUILLBAY_CC:-}" ] && command -v clang-19 >/dev/null && compiler=clang-19
  QUILLBAY_CC=$compiler bash "$here/build_c.sh" "$work/main.c" "$work/app" "$std" "$mode" "${extra[@]}" ||
    { cat -n "$work/main.c" >&2; fail "$std $mode build"; }
  for run in "${runs[@]}"; do
    run=${run%/}
    what="$std $mode"
    [ "$run" != "$case" ] && what="$what, run $(basename "$run")"
    args_file=-; [ -f "$run/args" ] && args_file=$run/args
    stdin_file=-; [ -e "$run/stdin" ] && stdin_file=$run/stdin
    want_status=0; [ -f "$run/status" ] && want_status=$(cat "$run/status")
    (cd "$work" && bash "$here/run_c.sh" "$work/app" "$args_file" "$stdin_file" "$work/out" "$work/err")
    status=$?
    [ "$status" = "$want_status" ] || { cat "$work/err" >&2; fail "$what: status $status, not $want_status"; }
    same "$run/stdout" "$work/out" "$what stdout"
    same "$run/stderr" "$work/err" "$what stderr"
  done
done
