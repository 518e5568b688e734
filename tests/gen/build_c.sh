#!/bin/bash
# Builds one generated C program as the tool does, with warnings as errors:
#   build_c.sh SOURCE PROGRAM STANDARD plain|sanitized [EXTRA_FLAG...]
# STANDARD is c99, c11, c17 or c23 (-std=c2x on compilers that lack c23).
set -u
src=$1 prog=$2 std=$3 mode=$4
shift 4
cc=${QUILLBAY_CC:-cc}
flag=-std=$std
if [ "$std" = c23 ] && ! echo 'int main(void){return 0;}' | "$cc" -std=c23 -x c -fsyntax-only - 2>/dev/null; then
  flag=-std=c2x
fi
args=("$cc" "$flag" -O2 -pthread -fwrapv -ffp-contract=off -Wall -Wextra -Werror)
if [ "$mode" = sanitized ]; then
  args+=(-g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)
fi
args+=("$@" -o "$prog" "$src")
if ! "${args[@]}"; then
  echo "build failed: ${args[*]}" >&2
  exit 1
fi
