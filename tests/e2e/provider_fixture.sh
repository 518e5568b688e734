# Helpers for end-to-end cases that need installed providers, a lock file,
# trust files and signed saved indexes. Source it from a case's setup:
#   . "$SRC/tests/e2e/provider_fixture.sh"
# The fixture providers live in tests/providers/Fixture/NAME/1.0.0.

fixture_providers="$SRC/tests/providers/Fixture"

# write_intent LANG SOURCE VERSION: an intent.qb that needs one provider.
write_intent() {
  cat > intent.qb <<QB
quillbay {
  type_app { exec = { lang = "$1" } }
  lib_provider {
    tally = { source = "$2", version = "$3" }
  }
}
QB
}

# install_provider FIXTURE SOURCE VERSION: the fixture provider installed in
# the project as SOURCE VERSION.
install_provider() {
  mkdir -p ".quillbay/providers/$2/$3"
  cp "$fixture_providers/$1/1.0.0/"* ".quillbay/providers/$2/$3/"
}

# user_copy FIXTURE SOURCE VERSION: the same in the user's provider folder.
user_copy() {
  mkdir -p -m 700 "$HOME/.quillbay"
  mkdir -p "$HOME/.quillbay/providers/$2/$3"
  cp "$fixture_providers/$1/1.0.0/"* "$HOME/.quillbay/providers/$2/$3/"
}

# folder_digest FOLDER: SHA-256 over "name\0sha256(content)" of every entry
# in byte order.
folder_digest() {
  local name
  for name in $(cd "$1" && LC_ALL=C ls -A); do
    printf '%s\0%s' "$name" "$(sha256sum < "$1/$name" | cut -c1-64)"
  done | sha256sum | cut -c1-64
}

# write_lock "SOURCE VERSION [DIGEST [ROOT]]"...: .quillbay/providers.lock.
write_lock() {
  local line source version digest root
  mkdir -p .quillbay
  printf '# Maintained by "quillbay init". Do not edit.\n' > .quillbay/providers.lock
  for line in "$@"; do
    read -r source version digest root <<< "$line"
    printf '\nprovider "%s" {\n    version = "%s"\n' "$source" "$version" >> .quillbay/providers.lock
    [ -n "$digest" ] && [ "$digest" != - ] && printf '    digest  = "%s"\n' "$digest" >> .quillbay/providers.lock
    [ -n "$root" ] && printf '    root    = "%s"\n' "$root" >> .quillbay/providers.lock
    printf '}\n' >> .quillbay/providers.lock
  done
}

# lock_is "SOURCE VERSION [DIGEST [ROOT]]"...: .quillbay/providers.lock is
# exactly what write_lock writes for these entries.
lock_is() {
  local want
  want=$(mktemp -d)
  (cd "$want" && write_lock "$@")
  cmp "$want/.quillbay/providers.lock" .quillbay/providers.lock
}

# make_root LABEL NAMESPACE [INDEX_URL]: a P-256 key pair in TMPDIR and a
# trust file HOME/.quillbay/trust/LABEL.json claiming NAMESPACE.
make_root() {
  mkdir -p -m 700 "$HOME/.quillbay" "$HOME/.quillbay/trust" "$HOME/.quillbay/index"
  openssl ecparam -name prime256v1 -genkey -noout -out "$TMPDIR/$1.pem" 2> /dev/null
  local pub
  pub=$(openssl ec -in "$TMPDIR/$1.pem" -pubout -outform DER 2> /dev/null | od -An -v -tx1 | tr -d ' \n')
  printf '%s' "$pub" > "$TMPDIR/$1.pub"
  printf '{"format": 1, "index": "%s", "namespaces": ["%s"], "public_key": "%s"}\n' \
    "${3:-https://$1.example/index.json}" "$2" "$pub" > "$HOME/.quillbay/trust/$1.json"
  chmod 600 "$HOME/.quillbay/trust/$1.json"
}

# index_entry SOURCE VERSION DIGEST [NEEDS]: one providers element.
index_entry() {
  local needs=""
  [ -n "${4:-}" ] && needs=", \"needs\": \"$4\""
  printf '{"source": "%s", "version": "%s", "digest": "%s", "access": "accessible", "url": "https://example.com/p.tar.gz", "sha256": "%s", "strip": 0%s}' \
    "$1" "$2" "$3" "$(printf 'a%.0s' $(seq 64))" "$needs"
}

# save_index LABEL PROVIDERS REVOKED [ISSUED]: a serial-1 index issued today
# (or on ISSUED) with the given providers and revoked lists (JSON array
# contents), signed with the root's key and saved as
# HOME/.quillbay/index/LABEL.idx.
save_index() {
  local text="$TMPDIR/$1.index.json"
  printf '{"format": 1, "serial": 1, "issued": "%s", "providers": [%s], "revoked": [%s], "revoked_keys": []}\n' \
    "${4:-$(date -u +%F)}" "$2" "$3" > "$text"
  local sig pub
  sig=$(openssl dgst -sha256 -sign "$TMPDIR/$1.pem" "$text" | od -An -v -tx1 | tr -d ' \n')
  pub=$(cat "$TMPDIR/$1.pub")
  { printf '%s %s#%s\n' "$sig" "$1" "${pub: -16}"; cat "$text"; } > "$HOME/.quillbay/index/$1.idx"
  chmod 600 "$HOME/.quillbay/index/$1.idx"
}

# hold_init_in_curl: a project whose init holds the working-folder lock
# until the check lets it go. init refreshes the acme root's index through a
# stand-in curl, HOME/bin/curl (the case's env file puts HOME/bin first on
# PATH), which waits until HOME/release exists (30 seconds at most) and then
# fails, so init goes on with the saved index and succeeds. The stand-in
# writes its process id to HOME/curl.pid.
hold_init_in_curl() {
  write_intent C Acme/tally 1.0.0
  install_provider tally Acme/tally 1.0.0
  local digest
  digest=$(folder_digest .quillbay/providers/Acme/tally/1.0.0)
  make_root acme Acme
  write_lock "Acme/tally 1.0.0 $digest acme"
  save_index acme "$(index_entry Acme/tally 1.0.0 $digest)" ''
  mkdir -p "$HOME/bin"
  cat > "$HOME/bin/curl" <<SH
#!/bin/sh
[ "\$2" = --version ] && { echo 'curl 8.5.0 (stand-in)'; exit 0; }
echo \$\$ > "$HOME/curl.pid"
i=0
while [ ! -e "$HOME/release" ] && [ \$i -lt 600 ]; do sleep 0.05; i=\$((i + 1)); done
exit 7
SH
  chmod 755 "$HOME/bin/curl"
}
