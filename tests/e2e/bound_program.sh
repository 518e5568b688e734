# Helpers for cases that build and run a program on a provider that bind
# wrote. Source it from a case's setup or check:
#   . "$SRC/tests/e2e/bound_program.sh"

# strict_cc: HOME/cc-strict, the C compiler with warnings as errors; the
# case's env file sets QUILLBAY_CC=$HOME/cc-strict.
strict_cc() {
  printf '#!/bin/sh\nexec cc -Wall -Wextra -Werror "$@"\n' > "$HOME/cc-strict"
  chmod 755 "$HOME/cc-strict"
}

# same_under_sanitizers FLAG...: the generated main.c built again in C99
# with warnings as errors, AddressSanitizer (leaks checked),
# UndefinedBehaviorSanitizer and the given compiler flags prints what the
# applied program printed.
same_under_sanitizers() {
  cc -std=c99 -Wall -Wextra -Werror -fsanitize=address,undefined -fno-sanitize-recover=all \
    -o "$TMPDIR/san" .quillbay/build/main.c "$@"
  .quillbay/build/app > "$TMPDIR/plain.out"
  ASAN_OPTIONS=detect_leaks=1 "$TMPDIR/san" > "$TMPDIR/san.out"
  cmp "$TMPDIR/plain.out" "$TMPDIR/san.out"
}
