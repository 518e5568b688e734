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

# The compiler, timed by a wrapper; its time is taken from the total. The
# wrapper is a small static program, not a shell script: a shell's start and
# its `date` runs would be counted as the tool's time. It times the
# compiler's process as a whole (fork, exec and all of cc's children); only
# its own start (well under a millisecond) falls to the tool.
cat > "$dir/cc_timer.c" <<EOF
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char **argv) {
    (void)argc;
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    pid_t pid = fork();
    if (pid == 0) {
        argv[0] = (char *)"cc";
        execvp("cc", argv);
        _exit(127);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return 127;
    clock_gettime(CLOCK_MONOTONIC, &b);
    FILE *f = fopen("$dir/cc_ns", "w");
    if (f) {
        fprintf(f, "%lld\n", (long long)(b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec));
        fclose(f);
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
EOF
cc -O2 -static -o "$dir/cc_timer" "$dir/cc_timer.c" 2>/dev/null || cc -O2 -o "$dir/cc_timer" "$dir/cc_timer.c"
start=$(date +%s%N)
if ! QUILLBAY_CC=$dir/cc_timer "$qb" apply -no-run >/dev/null 2>"$dir/err"; then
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
