#!/bin/bash
# The document checks must notice drift: a wrong output, an invalid or
# unformatted project, a command that should fail and does not, and a
# reference that misses or invents a kind or an attribute.
# Usage: drift.sh QUILLBAY SOURCE_DIR
set -u
qb=$1 src=$2 here=$src/tests/docs
failed=0
out=$(python3 "$here/run_docs.py" "$qb" "$src" tests/docs/drift/doc.md)
[ $? = 1 ] || { echo "run_docs.py did not fail"; failed=1; }
for name in wrong-output invalid unformatted should-fail; do
  grep -q "^FAIL $name " <<<"$out" || { echo "no failure for $name"; failed=1; }
done
! grep -q '^FAIL good ' <<<"$out" || { echo "the good project failed"; failed=1; }
grep -qx '5 runs, 4 failed' <<<"$out" || { echo "unexpected summary"; failed=1; }

out=$(python3 "$here/check_reference.py" "$here/drift")
[ $? = 1 ] || { echo "check_reference.py did not fail"; failed=1; }
want='providers/Demo/kit/1.0.0/provider.qb: kind pause is missing from docs/providers.md
providers/Demo/kit/1.0.0/provider.qb: attribute times of shout is missing from docs/providers.md
docs/providers.md: attribute loud of shout is not declared in providers/Demo/kit/1.0.0/provider.qb
docs/providers.md: kind whisper is not declared in providers/Demo/kit/1.0.0/provider.qb'
diff <(echo "$want") <(echo "$out") || failed=1
[ $failed = 0 ] && echo "drift noticed"
exit $failed
