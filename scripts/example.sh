#!/usr/bin/env bash
# Installs what is missing, builds quillbay and runs it on the example in
# examples/hello, a project on the built-in providers Quillbay/c and
# Quillbay/rust, found in this source tree (an installed quillbay finds them
# beside itself). It ends with apply: the example's C program is generated,
# built with cc and run with the arguments after "--".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quillbay
qb=$PWD/build/quillbay

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home QUILLBAY_PROVIDERS=$PWD/providers QUILLBAY_INDEX_FETCH=0
mkdir -p -m 700 "$HOME/.quillbay"
cp -R examples/hello "$work/hello"
cd "$work/hello"

run() { echo "\$ quillbay $*"; "$qb" "$@"; echo; }
run version
run fmt -check
run init
run validate
run environment new staging
run environment list
run schema -provider=Quillbay/c print
run apply -- Ada --times 3
