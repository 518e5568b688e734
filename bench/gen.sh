#!/usr/bin/env bash
# Prints how long loading, checking and generating take on a generated C
# project (Quillbay/c), then how long `cc -std=c11 -O0` takes on the
# generated main.c: 5,000 abilities over 50 files (values, prints with
# ${...}, sets, ifs and loops with their lists, 200 functions that call
# each other in a chain, calls) and a module with count = 200.
# Goals: the tool's share (load + check + generate) under 0.5 s and under
# 5% of cc's time.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_start gen_bench
bench=$build/src/gen/gen_bench
core=$src/providers/Quillbay/c/2.3.0
mkdir -p "$dir/project/worker"
cd "$dir/project"
cat > intent.qb <<'EOF'
quillbay {
  type_app { exec = { lang = "C", standard = "c11" } }
}
EOF
cat > root.qb <<'EOF'
constant "base" {
  type    = Int
  default = 5
}

module "worker" {
  source = "./worker"
  count  = 200
  seed   = const.base
  index  = count.index
}
EOF
cat > worker/main.qb <<'EOF'
variable "seed" {
  type = Int
}

variable "index" {
  type = Int
}

ability "value" "total" {
  type    = Int
  initial = 0
}

ability "set" "sum" {
  target = ability.value.total
  value  = var.seed + var.index
}

output "out" {
  value = var.seed
}
EOF

. "$src/bench/c_units.sh"
for f in $(seq 0 49); do write_unit_file "$f" 1; done
abilities=$(cat ./*.qb | grep -c '^ability ')

if ! "$bench" "$dir/project" "$dir/main.c" "Quillbay/c=$core" >"$dir/times" 2>"$dir/err"; then
  echo "generation failed:"
  cat "$dir/err"
  exit 1
fi
load=$(awk '$1 == "load" { print $2 }' "$dir/times")
check=$(awk '$1 == "check" { print $2 }' "$dir/times")
generate=$(awk '$1 == "generate" { print $2 }' "$dir/times")
tool=$((load + check + generate))
echo "$abilities abilities in 50 files and 200 module instances, $(wc -c <"$dir/main.c") bytes of C:"
echo "  load ${load} ms, check ${check} ms, generate ${generate} ms: ${tool} ms (goal: under 500 ms)"
start=$(date +%s%N)
if ! cc -std=c11 -O0 -c "$dir/main.c" -o "$dir/main.o" 2>"$dir/cc.err"; then
  head -n 20 "$dir/cc.err"
  echo "cc failed on the generated program"
  exit 1
fi
cc_ms=$((($(date +%s%N) - start) / 1000000))
share=$((tool * 1000 / (cc_ms > 0 ? cc_ms : 1)))
echo "  cc -std=c11 -O0: ${cc_ms} ms; the tool's share is $((share / 10)).$((share % 10))% (goal: under 5%)"
