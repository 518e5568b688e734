#!/usr/bin/env bash
# Prints how long `quillbay validate` takes, and its peak memory, on a
# generated C project (Quillbay/c pinned): 5,000 abilities over 50 files
# (values, data reads, prints, sets, functions and calls, if and loop
# lists, depends_on links) and a module with count = 200 whose instances
# take root values and feed root abilities.
# Goals: under 150 ms, and under 50 times the source size (every .qb and
# .qbvars byte the load reads, a module folder once per instance).
# Needs GNU time (/usr/bin/time) for the memory figure.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_start quillbay
cd "$dir"
mkdir worker
cat > intent.qb <<'EOF'
quillbay {
  type_app { exec = { lang = "C", standard = "c11" } }
  lib_provider {
    core = { source = "Quillbay/c", version = "2.3.0" }
  }
}
EOF
cat > variables.qbvars <<'EOF'
base = 5
EOF
cat > root.qb <<'EOF'
variable "base" {
  type = Int
}

module "worker" {
  source = "./worker"
  count  = 200
  seed   = var.base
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

data "value" "total" {
  of = ability.value.total
}

ability "set" "sum" {
  target = ability.value.total
  value  = var.seed + var.index
}

output "out" {
  value = var.seed
}
EOF

# 50 files of 9 units of 11 abilities, and one print per file that reads a
# worker instance's output: 5,000 abilities.
for f in $(seq 0 49); do
  {
    for k in $(seq 0 8); do
      n="${f}_${k}"
      cat <<EOF
ability "value" "v_$n" {
  type    = Int
  initial = 0
}

data "value" "v_$n" {
  of = ability.value.v_$n
}

ability "function" "fn_$n" {
  params  = [{ name = "a", type = Int }]
  returns = Int
  return  = a + 1
}

ability "call" "c_$n" {
  function = ability.function.fn_$n
  args     = [data.value.v_$n.current]
  result   = ability.value.v_$n
}

ability "set" "s_$n" {
  target = ability.value.v_$n
  value  = data.value.v_$n.current + var.base
}

ability "print" "p_$n" {
  message    = "v_$n is \${data.value.v_$n.current}"
  depends_on = [ability.call.c_$n, ability.set.s_$n]
}

ability "if" "i_$n" {
  condition = data.value.v_$n.current > 3
  then      = [ability.print.t_$n]
  else      = [ability.print.e_$n]
}

ability "print" "t_$n" {
  message = "big"
}

ability "print" "e_$n" {
  message = "small"
}

ability "loop" "l_$n" {
  while = data.value.v_$n.current < 10
  body  = [ability.print.b2_$n, ability.print.b_$n]
}

ability "print" "b_$n" {
  message = "step"
}

ability "print" "b2_$n" {
  message    = "after step"
  depends_on = [ability.print.b_$n]
}

EOF
    done
    cat <<EOF
ability "print" "w_$f" {
  message = "worker $((f * 4)) gives \${module.worker[$((f * 4))].out}"
}
EOF
  } > "file_$f.qb"
done

root_bytes=$(cat ./*.qb ./*.qbvars | wc -c)
module_bytes=$(cat worker/*.qb | wc -c)
source_bytes=$((root_bytes + 200 * module_bytes))
abilities=$(cat ./*.qb | grep -c '^ability ')

export QUILLBAY_PROVIDERS=$src/providers QUILLBAY_INDEX_FETCH=0
"$qb" init >/dev/null
start=$(date +%s%N)
status=0
/usr/bin/time -f %M -o "$dir/peak" "$qb" validate >"$dir/out" 2>&1 || status=$?
end=$(date +%s%N)
if [ $status != 0 ]; then
  echo "validate failed (status $status):"
  cat "$dir/out"
  exit 1
fi
peak_kb=$(tail -n 1 "$dir/peak")
ms=$(((end - start) / 1000000))
echo "validate on $abilities abilities in 50 files and 200 module instances:"
echo "  wall time:   ${ms} ms (goal: under 150 ms)"
echo "  peak memory: $((peak_kb / 1024)) MB for $((source_bytes / 1024)) KB of source, $((peak_kb * 1024 / source_bytes)) times" \
  "(goal: under 50 times)"
