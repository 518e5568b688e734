#!/bin/sh
# A stand-in C compiler for end-to-end cases that need a program but no real
# build: the "program" it writes prints its arguments, joined by spaces,
# without a line feed. Use it with QUILLBAY_CC=$SRC/tests/e2e/echo_cc.sh.
[ "$1" = --version ] && exit 0
# init's check of the standard: any standard is accepted.
for a; do [ "$a" = -fsyntax-only ] && exit 0; done
while [ "$1" != -o ]; do shift; done
printf '#!/bin/sh\nprintf "%%s" "$*"\n' > "$2"
chmod +x "$2"
