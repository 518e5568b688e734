# Helpers for end-to-end cases that download from the local HTTPS test
# server (src/install/testdata/https_server.py) on 127.0.0.1. Source it after
# provider_fixture.sh, from setup and from check:
#   . "$SRC/tests/e2e/https_fixture.sh"
# The server lives in HOME/https (cert.pem, docroot/, requests.log, pid).
# Cases set in their env file:
#   CURL_CA_BUNDLE=$HOME/https/cert.pem   curl trusts the test certificate
#   https_proxy=http://127.0.0.1:9        anything not on 127.0.0.1 goes to a
#   no_proxy=127.0.0.1                    closed port, never to the network
# setup starts the server with https_server_start; check must call
# https_server_stop. The server also ends by itself after 30 seconds, so a
# case that dies half-way cannot leave it behind for long.

https_dir="$HOME/https"

# https_server_start: a fresh certificate for 127.0.0.1 and the server,
# detached from the case (own session, no inherited pipes). Sets https_port.
https_server_start() {
  mkdir -p "$https_dir/docroot"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$https_dir/key.pem" -out "$https_dir/cert.pem" -days 2 \
    -subj /CN=quillbay-e2e -addext subjectAltName=IP:127.0.0.1 > /dev/null 2>&1
  setsid timeout -k 5 30 python3 "$SRC/src/install/testdata/https_server.py" "$https_dir" \
    < /dev/null > "$https_dir/server.out" 2>&1 &
  echo $! > "$https_dir/pid"
  # A setup that fails from here on takes the server down with it.
  trap 'rc=$?; [ $rc = 0 ] || https_server_stop; exit $rc' EXIT
  local i
  for i in $(seq 100); do
    [ -f "$https_dir/ports" ] && break
    sleep 0.1
  done
  read -r https_port _ < "$https_dir/ports"
}

# https_server_stop: ends the server's whole session and waits a little for
# its live processes to go (a reaped-late zombie does not count).
https_server_stop() {
  local pid i
  pid=$(cat "$https_dir/pid" 2> /dev/null) || return 0
  kill -TERM -- "-$pid" 2> /dev/null || return 0
  for i in $(seq 50); do
    ps -o stat= --sid "$pid" | grep -qv '^Z' || return 0
    sleep 0.1
  done
}

# https_url PATH: the server's location of docroot/PATH.
https_url() {
  printf 'https://127.0.0.1:%s/%s' "$(cut -d' ' -f1 "$https_dir/ports")" "$1"
}

# publish_archive FIXTURE SOURCE VERSION PATH: the fixture provider packed as
# SOURCE/VERSION/FILES (plain ustar, gzip) and served at PATH. Sets
# archive_sha and archive_digest (the folder digest of its content).
publish_archive() {
  local pack="$TMPDIR/pack"
  rm -rf "$pack"
  mkdir -p "$pack/$2/$3"
  cp "$fixture_providers/$1/1.0.0/"* "$pack/$2/$3/"
  mkdir -p "$(dirname "$https_dir/docroot/$4")"
  tar --format=ustar --owner=0 --group=0 -czf "$https_dir/docroot/$4" -C "$pack" "${2%%/*}"
  archive_sha=$(sha256sum < "$https_dir/docroot/$4" | cut -c1-64)
  archive_digest=$(folder_digest "$pack/$2/$3")
}

# served_entry SOURCE VERSION DIGEST PATH SHA256: one providers element whose
# archive is served at PATH.
served_entry() {
  printf '{"source": "%s", "version": "%s", "digest": "%s", "access": "accessible", "url": "%s", "sha256": "%s", "strip": 3}' \
    "$1" "$2" "$3" "$(https_url "$4")" "$5"
}

# publish_index LABEL PROVIDERS: a serial-1 index issued today with the given
# providers (JSON array contents), signed with the root's key (make_root) and
# served at LABEL/index.json with its signature at LABEL/index.json.sig.
publish_index() {
  local dir="$https_dir/docroot/$1"
  mkdir -p "$dir"
  printf '{"format": 1, "serial": 1, "issued": "%s", "providers": [%s], "revoked": [], "revoked_keys": []}\n' \
    "$(date -u +%F)" "$2" > "$dir/index.json"
  openssl dgst -sha256 -sign "$TMPDIR/$1.pem" -out "$dir/index.json.sig" "$dir/index.json"
}

# record_unpackers: gzip and tar stand-ins first on PATH (the case's env puts
# HOME/bin there) that log each call to HOME/unpack.log and run the real one.
record_unpackers() {
  local tool real
  mkdir -p "$HOME/bin"
  for tool in gzip tar; do
    real=$(command -v "$tool")
    printf '#!/bin/sh\necho "%s $*" >> "%s/unpack.log"\nexec "%s" "$@"\n' "$tool" "$HOME" "$real" > "$HOME/bin/$tool"
    chmod 755 "$HOME/bin/$tool"
  done
}
