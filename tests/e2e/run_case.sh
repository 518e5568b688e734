#!/usr/bin/env bash
# Runs one end-to-end case against the real binary.
#
# A case folder holds:
#   cmd      the arguments after "quillbay", as shell words (may use $WORK,
#            $HOME, $TMPDIR, $SRC); one line
#   project/ copied into the working folder before the run (optional)
#   env      extra KEY=VALUE lines for the environment (optional; may use
#            $HOME, $WORK, $SRC, and $CARGO_SHARED: the cargo target folder
#            that Rust cases share, so each compiles into one place)
#   setup    bash run in the working folder before the command (optional)
#   stdin    fed to standard input (default: empty)
#   stdout, stderr, status
#            what the run must print and return (missing: empty, empty, 0)
#   check    bash run in the working folder afterwards; must exit 0 (optional)
#   timeout  seconds the command may take; it is killed after that and the
#            case fails (optional; use it where a hang is the fault)
#
# In the output, the run's folders are written as <WORK>, <HOME>, <TMP>, and
# the source tree as <SRC>.
set -u
qb=$1
case_dir=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/qb-e2e.XXXXXX")
trap 'chmod -R u+rwx "$root" 2>/dev/null; rm -rf "$root"' EXIT
mkdir -p "$root/work" "$root/home" "$root/tmp"
if [ -d "$case_dir/project" ]; then
  cp -R "$case_dir/project/." "$root/work/"
fi

run_env=(env -i "PATH=$PATH" "HOME=$root/home" "TMPDIR=$root/tmp" "NO_COLOR=1" "LANG=C.UTF-8"
         "WORK=$root/work" "SRC=$src" "QB=$qb" "CASE=$case_dir")
# The Rust toolchain stays reachable under the case's own HOME.
rustup_home=${RUSTUP_HOME:-${HOME:-}/.rustup}
[ -d "$rustup_home" ] && run_env+=("RUSTUP_HOME=$rustup_home")
cargo_shared=${QB_E2E_CARGO_TARGET_DIR:-$root/cargo-target}
if [ -f "$case_dir/env" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    [ -n "$line" ] && run_env+=("$(eval "HOME=$root/home WORK=$root/work SRC=$src CARGO_SHARED=$cargo_shared; echo \"$line\"")")
  done < "$case_dir/env"
fi

cd "$root/work"
if [ -f "$case_dir/setup" ]; then
  if ! "${run_env[@]}" bash -e "$case_dir/setup"; then
    echo "setup failed"; exit 1
  fi
fi

stdin_file=/dev/null
[ -f "$case_dir/stdin" ] && stdin_file="$case_dir/stdin"
args=$(head -n 1 "$case_dir/cmd")
limit=()
[ -f "$case_dir/timeout" ] && limit=(timeout -k 1 "$(tr -d '[:space:]' < "$case_dir/timeout")")
"${run_env[@]}" "${limit[@]}" bash -c "exec \"\$QB\" $args" < "$stdin_file" > "$root/out" 2> "$root/err"
status=$?
if [ ${#limit[@]} -gt 0 ] && { [ $status = 124 ] || [ $status = 137 ]; }; then
  echo "timed out after ${limit[3]} seconds"; exit 1
fi

normalise() {
  sed -e "s#$root/work#<WORK>#g" -e "s#$root/home#<HOME>#g" -e "s#$root/tmp#<TMP>#g" -e "s#$src#<SRC>#g" "$1"
}
fail=0
want_status=0
[ -f "$case_dir/status" ] && want_status=$(tr -d '[:space:]' < "$case_dir/status")
if [ "$status" != "$want_status" ]; then
  echo "exit status: want $want_status, got $status"; fail=1
fi
for stream in stdout stderr; do
  got="$root/out"; [ $stream = stderr ] && got="$root/err"
  want="$case_dir/$stream"
  if [ -f "$want" ]; then
    diff -u --label "want $stream" --label "got $stream" "$want" <(normalise "$got") || fail=1
  else
    diff -u --label "want $stream (empty)" --label "got $stream" /dev/null <(normalise "$got") || fail=1
  fi
done
if [ -f "$case_dir/check" ]; then
  if ! "${run_env[@]}" bash -e "$case_dir/check"; then
    echo "check failed"; fail=1
  fi
fi
exit $fail
