#!/usr/bin/env bash
# Prints how long `quillbay validate` takes on a portable project (checked
# and generated for both C and Rust) whose abilities nest: a chain of `for`
# abilities, each one's body the next, ending in one print. Times at 100,
# 200, 400 and 800 levels, the best of three runs each, wall and CPU time.
# Goals: 800 levels under 1 s; each doubling of the depth at most 2.2 times
# the time of the level before.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_start quillbay
export QUILLBAY_PROVIDERS=$src/providers QUILLBAY_INDEX_FETCH=0

write_project() {  # folder, levels
  local d=$1 n=$2 i body
  mkdir -p "$d"
  cat > "$d/intent.qb" <<'EOF2'
quillbay {
  type_app { exec = { lang = "C", standard = "c11" } }
}
EOF2
  {
    for i in $(seq 0 $((n - 1))); do
      printf 'ability "value" "c_%d" {\n  type    = Int\n  initial = 0\n}\n\n' "$i"
    done
    for i in $(seq 0 $((n - 1))); do
      if [ "$i" -lt $((n - 1)) ]; then body="ability.for.f_$((i + 1))"; else body="ability.print.leaf"; fi
      printf 'ability "for" "f_%d" {\n  counter = ability.value.c_%d\n  from    = 0\n  to      = 1\n  body    = [%s]\n}\n\n' \
        "$i" "$i" "$body"
    done
    printf 'ability "print" "leaf" {\n  message = "leaf"\n}\n'
  } > "$d/main.qb"
}

best_ms() {  # the best of three runs of validate in the current folder: wall and CPU ms
  local best="" cpu="" t wall used
  for _ in 1 2 3; do
    t=$( { TIMEFORMAT='%R %U %S'; time "$qb" validate >"$dir/out" 2>&1; } 2>&1 ) ||
      { echo "validate failed:" >&2; cat "$dir/out" >&2; exit 1; }
    wall=$(awk -v r="${t%% *}" 'BEGIN { printf "%d", r * 1000 }')
    used=$(echo "$t" | awk '{ printf "%d", ($2 + $3) * 1000 }')
    if [ -z "$best" ] || [ "$wall" -lt "$best" ]; then best=$wall; fi
    if [ -z "$cpu" ] || [ "$used" -lt "$cpu" ]; then cpu=$used; fi
  done
  echo "$best $cpu"
}

echo "validate of a portable project with nested for bodies (C and Rust):"
previous=""
for n in 100 200 400 800; do
  write_project "$dir/n$n" "$n"
  cd "$dir/n$n"
  "$qb" init >/dev/null
  result=$(best_ms)
  read -r ms cpu <<<"$result"
  if [ -n "$previous" ] && [ "$previous" -gt 0 ]; then
    ratio=$(awk -v a="$ms" -v b="$previous" 'BEGIN { printf "%.2f", a / b }')
    echo "  $n levels: ${ms} ms (CPU ${cpu} ms), ${ratio}x the depth before (goal: at most 2.2x)"
  else
    echo "  $n levels: ${ms} ms (CPU ${cpu} ms)"
  fi
  previous=$ms
done
echo "  (goal: 800 levels under 1000 ms; CPU is user plus system time, steadier on a busy machine)"
