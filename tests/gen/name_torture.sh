#!/bin/bash
# Every word a generated program might hold for itself, used as a name in
# a project: each either passes validate and then builds and runs in C and
# in Rust, or is refused by validate with a message at the word's block.
# Never a compiler error.
#
# The words: C keywords, the names the C headers of a generated program
# declare (those headers are found in the providers and the generator),
# Rust keywords and prelude names, and every identifier of the built-in
# providers' preludes, support texts and templates. Each role (define,
# value, struct and field, enum member, function and parameter) is one
# project holding every word, so the whole run is a few builds.
# Usage: name_torture.sh QUILLBAY SOURCE_DIR
set -u
qb=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rustup_home=${RUSTUP_HOME:-${HOME:-}/.rustup}
failed=0
fail() { echo "FAIL $*"; failed=1; }

c_keywords="auto break case char const continue default do double else enum extern float for goto if inline
  int long register restrict return short signed sizeof static struct switch typedef union unsigned void volatile
  while bool true false alignas alignof constexpr nullptr static_assert thread_local typeof typeof_unqual asm
  fortran main NULL _Bool _Complex _Imaginary _Atomic _Noreturn _Alignas _Alignof _Generic _Static_assert
  _Thread_local _BitInt _Decimal32 _Decimal64 _Decimal128"
rust_words="as break const continue crate else enum extern false fn for if impl in let loop match mod move mut pub
  ref return self Self static struct super trait true type unsafe use where while async await dyn abstract become
  box do final macro override priv typeof unsized virtual yield try gen union macro_rules raw safe
  std core alloc Option Some None Result Ok Err Vec String Box ToString ToOwned Clone Copy Send Sync Sized Unpin
  Drop Fn FnMut FnOnce drop Default Eq PartialEq Ord PartialOrd Iterator IntoIterator DoubleEndedIterator
  ExactSizeIterator Extend FromIterator AsRef AsMut Into From TryFrom TryInto Debug Hash bool char str i8 i16 i32
  i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64 main State Rc RefCell println print format format_args panic
  vec assert write writeln"

# The headers: every one a provider text or the generator writes.
headers=$( (cat "$src"/providers/Quillbay/c/*/* "$src"/src/gen/*.cpp) 2>/dev/null |
  grep -oE '<[a-z_/]+\.h>|"[a-z_]+\.h"' | tr -d '<>"' | sort -u | grep -vx 'gtest/gtest.h')
printf '#include <%s>\n' $headers >"$work/headers.c"
header_words=$(for std in c99 c11 c17 c2x; do
  cc -std=$std -E "$work/headers.c" 2>/dev/null | grep -v '^#' | grep -oE '[A-Za-z_][A-Za-z0-9_]*'
  cc -std=$std -E -dM "$work/headers.c" 2>/dev/null | awk '{ sub(/\(.*/, "", $2); print $2 }'
done | grep -v '^__' | sort -u)
[ -n "$header_words" ] || fail "no header names found"
provider_words=$(cat "$src"/providers/Quillbay/*/*/prelude.* "$src"/providers/Quillbay/*/*/*.support.* \
  "$src"/providers/Quillbay/*/*/*.tmpl | grep -oE '[A-Za-z_][A-Za-z0-9_]*' | sort -u)
[ -n "$provider_words" ] || fail "no provider identifiers found"
mapfile -t words < <(printf '%s\n' $c_keywords $rust_words $header_words $provider_words | sort -u)
echo "${#words[@]} words"

# block ROLE WORD: one word's text in a role.
block() {
  case $1 in
    define) printf 'ability "define" "%s" {\n  value = 1\n}\n' "$2" ;;
    value) printf 'ability "value" "%s" {\n  type    = Int\n  initial = 1\n}\n' "$2" ;;
    struct) printf 'ability "struct" "%s" {\n  fields = [{ name = "%s", type = Int }]\n}\n' "$2" "$2" ;;
    function) printf 'ability "function" "%s" {\n  params  = [{ name = "%s", type = Int }]\n  returns = Int\n  return  = %s\n}\n' "$2" "$2" "$2" ;;
  esac
}

# write_project DIR ROLE WORD...: main.qb, with each word's first and last
# line in DIR/lines.
write_project() {
  local dir=$1 role=$2 line=1 w text n
  shift 2
  : >"$dir/lines"
  {
    if [ "$role" = enum ]; then
      echo 'ability "enum" "torture" {'
      echo '  values = ['
      line=3
      for w in "$@"; do
        echo "    $w,"
        echo "$line $line $w" >>"$dir/lines"
        line=$((line + 1))
      done
      echo '  ]'
      echo '}'
      line=$((line + 2))
    else
      for w in "$@"; do
        text=$(block "$role" "$w")
        n=$(printf '%s\n' "$text" | wc -l)
        printf '%s\n' "$text"
        echo "$line $((line + n - 1)) $w" >>"$dir/lines"
        line=$((line + n))
      done
    fi
    printf 'ability "print" "torture_done" {\n  message = "done"\n}\n'
  } >"$dir/main.qb"
}

for role in define value struct enum function; do
  dir=$work/$role
  mkdir -p "$dir/project" "$dir/home" "$dir/tmp"
  run=(env -i "PATH=$PATH" "HOME=$dir/home" "TMPDIR=$dir/tmp" "LANG=C.UTF-8" NO_COLOR=1
       "QUILLBAY_PROVIDERS=$src/providers" QUILLBAY_INDEX_FETCH=0
       CARGO_NET_OFFLINE=true "CARGO_TARGET_DIR=$work/cargo-target")
  [ -d "$rustup_home" ] && run+=("RUSTUP_HOME=$rustup_home")
  printf 'quillbay {\n  type_app { exec = { lang = "C", standard = "c11" } }\n}\n' >"$dir/project/intent.qb"
  kept=("${words[@]}")
  refused=()
  (cd "$dir/project" && "${run[@]}" "$qb" init) >"$dir/init.out" 2>&1 || { fail "$role: init"; cat "$dir/init.out"; continue; }
  # Validate, taking out the words it refuses, until it passes. Every
  # message must stand in a word's block.
  ok=0
  for round in $(seq 1 100); do
    write_project "$dir" "$role" "${kept[@]}"
    mv "$dir/main.qb" "$dir/project/main.qb"
    if (cd "$dir/project" && "${run[@]}" "$qb" validate) >"$dir/validate.out" 2>&1; then ok=1; break; fi
    mapfile -t at < <(grep -oE '^main\.qb:[0-9]+:[0-9]+' "$dir/validate.out" | cut -d: -f2 | sort -un)
    if [ ${#at[@]} = 0 ]; then fail "$role: validate failed without a place in main.qb"; cat "$dir/validate.out"; break; fi
    out=()
    for l in "${at[@]}"; do
      w=$(awk -v l="$l" '$1 <= l && l <= $2 { print $3 }' "$dir/lines")
      if [ -z "$w" ]; then fail "$role: a message at line $l, outside every word"; cat "$dir/validate.out"; break 2; fi
      out+=("$w")
    done
    refused+=("${out[@]}")
    mapfile -t kept < <(printf '%s\n' "${kept[@]}" | grep -vxF -f <(printf '%s\n' "${out[@]}"))
  done
  [ $ok = 1 ] || { fail "$role: validate never passed"; continue; }
  echo "$role: ${#kept[@]} words built, refused: ${refused[*]:-none}"
  for lang in C Rust; do
    if [ $lang = Rust ]; then
      sed -i 's/exec *= *{[^}]*}/exec = { lang = "Rust" }/' "$dir/project/intent.qb"
    fi
    if ! (cd "$dir/project" && "${run[@]}" "$qb" apply) >"$dir/apply.out" 2>&1; then
      fail "$role in $lang: apply"
      head -c 6000 "$dir/apply.out"
      continue
    fi
    [ "$(tail -n 1 "$dir/apply.out")" = done ] || { fail "$role in $lang: the program did not run"; tail -5 "$dir/apply.out"; }
  done
done
exit $failed
