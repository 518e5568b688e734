# Helpers for end-to-end cases that build Rust output. Source it from a
# case's setup:
#   . "$SRC/tests/e2e/cargo_fixture.sh"

# cargo_keeping_file_lines: bin/cargo runs the real cargo and keeps only its
# error lines that point into a file ("--> src/main.rs:8:24"), so a case does
# not depend on the wording of rustc's messages; the whole error output is
# left in $TMPDIR/cargo-err. Put $WORK/bin first on the case's PATH.
cargo_keeping_file_lines() {
  mkdir -p bin
  cat > bin/cargo <<SH
#!/bin/bash
"$(command -v cargo)" "\$@" 2> "\$TMPDIR/cargo-err"
status=\$?
grep -e '-->' "\$TMPDIR/cargo-err" >&2
exit \$status
SH
  chmod +x bin/cargo
}
