# Steps of .ci/run, each timed; sourced by it.
#   step NAME COMMAND...   runs COMMAND and notes its wall and CPU time; when
#                          it fails, prints what ran so far and exits with
#                          its status
#   ci_build DIR CMAKE_ARGS...   configures and builds DIR (tests on)
#   ci_ctest DIR           runs every test of DIR, then notes the slowest
#   ci_summary             prints the notes
ci_notes=$(mktemp)
ci_slowest=$(mktemp)
ci_started=$(date +%s)

ci_summary() {
  echo
  echo "== time per step (wall, and CPU: user+sys of every process it ran)"
  cat "$ci_notes"
  printf '%-52s %6ds\n' "total" $(($(date +%s) - ci_started))
  if [ -s "$ci_slowest" ]; then
    echo
    cat "$ci_slowest"
  fi
  rm -f "$ci_notes" "$ci_slowest"
}

step() {
  local name=$1 status=0 times real user sys
  shift
  times=$(mktemp)
  echo "== $name"
  # The time goes to the file, the command's own stderr where it went.
  { TIMEFORMAT='%R %U %S'; time "$@" 2>&3 3>&-; } 3>&2 2>"$times" || status=$?
  read -r real user sys <"$times"
  rm -f "$times"
  awk -v n="$name" -v r="$real" -v u="$user" -v s="$sys" -v st="$status" 'BEGIN {
    printf "%-52s %6.0fs wall %7.0fs cpu%s\n", n, r, u + s, (st == 0 ? "" : " FAILED (" st ")") }' >>"$ci_notes"
  if [ $status != 0 ]; then
    ci_summary
    exit $status
  fi
}

ci_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_TESTS=ON "$@" >/dev/null &&
    cmake --build "$dir"
}

ci_ctest() {
  local dir=$1 status=0
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --output-junit "$PWD/$dir/ctest.xml" || status=$?
  # The ten slowest tests, from ctest's report: <testcase name=".." ... time="..">.
  if [ -f "$dir/ctest.xml" ]; then
    echo "== slowest tests of $dir (seconds)" >>"$ci_slowest"
    grep -o '<testcase name="[^"]*"[^>]* time="[^"]*"' "$dir/ctest.xml" |
      sed 's/<testcase name="\([^"]*\)".* time="\([^"]*\)"/\2 \1/' | sort -rn | head -n 10 |
      while read -r seconds name; do printf '%8.1f  %s\n' "$seconds" "$name"; done >>"$ci_slowest"
  fi
  return $status
}
