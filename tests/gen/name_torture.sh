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
headers=$(for f in "$src"/providers/Quillbay/c/*/* "$src"/src/gen/*.cpp; do
    case $f in *_test.cpp | *_bench.cpp) ;; *) cat "$f" ;; esac
  done | grep -oE '<[a-z_/]+\.h>|"[a-z_]+\.h"' | tr -d '<>"' | sort -u)
for h in $headers; do
  # Only system headers: the generator's own header names are no C headers.
  echo "#include <$h>" | cc -E -x c - >/dev/null 2>&1 && echo "#include <$h>"
done >"$work/headers.c"
echo "headers: $(grep -c . "$work/headers.c")"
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

# write_project DIR ROLE WORD...: DIR/main.qb with every word in the role,
# and DIR/lines with each word's first and last line.
write_project() {
  local dir=$1 role=$2
  shift 2
  printf '%s\n' "$@" | awk -v role="$role" -v lines="$dir/lines" '
    function out(text) { print text; line++ }
    BEGIN { line = 1 }
    {
      first = line
      # One enum a word: a refused member is reported at its enum.
      if (role == "enum") { out("ability \"enum\" \"torture_" NR "\" {"); out("  values = [" $0 "]"); out("}") }
      if (role == "define") { out("ability \"define\" \"" $0 "\" {"); out("  value = 1"); out("}") }
      if (role == "value") { out("ability \"value\" \"" $0 "\" {"); out("  type    = Int"); out("  initial = 1"); out("}") }
      if (role == "struct") {
        out("ability \"struct\" \"" $0 "\" {"); out("  fields = [{ name = \"" $0 "\", type = Int }]"); out("}")
      }
      if (role == "function") {
        out("ability \"function\" \"" $0 "\" {"); out("  params  = [{ name = \"" $0 "\", type = Int }]")
        out("  returns = Int"); out("  return  = " $0); out("}")
      }
      print first, line - 1, $0 > lines
    }
    END {
      out("ability \"print\" \"torture_done\" {"); out("  message = \"done\""); out("}")
    }' >"$dir/main.qb"
}

# sift PROJECT ROLE WORD...: validates PROJECT/main.qb holding the words,
# taking out the words it refuses, until it passes; the words kept end in
# sifted, the refused ones in dropped. Every message must stand in a
# word's block. Fails when a message does not, or validate never passes.
sift() {
  local project=$1 role=$2 round l w
  shift 2
  sifted=("$@") dropped=()
  for round in $(seq 1 100); do
    write_project "$project" "$role" "${sifted[@]}"
    if (cd "$project" && "${run[@]}" "$qb" validate) >"$project/../validate.out" 2>&1; then return 0; fi
    mapfile -t at_lines < <(grep -oE 'on main\.qb line [0-9]+' "$project/../validate.out" | awk '{ print $4 }' | sort -un)
    if [ ${#at_lines[@]} = 0 ]; then fail "$role: validate failed without a place in main.qb"; cat "$project/../validate.out"; return 1; fi
    local out=()
    for l in "${at_lines[@]}"; do
      w=$(awk -v l="$l" '$1 <= l && l <= $2 { print $3 }' "$project/lines")
      if [ -z "$w" ]; then fail "$role: a message at line $l, outside every word"; cat "$project/../validate.out"; return 1; fi
      out+=("$w")
    done
    dropped+=("${out[@]}")
    mapfile -t sifted < <(printf '%s\n' "${sifted[@]}" | grep -vxF -f <(printf '%s\n' "${out[@]}"))
  done
  return 1
}

chunk=150
for role in define value struct enum function; do
  dir=$work/$role
  mkdir -p "$dir/project" "$dir/home" "$dir/tmp"
  run=(env -i "PATH=$PATH" "HOME=$dir/home" "TMPDIR=$dir/tmp" "LANG=C.UTF-8" NO_COLOR=1
       "QUILLBAY_PROVIDERS=$src/providers" QUILLBAY_INDEX_FETCH=0
       CARGO_NET_OFFLINE=true "CARGO_TARGET_DIR=$work/cargo-target")
  [ -d "$rustup_home" ] && run+=("RUSTUP_HOME=$rustup_home")
  printf 'quillbay {\n  type_app { exec = { lang = "C", standard = "c11" } }\n}\n' >"$dir/project/intent.qb"
  (cd "$dir/project" && "${run[@]}" "$qb" init) >"$dir/init.out" 2>&1 || { fail "$role: init"; cat "$dir/init.out"; continue; }
  # Rust's check stops at its first refused name, so the words are first
  # sifted in small projects (one round each costs little), then the words
  # kept are checked again together.
  kept=() refused=() ok=1
  for ((at = 0; at < ${#words[@]}; at += chunk)); do
    part=$dir/part$at
    cp -R "$dir/project" "$part"
    sift "$part" "$role" "${words[@]:at:chunk}" || { ok=0; break; }
    kept+=("${sifted[@]}") refused+=("${dropped[@]}")
    rm -rf "$part"
  done
  [ $ok = 1 ] && sift "$dir/project" "$role" "${kept[@]}" || ok=0
  kept=("${sifted[@]}") refused+=("${dropped[@]}")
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
