#!/usr/bin/env bash
# Prints how long `quillbay plan` takes when it finds no change on a
# generated C project (Quillbay/c) of 5,000 abilities over 50 files: values
# with data reads, calls of a chain of functions, sets, prints with ${...},
# ifs and loops with their lists. The state is recorded first as an apply of
# the first plan would leave it. Goal: under 150 ms (median of 11 runs).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
cmake --build build-bench --target quillbay plan_record_bench >/dev/null
qb=$src/build-bench/quillbay
record=$src/build-bench/src/cli/plan_record_bench

dir=$(mktemp -d)
trap '[ -n "${QB_BENCH_KEEP:-}" ] || rm -rf "$dir"' EXIT
mkdir -p "$dir/project" "$dir/home"
export HOME=$dir/home QUILLBAY_PROVIDERS=$src/providers QUILLBAY_INDEX_FETCH=0
cd "$dir/project"
cat > intent.qb <<'EOF'
quillbay {
  type_app { exec = { lang = "C", standard = "c11" } }
  lib_provider {
    core = { source = "Quillbay/c", version = "2.3.0" }
  }
  export "dist" {
    path = "dist/app"
  }
}
EOF
cat > root.qb <<'EOF'
constant "base" {
  type    = Int
  default = 5
}
EOF
# Per file: 4 functions of the chain, 9 units of 10 abilities and 6 plain
# prints: 100 abilities.
for f in $(seq 0 49); do
  {
    for j in 0 1 2 3; do
      g=$((f * 4 + j))
      if [ $g = 0 ]; then ret="a + 1"; else ret="fn_$((g - 1))(a) + 1"; fi
      cat <<EOF
ability "function" "fn_$g" {
  params  = [{ name = "a", type = Int }]
  returns = Int
  return  = $ret
}

EOF
    done
    for k in $(seq 0 8); do
      n="${f}_${k}"
      cat <<EOF
ability "value" "v_$n" {
  type    = Int
  initial = $k
}

data "value" "v_$n" {
  of = ability.value.v_$n
}

ability "call" "c_$n" {
  function = ability.function.fn_$((f * 4 + k % 4))
  args     = [data.value.v_$n.current]
  result   = ability.value.v_$n
}

ability "set" "s_$n" {
  target     = ability.value.v_$n
  value      = data.value.v_$n.current + const.base
  depends_on = [ability.call.c_$n]
}

ability "print" "p_$n" {
  message    = "v_$n is \${data.value.v_$n.current}"
  depends_on = [ability.set.s_$n]
}

ability "if" "i_$n" {
  condition  = data.value.v_$n.current > 3
  then       = [ability.print.t_$n]
  else       = [ability.print.e_$n]
  depends_on = [ability.print.p_$n]
}

ability "print" "t_$n" {
  message = "big"
}

ability "print" "e_$n" {
  message = "small"
}

ability "loop" "l_$n" {
  while      = data.value.v_$n.current < 10
  body       = [ability.print.b_$n, ability.set.b2_$n]
  depends_on = [ability.if.i_$n]
}

ability "print" "b_$n" {
  message = "step \${data.value.v_$n.current}"
}

ability "set" "b2_$n" {
  target = ability.value.v_$n
  value  = data.value.v_$n.current + 1
}

EOF
    done
    for x in 0 1 2 3 4 5; do
      printf 'ability "print" "x_%s_%s" {\n  message = "plain %s"\n}\n\n' "$f" "$x" "$x"
    done
  } > "file_$f.qb"
done
abilities=$(cat ./*.qb | grep -c '^ability ')

"$qb" init >/dev/null
"$record"

times=()
for run in $(seq 1 11); do
  start=$(date +%s%N)
  status=0
  "$qb" plan -detailed-exitcode >"$dir/out" 2>&1 || status=$?
  times+=($((($(date +%s%N) - start) / 1000000)))
  if [ $status != 0 ]; then
    echo "plan found changes or failed (status $status):"
    head -n 20 "$dir/out"
    exit 1
  fi
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 6p)
fastest=$(printf '%s\n' "${times[@]}" | sort -n | head -n 1)
echo "$abilities abilities in 50 files, $(wc -c <.quillbay/build/main.c) bytes of C, no change found:"
echo "  quillbay plan: median ${median} ms, fastest ${fastest} ms (goal: under 150 ms)"
