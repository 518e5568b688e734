#!/usr/bin/env bash
# Times `quillbay apply -no-run` on a generated C project of about 1,000
# abilities (10 files: values, calls, sets, prints with ${...}, ifs and
# loops with their lists, a chain of 40 functions) and splits the time
# into the C compiler's and the tool's own (everything else: loading,
# checking, planning, generating, writing and recording).
# Goal: the tool's own time under 20% of the compiler's.
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_start quillbay
mkdir -p "$dir/project" "$dir/home"
export HOME=$dir/home QUILLBAY_PROVIDERS=$src/providers QUILLBAY_INDEX_FETCH=0
cd "$dir/project"
cat > intent.qb <<'EOF'
quillbay {
  type_app { exec = { lang = "C", standard = "c11" } }
}
EOF
. "$src/bench/c_units.sh"
write_units_project 10
abilities=$(cat ./*.qb | grep -c '^ability ')
"$qb" init >/dev/null

# The compiler, timed by a wrapper; its time is taken from the total.
cat > "$dir/cc.sh" <<EOF
#!/bin/sh
start=\$(date +%s%N)
cc "\$@"
rc=\$?
echo \$((\$(date +%s%N) - start)) > "$dir/cc_ns"
exit \$rc
EOF
chmod +x "$dir/cc.sh"
start=$(date +%s%N)
if ! QUILLBAY_CC=$dir/cc.sh "$qb" apply -no-run >/dev/null 2>"$dir/err"; then
  head -n 20 "$dir/err"
  echo "apply failed"
  exit 1
fi
total_ms=$((($(date +%s%N) - start) / 1000000))
cc_ms=$(($(cat "$dir/cc_ns") / 1000000))
tool_ms=$((total_ms - cc_ms))
share=$((tool_ms * 1000 / (cc_ms > 0 ? cc_ms : 1)))
echo "apply -no-run of $abilities abilities, $(wc -c <.quillbay/build/main.c) bytes of C:"
echo "  the C compiler (cc -O2): ${cc_ms} ms"
echo "  the tool's own time: ${tool_ms} ms, $((share / 10)).$((share % 10))% of the compiler's (goal: under 20%)"
