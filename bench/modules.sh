#!/usr/bin/env bash
# Prints how long `quillbay validate` takes, and its peak memory, on a C
# project (Quillbay/c pinned) whose root module has count = OUTER (100)
# instances of a module that holds a module with count = INNER (99)
# instances of PRINTS (300) print abilities: 9,900 inner instances and
# about three million ability instances from a 40 KB project. Then the
# memory per ability instance above a same-sized project of plain
# abilities (every record loaded and checked, no module instances), both
# above the memory of a one-ability project.
# Goals: under 30 s and 1.5 GB peak; under 300 bytes per ability instance
# above the abilities' own records.
# Set OUTER, INNER and PRINTS for a smaller run, REFS=1 for messages that
# read a module input (such bodies are copied per instance, literal ones
# shared). Needs GNU time.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_start quillbay
outer=${OUTER:-100} inner=${INNER:-99} prints=${PRINTS:-300} refs=${REFS:-0}
export QUILLBAY_PROVIDERS=$src/providers QUILLBAY_INDEX_FETCH=0

intent() {
  cat <<'EOF2'
quillbay {
  type_app { exec = { lang = "C", standard = "c11" } }
  lib_provider {
    core = { source = "Quillbay/c", version = "2.3.0" }
  }
}
EOF2
}
print_blocks() {  # count, name prefix[, text after each message]
  for i in $(seq 0 $(($1 - 1))); do
    printf 'ability "print" "%s_%d" {\n  message = "line %d%s"\n}\n\n' "$2" "$i" "$i" "${3:-}"
  done
}

mkdir -p "$dir/mods/middle/leaf"
intent > "$dir/mods/intent.qb"
printf 'module "middle" {\n  source = "./middle"\n  count  = %d\n}\n' "$outer" > "$dir/mods/root.qb"
if [ "$refs" = 1 ]; then
  printf 'module "leaf" {\n  source = "./leaf"\n  count  = %d\n  k      = count.index\n}\n' "$inner" > "$dir/mods/middle/main.qb"
  { printf 'variable "k" {\n  type = Int\n}\n\n'; print_blocks "$prints" p ' of ${var.k}'; } > "$dir/mods/middle/leaf/main.qb"
else
  printf 'module "leaf" {\n  source = "./leaf"\n  count  = %d\n}\n' "$inner" > "$dir/mods/middle/main.qb"
  print_blocks "$prints" p > "$dir/mods/middle/leaf/main.qb"
fi

# The same number of ability records without modules, for the baseline.
instances=$((outer * inner * prints))
plain=$((instances < 200000 ? instances : 200000))
mkdir -p "$dir/plain" "$dir/base"
intent > "$dir/plain/intent.qb"
print_blocks "$plain" p > "$dir/plain/main.qb"
intent > "$dir/base/intent.qb"
print_blocks 1 p > "$dir/base/main.qb"

measure() {  # folder; prints "ms peak_kb"
  cd "$1"
  "$qb" init >/dev/null
  local start end status=0
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$dir/peak" "$qb" validate >"$dir/out" 2>&1 || status=$?
  end=$(date +%s%N)
  if [ $status != 0 ]; then echo "validate failed (status $status):" >&2; cat "$dir/out" >&2; exit 1; fi
  echo "$(((end - start) / 1000000)) $(tail -n 1 "$dir/peak")"
}

read -r _ base_kb < <(measure "$dir/base")
read -r plain_ms plain_kb < <(measure "$dir/plain")
read -r mods_ms mods_kb < <(measure "$dir/mods")
source_bytes=$(cat "$dir"/mods/*.qb "$dir"/mods/middle/*.qb "$dir"/mods/middle/leaf/*.qb | wc -c)
# Bytes each, above the memory of a one-ability project.
per_plain=$(((plain_kb - base_kb) * 1024 / plain))
per_instance=$(((mods_kb - base_kb) * 1024 / instances))
echo "validate of $((outer * inner)) module instances of $prints print abilities ($instances ability instances," \
  "$((source_bytes / 1024)) KB of source):"
echo "  wall time:   ${mods_ms} ms (goal: under 30000 ms)"
echo "  peak memory: $((mods_kb / 1024)) MB (goal: under 1536 MB)"
echo "  per ability instance: ${per_instance} bytes; $plain plain abilities take ${per_plain} bytes each" \
  "(${plain_ms} ms, $((plain_kb / 1024)) MB)"
echo "  above the abilities' own records: $((per_instance - per_plain)) bytes (goal: under 300 bytes)"
