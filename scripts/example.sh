#!/usr/bin/env bash
# Installs what is missing, builds quillbay and runs it on the example in
# examples/hello, with the small test provider as a development provider.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quillbay
qb=$PWD/build/quillbay

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home QUILLBAY_DEV_PROVIDERS=Fixture QUILLBAY_INDEX_FETCH=0
mkdir -p -m 700 "$HOME/.quillbay"
mkdir -p "$HOME/.quillbay/providers/Fixture/tally"
cp -R tests/providers/Fixture/tally/1.0.0 "$HOME/.quillbay/providers/Fixture/tally/"
cp -R examples/hello "$work/hello"
cd "$work/hello"

run() { echo "\$ quillbay $*"; "$qb" "$@"; echo; }
run version
run fmt -check
run init
run validate
run environment new staging
run environment list
run schema tally
