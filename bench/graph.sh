#!/usr/bin/env bash
# Prints how long `quillbay graph -format=mermaid` and `quillbay graph -json`
# take from start to exit on a generated C project of 5,000 abilities
# (Quillbay/c pinned), and how long the graph builder takes with its impact
# links and mention index (what the change views and the drawing use).
# The project has 50 files of 11 units and one print: a value and its data block, a
# function whose body of four members writes and reads a local, a call, an
# if, a loop and prints; plus one module with count = 20. Then the text
# drawing (`quillbay graph`) of that project and of chains of 5,000, 10,000
# and 20,000 print abilities, each depending on the next.
# Goals: each under 0.5 s; the text drawing of the project under 1 s, of
# the 20,000 chain under 2 s.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_start quillbay graph_bench
cd "$dir"
mkdir worker
cat > intent.qb <<'EOF2'
quillbay {
  type_app { exec = { lang = "C", standard = "c11" } }
  lib_provider {
    core = { source = "Quillbay/c", version = "2.3.0" }
  }
}
EOF2
cat > root.qb <<'EOF2'
variable "base" {
  type    = Int
  default = 5
}

module "worker" {
  source = "./worker"
  count  = 20
  seed   = var.base
}
EOF2
cat > worker/main.qb <<'EOF2'
variable "seed" {
  type = Int
}

ability "print" "hello" {
  message = "seed ${var.seed}"
}

output "out" {
  value = var.seed
}
EOF2

for f in $(seq 0 49); do
  {
  for k in $(seq 0 10); do
    n="${f}_${k}"
    cat <<EOF2
ability "value" "v_$n" {
  type    = Int
  initial = 0
}

data "value" "v_$n" {
  of = ability.value.v_$n
}

ability "function" "fn_$n" {
  params  = [{ name = "a", type = Int }]
  locals  = [{ name = "total", type = Int }]
  returns = Int
  body    = [ability.print.fa_$n, ability.set.fs_$n, ability.print.fb_$n, ability.return.fr_$n]
}

ability "print" "fa_$n" {
  message = "before \${total}"
}

ability "set" "fs_$n" {
  target = total
  value  = a + 1
}

ability "print" "fb_$n" {
  message = "after \${total}"
}

ability "return" "fr_$n" {
  value = total
}

ability "call" "c_$n" {
  function = ability.function.fn_$n
  args     = [data.value.v_$n.current]
  result   = ability.value.v_$n
}

ability "if" "i_$n" {
  condition = data.value.v_$n.current > var.base
  then      = [ability.print.t_$n]
}

ability "print" "t_$n" {
  message = "big, log-level \${module.worker[1].out}"
}

EOF2
  done
  cat <<EOF2
ability "print" "last_$f" {
  message = "file $f done"
}
EOF2
  } > "file_$f.qb"
done
abilities=$(cat ./*.qb | grep -c '^ability ')

export QUILLBAY_PROVIDERS=$src/providers QUILLBAY_INDEX_FETCH=0
"$qb" init >/dev/null
"$qb" validate >"$dir/out" 2>&1 || { echo "validate failed:"; cat "$dir/out"; exit 1; }

best_ms() {  # the best of three runs of the command, in ms
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

echo "graph on $abilities abilities in 50 files and a module with 20 instances:"
echo "  graph -format=mermaid: $(best_ms "$qb" graph -format=mermaid) ms (goal: under 500 ms)"
echo "  graph -json:           $(best_ms "$qb" graph -json) ms (goal: under 500 ms)"
read -r build_ms nodes edges links names impact_ms < <("$src/build-bench/graph_bench")
total_ms=$(best_ms "$src/build-bench/graph_bench")
echo "  builder with links:    ${build_ms} ms of ${total_ms} ms with loading and checking (goal: under 500 ms)"
echo "  ($nodes nodes, $edges edges, $links links, $names names)"
echo "  impact propagation:    ${impact_ms} ms after an edit of one function member"

# The change views need a recorded program: apply once, then edit one member.
"$qb" apply -no-run >/dev/null
sed -i 's/before \${total}/earlier ${total}/' file_0.qb
echo "after apply and an edit of one function member (plan included):"
echo "  graph -impact -format=mermaid: $(best_ms "$qb" graph -impact -format=mermaid) ms (goal: under 500 ms)"
echo "  graph -impact -json:           $(best_ms "$qb" graph -impact -json) ms (goal: under 500 ms)"

# The text drawing: the project above, then chains of print abilities, each
# depending on the next.
cd "$dir"
echo "graph text drawing:"
echo "  project above:        $(best_ms "$qb" graph) ms (goal: under 1000 ms)"
for n in 5000 10000 20000; do
  mkdir -p "$dir/chain$n"
  cd "$dir/chain$n"
  printf 'quillbay {\n  type_app { exec = { lang = "C", standard = "c11" } }\n}\n' > intent.qb
  for i in $(seq 0 $((n - 1))); do
    if [ "$i" -lt $((n - 1)) ]; then
      printf 'ability "print" "p_%d" {\n  message    = "p %d"\n  depends_on = [ability.print.p_%d]\n}\n\n' "$i" "$i" $((i + 1))
    else
      printf 'ability "print" "p_%d" {\n  message = "p %d"\n}\n' "$i" "$i"
    fi
  done > main.qb
  "$qb" init >/dev/null
  start=$(date +%s%N)
  "$qb" graph >/dev/null
  end=$(date +%s%N)
  echo "  chain of $n abilities: $(((end - start) / 1000000)) ms$([ "$n" = 20000 ] && echo " (goal: under 2000 ms)")"
done
