# Helpers for end-to-end cases on hand-written state files and saved plans;
# nothing is built. Source it from a case's setup or check:
#   . "$SRC/tests/e2e/state_fixture.sh"

main_c_sha=2ad75d95660563887d8d3f1d0ae1dcf18c2379cbd83a5c72f5ab276351ee6949
app_sha=8a8f60ecb09b7e64c6d5214a8043865e608507db8c3f61f995eae6d078875901
# FNV-1a 64 of the program's bytes, as an older state file records it.
app_fnv=76dc758433fd7cb2

# write_recorded_files: the program's files and both export copies, with
# the content write_state records.
write_recorded_files() {
  mkdir -p .quillbay/build dist backup
  printf 'int main(void) { return 0; }\n' > .quillbay/build/main.c
  printf 'app\n' > .quillbay/build/app
  printf 'app\n' > dist/app
  printf 'app\n' > backup/app
}

# write_state: a version 3 state with program.app (compile line, one
# provider, two abilities, main.c by SHA-256 and app by a 16-digit hash)
# and the exports dist and backup, nothing tainted.
write_state() {
  mkdir -p .quillbay
  cat > .quillbay/state.json <<JSON
{
  "version": 3,
  "resources": {
    "program.app": {
      "compile": "cc -std=c11",
      "providers": [{"source": "Quillbay/c", "version": "1.0.0"}],
      "abilities": {
        "ability.print.hello": {"fingerprint": "$main_c_sha", "attributes": {"text": "\"hi\""}},
        "ability.value.count": {"fingerprint": "$app_sha", "attributes": {}}
      },
      "files": {
        ".quillbay/build/main.c": "$main_c_sha",
        ".quillbay/build/app": "$app_fnv"
      },
      "tainted": false
    },
    "export.dist": {"path": "dist/app", "hash": "$app_sha", "tainted": false},
    "export.backup": {"path": "backup/app", "hash": "$app_sha", "tainted": false}
  }
}
JSON
}

# write_saved_plan FILE: a saved plan written by hand from the file format:
# a plan that creates the program, made without a state file, sealed with
# the SHA-256 of the unformatted array of its text, digests and JSON form.
write_saved_plan() {
  local text='  # program.app will be created\n  + program.app (.quillbay/build/app)\n\nPlan: 1 to add, 0 to change, 0 to destroy.\n'
  local json='{"summary":{"add":1,"change":0,"destroy":0},"changes":[{"address":"program.app","action":"create","path":".quillbay/build/app","old_path":null,"reasons":[],"notes":[]}]}'
  local fingerprint
  fingerprint=$(printf '%s' "[\"$text\",\"$main_c_sha\",\"\",null,$json]" | sha256sum | cut -c1-64)
  cat > "$1" <<JSON
{
  "version": 2,
  "fingerprint": "$fingerprint",
  "text": "$text",
  "binds": {"source": "$main_c_sha", "state": ""},
  "json": $json
}
JSON
}

# expect_refusal STATUS MESSAGE ARGS...: quillbay ARGS exits with STATUS,
# prints nothing on standard output and exactly MESSAGE on standard error.
expect_refusal() {
  local want_status=$1 want=$2 out err status=0
  shift 2
  err=$("$QB" "$@" 2>&1 >/dev/null) || status=$?
  out=$("$QB" "$@" 2>/dev/null) || true
  if [ "$status" != "$want_status" ] || [ "$err" != "$want" ] || [ -n "$out" ]; then
    printf 'quillbay %s: status %s\n%s\n%s\n' "$*" "$status" "$out" "$err"
    return 1
  fi
}
