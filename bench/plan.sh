#!/usr/bin/env bash
# Prints how long `quillbay plan` takes when it finds no change on a
# generated C project (Quillbay/c) of 5,000 abilities over 50 files: values
# with data reads, calls of a chain of functions, sets, prints with ${...},
# ifs and loops with their lists. The state is recorded first as an apply of
# the first plan would leave it. Goal: under 100 ms (median of 11 runs).
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_start quillbay plan_record_bench
record=$build/src/cli/plan_record_bench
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
. "$src/bench/c_units.sh"
write_units_project 50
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
echo "  quillbay plan: median ${median} ms, fastest ${fastest} ms (goal: under 100 ms)"
steps=$("$record" -time)
step() { awk -v k="$1" '$1 == k { print $2 }' <<< "$steps"; }
echo "  processor time of its steps: load and check $(step load-and-check) ms, state read $(step state-read) ms," \
  "plan computation (generation included) $(step plan-compute) ms"
