#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test quillbay.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang clang-19 libclang-rt-14-dev libcjson-dev libssl-dev libgtest-dev pkg-config
      curl ca-certificates tar gzip python3 unicode-data zlib1g-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
