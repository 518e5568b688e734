#!/bin/bash
# Every word a generated program might hold for itself, used as a name in
# a project: each either passes validate and then builds and runs in C and
# in Rust, or is refused by validate with a message at the word's block.
# Never a compiler error.
#
# The words: C keywords, the names the C headers of a generated program
# declare (those headers are found in the providers and the generator),
# Rust keywords and prelude names, and every identifier of the built-in
# providers' preludes, support texts and templates. The roles: define,
# value, struct and field, enum member, function and parameter, and the
# enum and member a word with an underscore splits into (INT and MAX).
# Every word of two roles that cannot change each other goes into one
# project, so the whole run is three projects built in C and in Rust, side
# by side.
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
sources=()
for f in "$src"/providers/Quillbay/c/*/* "$src"/src/gen/*.cpp; do
  case $f in *_test.cpp | *_bench.cpp) ;; *) sources+=("$f") ;; esac
done
headers=$(grep -ohE '<[a-z_/]+\.h>|"[a-z_]+\.h"' "${sources[@]}" | tr -d '<>"' | sort -u)
# Only system headers: the generator's own header names are no C headers.
for h in $headers; do printf '#if __has_include(<%s>)\nqb_header %s\n#endif\n' "$h" "$h"; done |
  cc -E -P -x c - 2>/dev/null | awk '$1 == "qb_header" { print "#include <" $2 ">" }' >"$work/headers.c"
echo "headers: $(grep -c . "$work/headers.c")"
# -dD keeps the macros' definitions in the preprocessed text.
for std in c99 c11 c17 c2x; do
  cc -std=$std -E -dD "$work/headers.c" >"$work/headers.$std" 2>/dev/null &
done
wait
header_words=$(cat "$work"/headers.c?? | awk '$1 == "#define" { sub(/\(.*/, "", $2); print $2; next } !/^#/ { print }' |
  grep -oE '[A-Za-z_][A-Za-z0-9_]*' | grep -v '^__' | sort -u)
[ -n "$header_words" ] || fail "no header names found"
provider_words=$(cat "$src"/providers/Quillbay/*/*/prelude.* "$src"/providers/Quillbay/*/*/*.support.* \
  "$src"/providers/Quillbay/*/*/*.tmpl | grep -oE '[A-Za-z_][A-Za-z0-9_]*' | sort -u)
[ -n "$provider_words" ] || fail "no provider identifiers found"
mapfile -t words < <(printf '%s\n' $c_keywords $rust_words $header_words $provider_words | sort -u)
echo "${#words[@]} words"

# The words each role expects validate to refuse (Rust's keywords and
# names, the language's own type names). They are left out of the role's
# project, which then passes validate in one round, and each is checked
# alone to be refused at its name. A word refused beyond these is sifted
# out round by round, which costs more, and named in the output.
expected_define="Err None Ok Self Some crate super"
expected_value="Err None Ok Self Some crate self super"
expected_struct="Char File Float Int String Option Self Vec abstract as async await become box crate dyn f32 f64
  final fn gen i128 i16 i32 i64 i8 impl in isize let loop macro match mod move mut override priv pub ref self std
  str super trait try type u128 u16 u32 u64 u8 unsafe unsized use usize virtual where yield"
expected_enum="Self _ abstract as async await become box break const continue crate do dyn else enum false extern
  final fn for gen if impl in let loop macro match mod move mut override priv pub ref return self static struct
  super true trait try type typeof unsafe unsized use virtual where while yield"
expected_function="false true"
expected_join=""  # join_items leaves out the parts other roles refuse

# The join role's items: "ENUM MEMBER..." for every word ENUM_MEMBER whose
# two parts make an enum and a member no other role refuses.
join_items() {
  printf '%s\n' "${words[@]}" | grep -E '^[A-Za-z][A-Za-z0-9]*_[A-Za-z][A-Za-z0-9_]*$' |
    awk -v types="$expected_struct" -v members="$expected_enum" '
      BEGIN { n = split(types, t, /[ \n]+/); for (i = 1; i <= n; i++) bad_type[t[i]] = 1
              n = split(members, w, /[ \n]+/); for (i = 1; i <= n; i++) bad_member[w[i]] = 1 }
      { at = index($0, "_"); e = substr($0, 1, at - 1); rest = substr($0, at + 1)
        if (bad_type[e] || bad_member[rest]) next
        if (!(e in list)) order[++count] = e
        list[e] = list[e] " " rest }
      END { for (i = 1; i <= count; i++) print order[i] list[order[i]] }'
}

# write_project DIR ITEM...: DIR/main.qb with every item ("ROLE WORD...")
# in its role, and DIR/lines with each item's first and last line.
write_project() {
  local dir=$1
  shift
  printf '%s\n' "$@" | awk -v lines="$dir/lines" -v each="${each:-}" '
    # each: every item alone in each/N/main.qb instead.
    function out(text) { if (each) print text > (each "/" NR "/main.qb"); else print text; line++ }
    BEGIN { line = 1 }
    {
      first = line
      item = $0
      role = $1
      $0 = substr($0, length(role) + 2)
      # One enum a word: a refused member is reported at its enum.
      if (role == "enum") { out("ability \"enum\" \"torture_" NR "\" {"); out("  values = [" $0 "]"); out("}") }
      if (role == "join") {
        values = $2; for (i = 3; i <= NF; i++) values = values ", " $i
        out("ability \"enum\" \"" $1 "\" {"); out("  values = [" values "]"); out("}")
      }
      if (role == "define") { out("ability \"define\" \"" $0 "\" {"); out("  value = 1"); out("}") }
      if (role == "value") { out("ability \"value\" \"" $0 "\" {"); out("  type    = Int"); out("  initial = 1"); out("}") }
      if (role == "struct") {
        out("ability \"struct\" \"" $0 "\" {"); out("  fields = [{ name = \"" $0 "\", type = Int }]"); out("}")
      }
      if (role == "function") {
        out("ability \"function\" \"" $0 "\" {"); out("  params  = [{ name = \"" $0 "\", type = Int }]")
        out("  returns = Int"); out("  return  = " $0); out("}")
      }
      if (!each) print first "\t" line - 1 "\t" item > lines
    }
    END {
      if (each) exit
      out("ability \"print\" \"torture_done\" {"); out("  message = \"done\""); out("}")
    }' >"$dir/main.qb"
}

# refused_items PROJECT: the items validate's messages stand in, one a
# line; fails when a message has no place in main.qb or stands outside
# every item.
refused_items() {
  local project=$1 l
  mapfile -t at_lines < <(grep -oE 'on main\.qb line [0-9]+' "$project/validate.out" | awk '{ print $4 }' | sort -un)
  if [ ${#at_lines[@]} = 0 ]; then echo "validate failed without a place in main.qb" >&2; return 1; fi
  for l in "${at_lines[@]}"; do
    awk -F '\t' -v l="$l" '$1 <= l && l <= $2 { print $3; found = 1 } END { exit !found }' "$project/lines" ||
      { echo "a message at line $l, outside every item" >&2; return 1; }
  done
}

# sift PROJECT ITEM...: validates PROJECT/main.qb holding the items,
# taking out the items it refuses, until it passes; the items kept end in
# sifted, the refused ones in dropped.
sift() {
  local project=$1 round
  shift
  sifted=("$@") dropped=()
  for round in $(seq 1 200); do
    write_project "$project" "${sifted[@]}"
    if (cd "$project" && "${run[@]}" "$qb" validate) >"$project/validate.out" 2>&1; then return 0; fi
    mapfile -t out < <(refused_items "$project") || { cat "$project/validate.out"; return 1; }
    [ ${#out[@]} -gt 0 ] || { cat "$project/validate.out"; return 1; }
    dropped+=("${out[@]}")
    mapfile -t sifted < <(printf '%s\n' "${sifted[@]}" | grep -vxF -f <(printf '%s\n' "${out[@]}"))
  done
  return 1
}

# refused_alone ITEM...: each item alone in a project of its own
# (the folder alone/N) must fail validate with a message in main.qb, which
# holds only that word. The projects are validated a few at once.
refused_alone() {
  local f bad=0
  [ $# -gt 0 ] || return 0
  mkdir -p $(seq -f "$dir/alone/%g" 1 $#)
  each=$dir/alone write_project "$dir/alone" "$@"
  seq 1 $# | xargs -P 4 -I{} "${run[@]}" sh -c 'cp -R "$0"/.quillbay "$0"/intent.qb "$1" && cd "$1" &&
    { "$2" validate >validate.out 2>&1; echo $? >status; }' "$dir/template" "$dir/alone/{}" "$qb"
  for f in $(grep -l '^0$' "$dir"/alone/*/status); do
    echo "FAIL $group: \"$(head -c 200 "${f%status}main.qb" | sed -n 's/^ability "[a-z]*" "\([^"]*\)".*/\1/p')\" passes validate alone, yet was expected to be refused"
    bad=1
  done
  for f in $(grep -L 'on main\.qb line [0-9]' "$dir"/alone/*/validate.out); do
    echo "FAIL $group: validate gave no place in main.qb for the project ${f%validate.out}main.qb:"
    cat "${f%validate.out}main.qb" "$f"
    bad=1
  done
  return $bad
}

# One group of roles in one project: the expected refusals alone, the
# rest together; prints its report.
torture_group() {
  local group=$1 role expected=() items=() kept=() extra=() ok=1 lang
  dir=$work/$group
  mkdir -p "$dir/project" "$dir/home" "$dir/tmp"
  run=(env -i "PATH=$PATH" "HOME=$dir/home" "TMPDIR=$dir/tmp" "LANG=C.UTF-8" NO_COLOR=1
       "QUILLBAY_PROVIDERS=$src/providers" QUILLBAY_INDEX_FETCH=0
       CARGO_NET_OFFLINE=true "CARGO_TARGET_DIR=$dir/cargo-target")
  [ -d "$rustup_home" ] && run+=("RUSTUP_HOME=$rustup_home")
  printf 'quillbay {\n  type_app { exec = { lang = "C", standard = "c11" } }\n}\n' >"$dir/project/intent.qb"
  (cd "$dir/project" && "${run[@]}" "$qb" init) >"$dir/init.out" 2>&1 || { echo "FAIL $group: init"; cat "$dir/init.out"; return 1; }
  cp -R "$dir/project" "$dir/template"
  for role in ${group//+/ }; do
    local listed
    eval "listed=\$expected_$role"
    [ -z "$listed" ] || mapfile -t -O ${#expected[@]} expected < <(printf "$role %s\n" $listed)
    if [ $role = join ]; then mapfile -t -O ${#items[@]} items < <(join_items | sed 's/^/join /')
    else mapfile -t -O ${#items[@]} items < <(printf "$role %s\n" "${words[@]}"); fi
  done
  [ ${#items[@]} -gt 0 ] || { echo "FAIL $group: no items"; return 1; }
  mapfile -t items < <(printf '%s\n' "${items[@]}" | grep -vxF -f <(printf '%s\n' "${expected[@]}" ''))
  sift "$dir/project" "${items[@]}" || { echo "FAIL $group: validate never passed"; return 1; }
  kept=("${sifted[@]}") extra=("${dropped[@]}")
  echo "$group: ${#kept[@]} items built; refused: $(printf '%s\n' "${expected[@]}" | sed 's/ /:/' | tr '\n' ' ')"
  [ ${#extra[@]} = 0 ] || echo "$group: refused beyond the expected words (add them to the test's lists): ${extra[*]}"
  for lang in C Rust; do
    if [ $lang = Rust ]; then
      sed -i 's/exec *= *{[^}]*}/exec = { lang = "Rust" }/' "$dir/project/intent.qb"
    fi
    if ! (cd "$dir/project" && "${run[@]}" "$qb" apply) >"$dir/apply.out" 2>&1; then
      echo "FAIL $group in $lang: apply"
      head -c 6000 "$dir/apply.out"
      ok=0
      continue
    fi
    [ "$(tail -n 1 "$dir/apply.out")" = done ] || { echo "FAIL $group in $lang: the program did not run"; tail -5 "$dir/apply.out"; ok=0; }
  done
  refused_alone "${expected[@]}" || ok=0
  [ $ok = 1 ]
}

# Roles whose names can meet share a project only where neither changes
# the other: a define next to a struct of its name would be renamed.
groups="define+enum function+struct value+join"
for group in $groups; do
  torture_group $group >"$work/${group//+/_}.report" 2>&1 &
  eval "pid_${group//+/_}=\$!"
done
for group in $groups; do
  eval "wait \$pid_${group//+/_}" || failed=1
  cat "$work/${group//+/_}.report"
done
exit $failed
